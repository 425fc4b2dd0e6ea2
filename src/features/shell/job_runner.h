#pragma once

// JobRunner: the main window's way of running account work. It starts an
// operation on the window's account lane only while the window is open, the
// session is active and the lane is free, shows the shell as busy meanwhile,
// shows the outcome, hands a success to the job's callback on the GUI thread
// and restarts the refresh queue afterwards. A delivery the lane drops (a
// closed lane, an ended session) reaches none of this.

#include <functional>
#include <memory>
#include <string>

#include "base/value.h"
#include "features/shell/shell_view_model.h"
#include "runtime/job_lane.h"

namespace lorvane::shell {

// What the runner needs of the window. GUI thread only.
class JobRunnerWindow {
public:
    virtual ~JobRunnerWindow() = default;
    [[nodiscard]] virtual bool closed() const = 0;
    [[nodiscard]] virtual bool session_active() const = 0;
    // Applies the sync button's state and, when it has one, the status text.
    virtual void render_operation(const ShellOperationModel& model) = 0;
    virtual void show_status(std::string text) = 0;
    // Posts the refresh queue's drain 0 ms later.
    virtual void schedule_refresh_drain() = 0;
};

class JobRunner {
public:
    using Callback = std::function<void(Value value)>;

    // Both outlive the runner.
    JobRunner(runtime::JobStarter& account_lane, JobRunnerWindow& window);
    // Deliveries still due after this reach nothing.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // GUI thread. Does nothing and answers false while the window is closed,
    // the session is inactive or the lane is busy (or refuses the job).
    // Otherwise starts the operation and shows the shell busy; true when it
    // runs. A thread that cannot start shows the shell idle again with the
    // error text and raises StateError with it.
    bool run(runtime::JobStarter::Operation operation, Callback callback);

private:
    runtime::JobStarter& lane_;
    JobRunnerWindow& window_;
    // False once the runner is gone; read by completions on the GUI thread.
    std::shared_ptr<bool> alive_;
};

}  // namespace lorvane::shell
