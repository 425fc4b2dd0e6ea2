#pragma once

// LoginView: the sign-in dialog as the player sees it. It only renders what
// the sign-in coordinator decides (a LoginDisplay) and emits loginRequested
// when the player asks to sign in (the button, or Enter as the dialog's
// default button). Escape and the window's close button reject it.
//
// The server panel behind "Advanced connection settings" holds the server
// field; it is hidden until the box is ticked. When the browser could not be
// opened, the login address is shown in a read-only field under the message,
// so the player can copy it.
//
// The dialog's controls and art are made when it is first shown or first
// asked for one of them: a start whose saved session signs in never shows it
// and so never decodes the banner. What it renders before that is kept and
// applied, in order, once they are made.

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "account/session/desktop_login_coordinator.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane::ui {

class AdvisorHero;

inline constexpr std::string_view LOGIN_WINDOW_TITLE = "Lorvane · Sign in";
inline constexpr std::string_view LOGIN_BRAND_MARK = "LORVANE  ·  COMPETITIVE INTELLIGENCE";
inline constexpr std::string_view LOGIN_HERO_TITLE = "Your next expedition starts here.";
inline constexpr std::string_view LOGIN_HERO_TEXT =
    "Battle.net authentication stays in your browser. Lorvane receives only its own signed session token.";
inline constexpr std::string_view LOGIN_SECURITY_HEADING = "SECURE AUTHENTICATION";
inline constexpr std::string_view LOGIN_SECURITY_TEXT =
    "Battle.net opens in your browser. Lorvane receives only its own signed session token after Blizzard approves "
    "the login.";
inline constexpr std::string_view LOGIN_ADVANCED_SETTINGS = "Advanced connection settings";
inline constexpr std::string_view LOGIN_SERVER_HEADING = "SERVER ENDPOINT";
inline constexpr std::string_view LOGIN_POINTS[] = {"Battle.net secure", "Meta-aware advisor", "Local capture"};
inline constexpr std::string_view LOGIN_OPENED_MESSAGE = "Sign in with Battle.net to open your workspace.";
inline constexpr std::string_view LOGIN_BUTTON_TEXT = "Continue with Battle.net";

// Accessible names of the controls.
inline constexpr std::string_view LOGIN_SERVER_FIELD_NAME = "Server endpoint";
inline constexpr std::string_view LOGIN_MESSAGE_NAME = "Sign-in status";
inline constexpr std::string_view LOGIN_ADDRESS_FIELD_NAME = "Battle.net login address";

// Style names (object names).
inline constexpr std::string_view STYLE_BRAND_MARK = "brandMark";
inline constexpr std::string_view STYLE_TITLE = "title";
inline constexpr std::string_view STYLE_MUTED = "muted";
inline constexpr std::string_view STYLE_ART_PANEL = "artPanel";
inline constexpr std::string_view STYLE_EYEBROW = "eyebrow";
inline constexpr std::string_view STYLE_TOOLBAR = "toolbar";
inline constexpr std::string_view STYLE_ACCOUNT_PILL = "accountPill";

inline constexpr std::string_view LOGIN_SPLASH_ASSET = "login_splash.jpg";
inline constexpr std::string_view LOGIN_CREST_ASSET = "lorvane_crest.png";
inline constexpr std::string_view LOGIN_ICON_ASSET = "lorvane_mark.png";

inline constexpr int LOGIN_MIN_WIDTH = 560;
inline constexpr int LOGIN_MIN_HEIGHT = 480;
inline constexpr int LOGIN_HERO_MIN_HEIGHT = 220;
inline constexpr int LOGIN_CREST_BOX = 160;
inline constexpr int LOGIN_CREST_ART = 150;
inline constexpr int LOGIN_BUTTON_MIN_HEIGHT = 42;

class LoginView : public QDialog {
    Q_OBJECT

public:
    // The server field shows `server`; the art comes from the assets folder
    // (`assets_root`, else the package's).
    explicit LoginView(const QString& server, const std::optional<std::filesystem::path>& assets_root = std::nullopt,
                       QWidget* parent = nullptr);
    ~LoginView() override;
    LoginView(const LoginView&) = delete;
    LoginView& operator=(const LoginView&) = delete;

    // Applies a display: a message replaces the status text (and hides the
    // login address unless the display carries one), `enabled` sets the
    // sign-in button and the server field together, `accepted` accepts the
    // dialog.
    void render(const account::LoginDisplay& display);

    // The server field's text; the server it was opened with while the
    // controls are not made yet.
    [[nodiscard]] QString server_text() const;
    // Whether the controls and art have been made.
    [[nodiscard]] bool built() const noexcept { return built_; }

    // Each of these makes the controls first when they are not made yet.
    [[nodiscard]] AdvisorHero* hero() const { return controls().hero_; }
    [[nodiscard]] QLabel* crest() const { return controls().crest_; }
    [[nodiscard]] QFrame* security_panel() const { return controls().security_panel_; }
    [[nodiscard]] QCheckBox* advanced_settings() const { return controls().advanced_; }
    [[nodiscard]] QFrame* server_panel() const { return controls().server_panel_; }
    [[nodiscard]] QLineEdit* server_field() const { return controls().server_field_; }
    [[nodiscard]] QFrame* points_panel() const { return controls().points_panel_; }
    [[nodiscard]] QLabel* message_label() const { return controls().message_; }
    [[nodiscard]] QLineEdit* login_address_field() const { return controls().login_address_; }
    [[nodiscard]] QPushButton* sign_in_button() const { return controls().sign_in_; }

    // Makes the controls before the dialog first shows.
    void setVisible(bool visible) override;

Q_SIGNALS:
    void loginRequested();

private:
    // Makes the controls and art once, then applies what was rendered.
    void build();
    const LoginView& controls() const;
    void apply(const account::LoginDisplay& display);

    QString server_;
    std::optional<std::filesystem::path> assets_root_;
    bool built_ = false;
    QVBoxLayout* root_ = nullptr;
    // Displays rendered before the controls were made, in order.
    std::vector<account::LoginDisplay> pending_;
    AdvisorHero* hero_ = nullptr;
    QLabel* crest_ = nullptr;
    QFrame* security_panel_ = nullptr;
    QCheckBox* advanced_ = nullptr;
    QFrame* server_panel_ = nullptr;
    QLineEdit* server_field_ = nullptr;
    QFrame* points_panel_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* login_address_ = nullptr;
    QPushButton* sign_in_ = nullptr;
};

}  // namespace lorvane::ui
