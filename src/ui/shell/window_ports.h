#pragma once

// The main window as the Qt-free controllers see it: the job runner's window
// (the shell's sync button and status, the refresh drain) and the sign-out's
// window (the confirmation box, the account lane, retirement and quitting).
// Each adapter holds the window; the window owns the adapters.

#include <memory>
#include <string>

#include "account/session/sign_out.h"
#include "features/shell/job_runner.h"

namespace lorvane::ui {

class Window;

class WindowJobRunnerPort final : public shell::JobRunnerWindow {
public:
    explicit WindowJobRunnerPort(Window& window) : window_(window) {}
    [[nodiscard]] bool closed() const override;
    [[nodiscard]] bool session_active() const override;
    void render_operation(const shell::ShellOperationModel& model) override;
    void show_status(std::string text) override;
    void schedule_refresh_drain() override;

private:
    Window& window_;
};

class WindowSignOutPort final : public account::SignOutPort {
public:
    explicit WindowSignOutPort(Window& window) : window_(window) {}
    bool confirm() override;
    void set_buttons_enabled(bool enabled) override;
    void set_status(const std::string& text) override;
    bool run(runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) override;
    void retire(account::AccountSnapshotPtr snapshot) override;
    void quit() override;

private:
    Window& window_;
};

}  // namespace lorvane::ui
