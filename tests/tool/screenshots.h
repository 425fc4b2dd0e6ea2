#pragma once

// Pictures of pages and painted widgets for `lorvane-test-tool screenshot`.
// Any tool source file registers a maker under a name:
//
//   namespace { std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) { ... } }
//   LORVANE_SCREENSHOT("artwork", make);
//
// The command makes the Qt application first, then calls the maker, sizes
// and shows the widget, lets the event loop run until it is idle and writes
// the widget's grab as PNG.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace lorvane::tool {

struct ScreenshotContext {
    // A temporary profile folder of this run (removed afterwards).
    std::filesystem::path profile_root;
    // The assets folder beside the tool.
    std::filesystem::path assets_root;
    // The size the picture is taken at.
    int width = 1600;
    int height = 900;
};

using ScreenshotMaker = std::function<std::unique_ptr<QWidget>(ScreenshotContext& context)>;

bool register_screenshot(const std::string& name, ScreenshotMaker maker);
[[nodiscard]] std::vector<std::string> screenshot_names();

}  // namespace lorvane::tool

#define LORVANE_SCREENSHOT_CONCAT_INNER(a, b) a##b
#define LORVANE_SCREENSHOT_CONCAT(a, b) LORVANE_SCREENSHOT_CONCAT_INNER(a, b)
#define LORVANE_SCREENSHOT(name, maker)                                                  \
    static const bool LORVANE_SCREENSHOT_CONCAT(lorvane_screenshot_registered_, __LINE__) = \
        ::lorvane::tool::register_screenshot(name, maker)
