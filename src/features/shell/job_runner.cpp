#include "features/shell/job_runner.h"

#include <exception>
#include <utility>

#include "base/error.h"

namespace lorvane::shell {

JobRunner::JobRunner(runtime::JobStarter& account_lane, JobRunnerWindow& window)
    : lane_(account_lane), window_(window), alive_(std::make_shared<bool>(true)) {}

JobRunner::~JobRunner() { *alive_ = false; }

bool JobRunner::run(runtime::JobStarter::Operation operation, Callback callback) {
    if (window_.closed() || !window_.session_active() || lane_.busy()) return false;
    window_.render_operation(ShellViewModelBuilder::operation(true));
    JobRunnerWindow* window = &window_;
    auto completion = [alive = alive_, window, callback = std::move(callback)](Value value, std::string error) {
        if (!*alive || window->closed()) return;
        window->render_operation(ShellViewModelBuilder::operation(false, error));
        if (error.empty() && callback) {
            try {
                callback(std::move(value));
            } catch (...) {
                window->show_status(ShellViewModelBuilder::view_error(std::current_exception()));
            }
        }
        window->schedule_refresh_drain();
    };
    switch (lane_.start(std::move(operation), std::move(completion))) {
        case runtime::JobStart::accepted:
            return true;
        case runtime::JobStart::refused:
            // Checked above; a lane that still refuses shows the shell idle.
            window_.render_operation(ShellViewModelBuilder::operation(false));
            return false;
        case runtime::JobStart::failed:
            break;
    }
    std::string error = lane_.last_error();
    window_.render_operation(ShellViewModelBuilder::operation(false, error));
    throw StateError(std::move(error));
}

}  // namespace lorvane::shell
