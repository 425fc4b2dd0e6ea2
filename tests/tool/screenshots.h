#pragma once

// Pictures of pages and painted widgets for `lorvane-test-tool screenshot`.
// Any tool source file registers a maker under a name:
//
//   namespace { std::unique_ptr<QWidget> make(lorvane::tool::ScreenshotContext& context) { ... } }
//   LORVANE_SCREENSHOT("artwork", make);
//
// The command makes the Qt application first (at scale factor 1, with the
// application palette the program installs), then calls the maker, puts the
// widget into a window that carries the application style sheet as the main
// window does for its pages and dialogs, sizes and shows it, lets the event
// loop run until it is idle and writes the window's grab as PNG. A
// design-canvas page asked for at another size than 1600 by 900 is grabbed
// inside the scaled canvas.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace lorvane::test {
class PublishedRuntime;
}

namespace lorvane::devserver {
class DevSampleKit;
}

namespace lorvane::cards::test_support {
struct RealDeck;
}

namespace lorvane::tool {

// The PNG quality that pictures and stand-in art are written with: Qt maps 80
// to zlib level 1, which keeps every pixel and writes several times faster
// than the default level (the files come out about a sixth larger).
inline constexpr int SCREENSHOT_PNG_QUALITY = 80;

struct ScreenshotContext {
    // A temporary profile folder of this run (removed afterwards).
    std::filesystem::path profile_root;
    // The assets folder beside the tool.
    std::filesystem::path assets_root;
    // The size the picture is taken at.
    int width = 1600;
    int height = 900;
    // Set by a maker whose widget is a page of the 1600 by 900 design
    // canvas: at another size the command hosts it in the scaled canvas,
    // as the main window does.
    bool design_canvas = false;
    // Set by a maker whose widget is a window that the program shows apart
    // from the main window's style sheet (the main window itself, the sign-in
    // and welcome dialogs, the overlay's windows): it is drawn as it is.
    bool own_window = false;
    // The published runtime of the screenshots, the development server's
    // sample kit (devserver/sample_kit.h); made on first use by sample_kit()
    // or published_runtime().
    std::shared_ptr<const devserver::DevSampleKit> runtime_kit;

    [[nodiscard]] const devserver::DevSampleKit& sample_kit();
    [[nodiscard]] const test::PublishedRuntime& published_runtime();
    // The real decks of that card list (tests/cards/real_card_data.h).
    [[nodiscard]] const std::vector<cards::test_support::RealDeck>& real_decks() const;
};

using ScreenshotMaker = std::function<std::unique_ptr<QWidget>(ScreenshotContext& context)>;

bool register_screenshot(const std::string& name, ScreenshotMaker maker);
[[nodiscard]] std::vector<std::string> screenshot_names();

}  // namespace lorvane::tool

#define LORVANE_SCREENSHOT_CONCAT_INNER(a, b) a##b
#define LORVANE_SCREENSHOT_CONCAT(a, b) LORVANE_SCREENSHOT_CONCAT_INNER(a, b)
// Numbered by __COUNTER__, so registrations of files compiled in one unity
// batch never share a name.
#define LORVANE_SCREENSHOT(name, maker)                                                     \
    static const bool LORVANE_SCREENSHOT_CONCAT(lorvane_screenshot_registered_, __COUNTER__) = \
        ::lorvane::tool::register_screenshot(name, maker)
