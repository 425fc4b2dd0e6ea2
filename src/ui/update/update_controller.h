#pragma once

// UpdateController: the Qt side of the self-updater. It owns the window's one
// UpdateCoordinator and binds its ports: worker threads for the check, the
// download and the preparation, the update button, message boxes, the launch
// of a prepared plan and the Microsoft Store page. Two timers drive it: the
// release check (first after 3 s, then every 15 minutes) and the install
// attempt every 1.7 s. On a platform without a self-updater the button is
// disabled and nothing runs.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/update/install_plan.h"
#include "features/update/update_coordinator.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/write_lifecycle.h"
#include "ui/shell/external_link.h"

class QAbstractButton;
class QTimer;
class QToolButton;
class QWidget;

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::ui {

class UiCommandBridge;
class UiCommandGroup;

inline constexpr std::string_view UPDATE_COMMAND_NAMESPACE = "updates";
inline constexpr std::string_view UPDATE_OPERATION_KEY = "updates";
inline constexpr std::string_view UPDATES_UNAVAILABLE_STATUS = "Updates unavailable on this platform";
inline constexpr std::string_view STORE_UPDATES_STATUS = "Microsoft Store updates";
inline constexpr std::string_view STORE_UPDATES_TOOLTIP_SUFFIX = " · Application updates are managed by Microsoft Store";
inline constexpr std::string_view AUTOMATIC_UPDATES_TOOLTIP_SUFFIX =
    " · Verified updates install and restart automatically when idle";
inline constexpr std::string_view STORE_UPDATES_URI = "ms-windows-store://downloadsandupdates";
inline constexpr std::string_view STORE_UNAVAILABLE_TEXT =
    "Open Microsoft Store and check for Lorvane updates in Library.";
inline constexpr int UPDATE_CHECK_INTERVAL_MS = 900000;
inline constexpr int UPDATE_INSTALL_INTERVAL_MS = 1700;
inline constexpr int UPDATE_FIRST_CHECK_MS = 3000;

// What the controller needs of the main window.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // The controller's parent and the owner of its message boxes.
    [[nodiscard]] virtual QWidget* update_window() = 0;
    [[nodiscard]] virtual std::filesystem::path update_profile_root() const = 0;
    // No capture poll running, no log catch-up and no game without its end.
    [[nodiscard]] virtual bool update_capture_idle() const = 0;
    // The account lane has no running job.
    [[nodiscard]] virtual bool update_account_idle() const = 0;
    // The collection writes are idle.
    [[nodiscard]] virtual bool update_collection_idle() const = 0;
    // Closes the window through its stop order and quits the application.
    virtual void close_and_quit() = 0;
};

// Set by tests; by default everything comes from the build and the running
// process.
struct UpdateControllerOptions {
    std::optional<std::string> platform;  // "win32", "darwin" or another name
    std::optional<std::string> machine;   // lower case
    std::optional<bool> installed_application;
    std::optional<bool> package_identity;
    std::optional<std::string> manifest_url;  // the envelope base address
    std::optional<std::string> public_key;
    std::shared_ptr<const net::HttpsTransport> transport;
    std::optional<update::InstallEnvironment> environment;
    LinkOpener link_opener;
    // Starts a prepared plan (platform::launch by default).
    std::function<std::int64_t(const update::InstallPlan&)> launcher;
};

class UpdateController : public QObject {
    Q_OBJECT

public:
    // A child of the host's window. Without operations the controller makes
    // its own store; without a bridge its command group makes a private one.
    UpdateController(UpdateHost& window, QToolButton* button,
                     std::shared_ptr<runtime::OperationStateStore> operations = {}, UiCommandBridge* bridge = nullptr,
                     UpdateControllerOptions options = {});
    ~UpdateController() override;
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    void check(bool manual = true);
    void click();
    // Stops commands and timers, closes the coordinator (late results are
    // dropped) and the write lifecycle, and asks a running download to stop.
    void close();
    [[nodiscard]] bool closed() const;

    [[nodiscard]] bool supported() const noexcept { return supported_; }
    [[nodiscard]] bool store_managed() const noexcept { return store_managed_; }
    [[nodiscard]] const std::string& platform() const noexcept { return platform_; }
    [[nodiscard]] const std::string& architecture() const noexcept { return machine_; }
    [[nodiscard]] const std::string& manifest_url() const noexcept { return manifest_url_; }
    [[nodiscard]] update::UpdateState state() const;
    [[nodiscard]] runtime::OperationStatus operation_status() const;

    // Whether the running executable is an installed one ("lorvane.exe", or
    // inside a folder named "Lorvane.app").
    [[nodiscard]] bool installed_application() const;
    [[nodiscard]] static bool has_package_identity();
    [[nodiscard]] static QString updates_uri();

    [[nodiscard]] runtime::WriteLifecycle& writes() noexcept { return writes_; }
    [[nodiscard]] const std::shared_ptr<runtime::OperationStateStore>& operations() const noexcept {
        return operations_;
    }
    [[nodiscard]] UiCommandGroup* commands() const noexcept { return commands_.get(); }
    [[nodiscard]] QTimer* check_timer() const noexcept { return check_timer_; }
    [[nodiscard]] QTimer* install_timer() const noexcept { return install_timer_; }

Q_SIGNALS:
    void checked(const std::optional<lorvane::Value>& release, const QString& error, bool manual);
    void downloaded(const std::filesystem::path& path, const QString& error);
    void prepared(const lorvane::update::InstallPlanPtr& plan, const QString& error);
    void progress(int percent);

private:
    struct Gate;

    void set_status(std::string_view text);
    void present(const update::UpdateDisplay& display);
    void show_box(std::string_view kind, std::string_view title, std::string_view text);
    void run_worker(update::ProgressWork work, update::UpdateDelivery delivery);
    void deliver(const update::UpdateDelivery& delivery, update::WorkValue value, const std::string& error);
    void show_progress(int percent);
    void install_ready(const update::InstallPlanPtr& plan);
    void open_store();
    [[nodiscard]] bool can_install() const;

    UpdateHost& host_;
    QPointer<QToolButton> button_;
    std::shared_ptr<runtime::OperationStateStore> operations_;
    UpdateControllerOptions options_;
    runtime::WriteLifecycle writes_;
    std::unique_ptr<UiCommandGroup> commands_;
    std::unique_ptr<update::UpdateCoordinator> coordinator_;
    std::shared_ptr<Gate> gate_;
    std::stop_source downloads_;
    QTimer* check_timer_ = nullptr;
    QTimer* install_timer_ = nullptr;
    std::string platform_;
    std::string machine_;
    std::string manifest_url_;
    bool supported_ = false;
    bool store_managed_ = false;
    bool notifying_ = false;
    bool closed_ = false;
};

}  // namespace lorvane::ui
