#pragma once

// ApplicationBootstrap: the order of the client's start-up in one small
// class. Every step that touches Qt, files or the network is a port that the
// program supplies; the bootstrap only calls them in order, records what each
// made in a fresh immutable ClientRuntime and names the phase it is in:
// the application, the profile root, the profile lock, the login dialog, the
// account session, the onboarding dialog and the one main window, then the
// event loop. It runs once per process, on the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"
#include "runtime/profile/single_instance_guard.h"

namespace lorvane::account {
class Api;
class AccountStateStore;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}

namespace lorvane::shell {

inline constexpr std::string_view STARTUP_ALREADY_BEGUN = "Application startup has already begun";
inline constexpr std::string_view EXPECTED_INSTANCE_ADMISSION = "Expected profile instance admission";
inline constexpr std::string_view EXPECTED_STARTUP_PORT = "Expected a startup port: ";

enum class StartupPhase {
    fresh,
    application,
    instance,
    already_running,
    login,
    login_cancelled,
    onboarding,
    onboarding_cancelled,
    window,
    running,
    finished,
};

// "new", "application", ..., "finished".
[[nodiscard]] std::string_view startup_phase_name(StartupPhase phase) noexcept;

// Handles of what the Qt side makes; the bootstrap only passes them on.
class StartupApplication {
public:
    virtual ~StartupApplication() = default;
};

class StartupDialog {
public:
    virtual ~StartupDialog() = default;
};

class StartupLogin : public StartupDialog {
public:
    // The public account data of the signed-in player.
    [[nodiscard]] virtual Value user() const = 0;
    // The account-server client with the session token.
    [[nodiscard]] virtual std::shared_ptr<account::Api> api() const = 0;
};

class StartupOnboarding : public StartupDialog {
public:
    // The card-metadata catalog that the main window takes over.
    [[nodiscard]] virtual std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog() const = 0;
};

class StartupWindow {
public:
    virtual ~StartupWindow() = default;
};

// The answer of the profile lock: a lease, or the holder's path.
using InstanceAdmission = std::variant<std::shared_ptr<runtime::InstanceLease>, runtime::AlreadyRunning>;

// What start-up has made so far; a fuller copy replaces it at each step.
struct ClientRuntime {
    std::shared_ptr<StartupApplication> application;
    std::filesystem::path root;
    std::shared_ptr<StartupLogin> login;
    std::shared_ptr<account::AccountStateStore> account;
    std::shared_ptr<StartupOnboarding> welcome;
    std::shared_ptr<StartupWindow> window;
    std::optional<InstanceAdmission> instance;
};

using ClientRuntimePtr = std::shared_ptr<const ClientRuntime>;

// The ports in the order of construction; all but the last three are required.
struct StartupPorts {
    std::function<std::shared_ptr<StartupApplication>()> application_factory;
    std::function<std::filesystem::path()> profile_root;
    std::function<std::shared_ptr<StartupLogin>(const std::filesystem::path& root)> login_factory;
    std::function<bool(StartupDialog& dialog)> accept_dialog;
    std::function<std::shared_ptr<account::AccountStateStore>(const std::filesystem::path& root)> account_factory;
    std::function<std::string(const std::filesystem::path& root)> public_server;
    std::function<std::shared_ptr<StartupOnboarding>(
        const std::shared_ptr<account::Api>& api, const Value& user, const std::filesystem::path& root,
        const std::string& public_origin, const std::shared_ptr<account::AccountStateStore>& account_state)>
        onboarding_factory;
    std::function<std::shared_ptr<StartupWindow>(
        const std::shared_ptr<account::Api>& api, const Value& user, const std::filesystem::path& root,
        const std::shared_ptr<account::AccountStateStore>& account_state,
        const std::shared_ptr<cards::MetadataCatalogRepository>& metadata_catalog)>
        window_factory;
    std::function<void(StartupWindow& window)> show_window;
    std::function<void(StartupWindow& window)> queue_guide;
    std::function<void(StartupApplication& application)> run_loop;
    // Optional.
    std::function<std::optional<InstanceAdmission>(const std::filesystem::path& root)> acquire_instance;
    std::function<void(const runtime::AlreadyRunning& holder)> already_running;
    std::function<void(std::shared_ptr<runtime::InstanceLease> lease)> release_instance;
};

class ApplicationBootstrap {
public:
    // A TypeError "Expected a startup port: <name>" for an empty required port.
    explicit ApplicationBootstrap(StartupPorts ports);

    // Runs start-up once and answers the last runtime record; a second call
    // is a StateError STARTUP_ALREADY_BEGUN whatever the first reached.
    ClientRuntimePtr run();

    [[nodiscard]] StartupPhase phase() const noexcept { return phase_; }
    [[nodiscard]] std::string_view phase_name() const noexcept { return startup_phase_name(phase_); }
    [[nodiscard]] const ClientRuntimePtr& runtime() const noexcept { return runtime_; }

private:
    void run_desktop();
    void step(ClientRuntime next);

    StartupPorts ports_;
    StartupPhase phase_ = StartupPhase::fresh;
    ClientRuntimePtr runtime_;
};

}  // namespace lorvane::shell
