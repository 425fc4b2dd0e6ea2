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
    // The completion comes through the window's event loop, never inside
    // start(), so the busy state shown after the start precedes it.
    const runtime::JobStart outcome = lane_.start(std::move(operation), std::move(completion));
    if (outcome == runtime::JobStart::refused) return false;
    window_.render_operation(ShellViewModelBuilder::operation(true));
    if (outcome == runtime::JobStart::accepted) return true;
    // The thread could not start: no completion follows, so the shell must
    // not stay busy.
    std::string error = lane_.last_error();
    window_.render_operation(ShellViewModelBuilder::operation(false, error));
    throw StateError(std::move(error));
}

}  // namespace lorvane::shell
