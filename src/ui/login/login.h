#pragma once

// Login: the sign-in dialog of every start. It wires the view to a
// DesktopLoginCoordinator, its own job lane, a poll timer, the credential
// vault and the profile's connection settings. As soon as the event loop runs
// it tries the saved session of the shown server; when there is none and the
// credential store cannot keep one (no Secret Service, a locked keyring), the
// message says that this sign-in will not be remembered. A browser sign-in
// starts only when the player asks for it (the button, Enter, or submit()).
// After it was accepted, start-up reads user() and api().
//
// Shutdown (when the dialog finishes, and again on a close event) closes the
// command group, the coordinator and the job lane and stops the poll timer,
// so a completion still on its way changes nothing.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/server/api.h"
#include "account/session/connection_settings.h"
#include "account/session/desktop_login_coordinator.h"
#include "base/value.h"
#include "platform/credentials.h"
#include "ui/core/show_hold.h"
#include "ui/login/login_view.h"
#include "ui/shell/external_link.h"

class QCloseEvent;
class QTimer;
class QUrl;

namespace lorvane::ui {

class Jobs;
class ShowHold;
class UiCommandGroup;

inline constexpr std::string_view LOGIN_OPERATION_KEY = "login-request";
inline constexpr std::string_view LOGIN_COMMAND_NAMESPACE = "login";
inline constexpr std::string_view LOGIN_SUBMIT_COMMAND = "submit";
inline constexpr int LOGIN_FIRST_POLL_MS = 1500;
// Shown in place of the opening message when no saved session was found and
// the credential store cannot keep one either.
inline constexpr std::string_view LOGIN_NOT_REMEMBERED =
    "Sign in with Battle.net to open your workspace. This sign-in will not be remembered on this computer: "
    "no unlocked keyring is available.";

// What the dialog talks to; every member defaults to the real one (an empty
// function given in its place counts as the real one too).
struct LoginOptions {
    // The server clients' transport and clocks.
    account::ApiOptions api;
    // The credential vault of the platform.
    std::function<std::optional<std::string>(std::string_view origin)> load_token = platform::load_session_token;
    std::function<bool(std::string_view origin, std::string_view token)> save_token = platform::save_session_token;
    std::function<bool(std::string_view origin)> delete_token = platform::delete_session_token;
    // Whether the vault could keep a token now.
    std::function<bool()> token_store_available = platform::session_token_store_available;
    // Hands an address to the desktop's URL handler.
    std::function<bool(const QUrl& address)> open_link = [](const QUrl& address) { return open_external_link(address); };
    // The assets folder; the package's when empty.
    std::optional<std::filesystem::path> assets_root;
    // Start-up's dialog: kept off the screen while the saved session is
    // tried (see ShowHold), so a returning player goes straight on; shown
    // at once otherwise.
    bool hold_while_restoring = false;
    // How long a held show waits for the saved session's answer.
    int show_hold_grace_ms = SHOW_HOLD_GRACE_MS;
};

class Login : public LoginView {
    Q_OBJECT

public:
    explicit Login(std::filesystem::path profile_root, LoginOptions options = {}, QWidget* parent = nullptr);
    ~Login() override;
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // Starts a sign-in with the server field's text, as the button does.
    void submit();

    // The coordinator's server client, user record and running ticket.
    [[nodiscard]] std::shared_ptr<account::Api> api() const;
    [[nodiscard]] std::optional<Value> user() const;
    [[nodiscard]] std::optional<std::string> login_id() const;
    [[nodiscard]] std::optional<std::string> poll_secret() const;

    [[nodiscard]] Jobs& jobs() const noexcept { return *jobs_; }
    [[nodiscard]] const QTimer& poll_timer() const noexcept { return *poll_timer_; }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] const account::ConnectionSettingsRepository& connection_settings() const noexcept {
        return settings_;
    }
    [[nodiscard]] bool shut_down() const noexcept { return closed_; }

    // With hold_while_restoring, held back while the saved session is tried
    // (see ShowHold): shown at once when there is none, when trying it
    // fails, or after the grace period; never when it signs in.
    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Applies a display of the coordinator: interval, timer, then the view.
    void present(const account::LoginDisplay& display);
    // The saved session first; when there was none to try and none could be
    // kept, the message says so once.
    void try_saved_session();
    void shutdown();

    std::filesystem::path root_;
    account::ConnectionSettingsRepository settings_;
    LoginOptions options_;
    bool closed_ = false;
    // Whether the coordinator presented anything since the last reset.
    bool presented_ = false;
    Jobs* jobs_ = nullptr;
    QTimer* poll_timer_ = nullptr;
    ShowHold* show_hold_ = nullptr;
    std::unique_ptr<account::DesktopLoginCoordinator> coordinator_;
    std::unique_ptr<UiCommandGroup> commands_;
    std::function<void()> send_submit_;
};

}  // namespace lorvane::ui
