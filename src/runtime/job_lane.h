#pragma once

// JobLane: a lane of background jobs that accepts one operation at a time.
// The owner (a window, a dialog, a Qt-free controller) calls it on its event
// loop's thread; each operation runs on its own named thread "Lorvane job",
// and its result comes back to the owner's thread through the loop. A result
// reaches its completion once, only while the lane is open and, for a lane
// with a scope owner, only while the scope captured at the start is current.
//
// Every lane thread is a tracked named thread that is joined at exit; none is
// detached. A lane's jobs must therefore end by themselves (requests carry
// time-outs). `durable` only tells the shell's shutdown receipt to list the
// lane until it is idle.
//
// The worker and the posted delivery hold the lane's state by shared
// pointer, so a lane destroyed while a job runs delivers nothing and the job
// still ends cleanly on its thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/event_loop.h"

namespace lorvane::runtime {

inline constexpr std::string_view JOB_THREAD_NAME = "Lorvane job";

// What a start made of an operation: it runs, it was refused (closed, busy or
// without scope; nothing changed), or its thread could not start (the status
// is finished with the error and nothing is due).
enum class JobStart : std::uint8_t { accepted, refused, failed };

// The start side of a job lane, as a job runner sees it: implemented by
// JobLane and by the GUI lane of windows.
class JobStarter {
public:
    using Operation = std::function<Value()>;
    using Completion = std::function<void(Value value, std::string error_text)>;

    virtual ~JobStarter() = default;
    // Owner's thread: a completion is still due.
    [[nodiscard]] virtual bool busy() const = 0;
    // Owner's thread.
    virtual JobStart start(Operation operation, Completion completion) = 0;
    // Any thread: the error text of the last ended operation (or of a thread
    // that could not start), empty after a success and while one runs.
    [[nodiscard]] virtual std::string last_error() const = 0;
};

class JobLane : public JobStarter {
public:
    // Runs on the job's thread; its result must be a frozen tree (a Value).
    using Operation = JobStarter::Operation;
    // Runs on the owner's thread with (value, "") after success, or with
    // (null, error text) after a failure: the error's message, or the name of
    // its kind when the message is empty ("UnknownError" for a thrown value
    // that is no std::exception).
    using Completion = JobStarter::Completion;
    // True while the scope captured at a job's start is still current.
    using ScopeCheck = std::function<bool()>;
    // Captures the owner's current scope as its check, or gives nothing when
    // there is no current scope (nobody signed in).
    using ScopeCapture = std::function<std::optional<ScopeCheck>()>;
    // Starts a job's thread; throws when it cannot (start_named_thread when
    // none is given).
    using ThreadStarter = std::function<void(std::string name, std::function<void()> body)>;

    // `loop` is the owner's; `operations` keeps the job's status under
    // `operation_key` (no status is kept when it is null).
    JobLane(std::shared_ptr<EventLoop> loop, std::shared_ptr<OperationStateStore> operations,
            std::string operation_key, bool durable = false, ScopeCapture scope_owner = {},
            ThreadStarter thread_starter = {});
    // Closes the lane.
    ~JobLane() override;
    JobLane(const JobLane&) = delete;
    JobLane& operator=(const JobLane&) = delete;

    // Owner's thread. False, starting nothing, when the lane is closed, when a
    // completion is still due (busy), or when the scope owner gives no scope.
    // Otherwise starts the key's operation status, starts the job's thread and
    // answers true. A thread that cannot start leaves nothing due, finishes
    // the status with the error and answers false.
    bool run(Operation operation, Completion completion);
    // run() telling a refusal from a thread that could not start. On failed
    // the error text is last_error(), the status is finished with it and
    // write_finished() is true again.
    JobStart start(Operation operation, Completion completion) override;

    // Owner's thread: a completion is still due.
    [[nodiscard]] bool busy() const override;
    // Owner's thread: no delivery happens after this; a running operation
    // still finishes on its thread. Repeating it is harmless.
    void close();
    [[nodiscard]] bool closed() const;

    // Any thread: a job's operation or hand-back has not ended yet.
    [[nodiscard]] bool running() const noexcept;
    // Any thread. Emptied when an operation is accepted; set by the job's
    // thread, before its hand-back, to the operation's error text (empty
    // after a success), or by start() to the text of a thread that could not
    // start.
    [[nodiscard]] std::string last_error() const override;
    // Any thread: false from an operation's acceptance until it has ended on
    // its thread (status finished) or its thread failed to start; true when
    // nothing was accepted yet. Closing the lane does not change it.
    [[nodiscard]] bool write_finished() const noexcept;
    // Owner's thread: the operation status as the last start() left it,
    // taken before the job's thread began (the job may have finished since).
    [[nodiscard]] OperationStatus accepted_status() const;
    [[nodiscard]] bool durable() const noexcept;
    [[nodiscard]] const std::string& operation_key() const noexcept;
    [[nodiscard]] const std::shared_ptr<EventLoop>& loop() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::runtime
