// "login": the sign-in dialog over a profile whose vault holds no token, so
// it waits with its banner, crest and sign-in button.
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "tool/screenshots.h"
#include "ui/login/login.h"

namespace {

std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    lorvane::ui::LoginOptions options;
    options.load_token = [](std::string_view) { return std::optional<std::string>(); };
    options.save_token = [](std::string_view, std::string_view) { return false; };
    options.delete_token = [](std::string_view) { return true; };
    options.open_link = [](const QUrl&) { return false; };
    options.assets_root = context.assets_root;
    return std::make_unique<lorvane::ui::Login>(context.profile_root, options);
}

}  // namespace

LORVANE_SCREENSHOT("login", make);
