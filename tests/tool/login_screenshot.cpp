// "login": the sign-in dialog over a profile whose vault holds no token, so
// it waits with its banner, crest and sign-in button; "login-not-remembered":
// the same where the credential store cannot keep a sign-in (no keyring), so
// its message says so.
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "tool/screenshots.h"
#include "ui/login/login.h"

namespace {

std::unique_ptr<QWidget> make_login(lorvane::tool::ScreenshotContext& context, bool store_available) {
    context.own_window = true;
    lorvane::ui::LoginOptions options;
    options.load_token = [](std::string_view) { return std::optional<std::string>(); };
    options.save_token = [](std::string_view, std::string_view) { return false; };
    options.delete_token = [](std::string_view) { return true; };
    options.token_store_available = [store_available] { return store_available; };
    options.open_link = [](const QUrl&) { return false; };
    options.assets_root = context.assets_root;
    return std::make_unique<lorvane::ui::Login>(context.profile_root, options);
}

std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) { return make_login(context, true); }

std::unique_ptr<QWidget> make_not_remembered(lorvane::tool::ScreenshotContext& context) {
    return make_login(context, false);
}

}  // namespace

LORVANE_SCREENSHOT("login", make);
LORVANE_SCREENSHOT("login-not-remembered", make_not_remembered);
