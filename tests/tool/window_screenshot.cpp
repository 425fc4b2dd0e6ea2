// "window": the main window of a signed-in session over a fresh profile, on
// its first page.
#include <QTabWidget>
#include <QWidget>

#include <memory>

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "tool/screenshots.h"
#include "ui/shell/window.h"

namespace {

std::unique_ptr<lorvane::ui::Window> make_window(lorvane::tool::ScreenshotContext& context) {
    using lorvane::Value;
    auto api = lorvane::account::Api::create("https://account.invalid", "screenshot-token");
    lorvane::ui::WindowOptions options;
    options.assets_root = context.assets_root;
    // No game runs here: the rank read answers at once.
    options.rank_reader = []() -> Value { throw lorvane::StateError("Hearthstone is not running"); };
    return std::make_unique<lorvane::ui::Window>(
        api, Value::map({{"id", Value(7)}, {"battle_tag", Value("Wanderer#1234")}}), context.profile_root,
        nullptr, nullptr, std::move(options));
}

std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) { return make_window(context); }

// "window-history": the same window on its Match History page.
std::unique_ptr<QWidget> make_history(lorvane::tool::ScreenshotContext& context) {
    auto window = make_window(context);
    window->tabs()->setCurrentIndex(1);
    return window;
}

// "window-fealt": the same window on its Fealt Circle page.
std::unique_ptr<QWidget> make_fealt(lorvane::tool::ScreenshotContext& context) {
    auto window = make_window(context);
    window->tabs()->setCurrentIndex(3);
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("window", make);
LORVANE_SCREENSHOT("window-history", make_history);
LORVANE_SCREENSHOT("window-fealt", make_fealt);
