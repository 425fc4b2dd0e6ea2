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

class JobLane {
public:
    // Runs on the job's thread; its result must be a frozen tree (a Value).
    using Operation = std::function<Value()>;
    // Runs on the owner's thread with (value, "") after success, or with
    // (null, error text) after a failure: the error's message, or the name of
    // its kind when the message is empty ("UnknownError" for a thrown value
    // that is no std::exception).
    using Completion = std::function<void(Value value, std::string error_text)>;
    // True while the scope captured at a job's start is still current.
    using ScopeCheck = std::function<bool()>;
    // Captures the owner's current scope as its check, or gives nothing when
    // there is no current scope (nobody signed in).
    using ScopeCapture = std::function<std::optional<ScopeCheck>()>;

    // `loop` is the owner's; `operations` keeps the job's status under
    // `operation_key` (no status is kept when it is null).
    JobLane(std::shared_ptr<EventLoop> loop, std::shared_ptr<OperationStateStore> operations,
            std::string operation_key, bool durable = false, ScopeCapture scope_owner = {});
    // Closes the lane.
    ~JobLane();
    JobLane(const JobLane&) = delete;
    JobLane& operator=(const JobLane&) = delete;

    // Owner's thread. False, starting nothing, when the lane is closed, when a
    // completion is still due (busy), or when the scope owner gives no scope.
    // Otherwise starts the key's operation status, starts the job's thread and
    // answers true. A thread that cannot start leaves nothing due, finishes
    // the status with the error and answers false.
    bool run(Operation operation, Completion completion);

    // Owner's thread: a completion is still due.
    [[nodiscard]] bool busy() const;
    // Owner's thread: no delivery happens after this; a running operation
    // still finishes on its thread. Repeating it is harmless.
    void close();
    [[nodiscard]] bool closed() const;

    // Any thread: a job's operation or hand-back has not ended yet.
    [[nodiscard]] bool running() const noexcept;
    [[nodiscard]] bool durable() const noexcept;
    [[nodiscard]] const std::string& operation_key() const noexcept;
    [[nodiscard]] const std::shared_ptr<EventLoop>& loop() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::runtime
