#pragma once

// The desktop's side of start-up: the Qt application object, the profile
// lock, the second-client message and the ports that bind the start-up road
// to the real dialogs and the main window.

#include <QApplication>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "features/shell/application_bootstrap.h"
#include "ui/core/stall_monitor.h"
#include "ui/login/login.h"
#include "ui/shell/window_options.h"

class QDialog;

namespace lorvane::ui {

class Window;

inline constexpr const char* APPLICATION_NAME = "Lorvane";
inline constexpr const char* ALREADY_OPEN_TITLE = "Lorvane is already open";
inline constexpr const char* ALREADY_OPEN_TEXT =
    "Lorvane is already running for this profile. Switch to the existing window.";

// The application object of the desktop: an error that escapes an event
// handler is reported as a "Qt event" failure (crash log and standard error),
// the event counts as not handled and the loop goes on; a stall monitor
// times its deliveries.
class DesktopApplication : public StallTimedApplication {
    Q_OBJECT

public:
    DesktopApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Name, window icon (see set_application_mark) and, on Windows, the
// process's application user model id.
void configure_desktop_application(QApplication& application,
                                   const std::optional<std::filesystem::path>& assets_root = std::nullopt);

// The application's window icon: lorvane_mark.png when it loads.
void set_application_mark(QApplication& application, const std::optional<std::filesystem::path>& assets_root);

// A DesktopApplication over an argument list of the program name alone, so
// Qt reads none of the command line (QT_QPA_PLATFORM still counts),
// configured with configure_desktop_application; without `mark`, its window
// icon is left for the caller to set.
[[nodiscard]] std::unique_ptr<DesktopApplication> create_desktop_application(
    const std::optional<std::filesystem::path>& assets_root = std::nullopt, bool mark = true);

// Makes the root with its parents and takes root/client.lock.
[[nodiscard]] shell::InstanceAdmission acquire_profile_instance(const std::filesystem::path& root);

// The information box of a second client on the same profile.
void show_already_running();

// Keeps the lease until release_retained_profile_instance (which the
// program calls last, after every durable thread has finished).
void retain_profile_instance_until_exit(std::shared_ptr<runtime::InstanceLease> lease);
void release_retained_profile_instance() noexcept;

// The handle of a dialog that start-up runs modally.
class DialogHandle {
public:
    virtual ~DialogHandle() = default;
    [[nodiscard]] virtual QDialog& dialog() = 0;
};

struct DesktopStartupOptions {
    LoginOptions login;
    WindowOptions window;
    // The assets folder; the package's when empty.
    std::optional<std::filesystem::path> assets_root;
    // Called with the main window once it has been shown.
    std::function<void(Window& window)> window_shown;
};

// The real desktop: the Qt application, the profile root of this user, the
// sign-in and onboarding dialogs, the account store of the root's canonical
// path, the configured public server, the main window shown maximized with
// the first-use guide queued at 0 ms, the event loop, the profile lock and
// the second-client message.
[[nodiscard]] shell::StartupPorts desktop_startup_ports(DesktopStartupOptions options = {});

}  // namespace lorvane::ui
