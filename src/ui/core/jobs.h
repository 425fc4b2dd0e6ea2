#pragma once

// Jobs: the GUI side of a job lane (runtime::JobLane) for windows and
// dialogs. It accepts one operation at a time, runs it on a "Lorvane job"
// thread and calls its completion once on the GUI thread, only while the lane
// is open and, with a scope owner, while the scope captured at the start is
// still current.
//
// The lane's event loop is a QtEventLoop whose context is this object, so a
// worker that finishes after the Jobs is gone queues nothing and its result
// is dropped; the job itself still ends on its thread. That queued hand-back
// is the lane's "done" signal: there is no separate one.

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "runtime/calculation/operation_state.h"
#include "runtime/job_lane.h"
#include "ui/core/operation_status_metatype.h"
#include "ui/core/qt_event_loop.h"

namespace lorvane::ui {

class Jobs : public QObject, public runtime::JobStarter {
    Q_OBJECT

public:
    using Operation = runtime::JobLane::Operation;
    using Completion = runtime::JobLane::Completion;

    // GUI thread. `operations` keeps the status of each job under
    // `operation_key` (none is kept when it is null); `durable` lists the
    // lane in the shell's shutdown receipt until it is idle. `thread_starter`
    // replaces the start of the job's thread (start_named_thread).
    Jobs(QObject* parent, bool durable, std::shared_ptr<runtime::OperationStateStore> operations,
         std::string operation_key, runtime::JobLane::ScopeCapture scope_owner = {},
         runtime::JobLane::ThreadStarter thread_starter = {});
    // Closes the lane.
    ~Jobs() override;
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // GUI thread. False, starting nothing, when the lane is closed, when a
    // completion is still due or when the scope owner gives no scope. A
    // thread that cannot start is a StateError with its text (the lane is
    // free again and the status failed).
    bool run(Operation operation, Completion completion);
    // GUI thread: run() answering the three outcomes instead of raising.
    // statusChanged follows an acceptance, and comes again just before a
    // delivered completion runs (never for a dropped one); after a thread
    // that could not start it carries the failed status.
    runtime::JobStart start(Operation operation, Completion completion) override;
    // GUI thread: a completion is still due.
    [[nodiscard]] bool busy() const override;
    // GUI thread: nothing is delivered after this (a running job still ends
    // on its thread). Repeating it is harmless.
    void close();
    [[nodiscard]] bool closed() const;

    // Any thread: a job has not handed its result back yet.
    [[nodiscard]] bool running() const noexcept;
    // Any thread: see runtime::JobLane.
    [[nodiscard]] std::string last_error() const override;
    [[nodiscard]] bool write_finished() const noexcept;
    // The lane's worker failures: last_error() when it is not empty.
    [[nodiscard]] std::vector<std::string> errors() const;
    // The store's status of the lane's key; null without a store or status.
    [[nodiscard]] runtime::OperationStatus operation_status() const;

    [[nodiscard]] bool durable() const noexcept;
    [[nodiscard]] const std::string& operation_key() const noexcept;
    [[nodiscard]] const std::shared_ptr<runtime::OperationStateStore>& operations() const noexcept {
        return operations_;
    }

Q_SIGNALS:
    // GUI thread: the lane's status, after an acceptance (or a failed start)
    // and before a delivery.
    void statusChanged(lorvane::runtime::OperationStatus status);

private:
    const std::shared_ptr<runtime::OperationStateStore> operations_;
    const std::shared_ptr<QtEventLoop> loop_;
    runtime::JobLane lane_;
};

}  // namespace lorvane::ui
