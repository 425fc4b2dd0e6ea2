// Every registered picture of `lorvane-test-tool screenshot` is drawn by the
// real tool: the PNG decodes, has its size and is not one flat colour, no
// visible standard control of it shows Qt's own look instead of the theme's
// (the tool's --controls check, tests/ui/support/control_styles.h), and no
// text it shows is a raw identifier (ui/support/raw_identifiers.h). The
// shell is drawn once more at 1280 by 720, scaled into the design canvas.
#include <QImage>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/support/raw_identifiers.h"

namespace lorvane::ui {
namespace {

bool screenshot_is_flat(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

// With `controls`, the tool's findings about the picture's controls land
// there, one a line.
QImage draw_screenshot(const test::TempDir& dir, const std::string& name, std::vector<std::string> size = {},
                       std::string* controls = nullptr) {
    const std::string out = (dir.path() / (name + std::to_string(size.size()) + ".png")).string();
    const std::string findings = (dir.path() / (name + ".controls")).string();
    const std::string texts = (dir.path() / (name + std::to_string(size.size()) + ".txt")).string();
    std::vector<std::string> args{"screenshot", "--page", name, "--out", out, "--texts", texts};
    args.insert(args.end(), size.begin(), size.end());
    if (controls != nullptr) {
        args.push_back("--controls");
        args.push_back(findings);
    }
    test::ProcessOptions options;
    options.timeout = std::chrono::milliseconds(120000);
    const auto result = test::run_test_tool(args, options);
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
    if (controls != nullptr) {
        std::ifstream lines(findings);
        for (std::string line; std::getline(lines, line);) *controls += line + "\n";
    }
    return QImage(QString::fromStdString(out));
}

std::vector<std::string> screenshot_names() {
    const auto listed = test::run_test_tool({"screenshot", "--list"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> names;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

// The pictures are drawn by one child process each; they are split over a
// few cases so that ctest draws them side by side and no case runs long.
constexpr int SCREENSHOT_SHARDS = 6;

class ScreenshotShard : public testing::TestWithParam<int> {};

TEST(Screenshots, TheShellListsAndDrawsScaled) {
    const std::vector<std::string> names = screenshot_names();
    for (const char* shell : {"shell", "shell-global-stats", "shell-fealt-circle", "shell-backdrop", "main-window"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), shell), names.end()) << shell;
    }
    const test::TempDir dir;
    const QImage scaled = draw_screenshot(dir, "shell", {"--width", "1280", "--height", "720"});
    ASSERT_FALSE(scaled.isNull());
    EXPECT_EQ(scaled.size(), QSize(1280, 720));
    EXPECT_FALSE(screenshot_is_flat(scaled));
}

// Whether a picture's last column (or last row) is one flat colour: dead
// space beside or below a canvas drawn smaller than the picture.
bool screenshot_edge_is_flat(const QImage& image, bool column) {
    const QRgb first = column ? image.pixel(image.width() - 1, 0) : image.pixel(0, image.height() - 1);
    const int count = column ? image.height() : image.width();
    for (int i = 0; i < count; ++i) {
        if ((column ? image.pixel(image.width() - 1, i) : image.pixel(i, image.height() - 1)) != first) return false;
    }
    return true;
}

TEST(Screenshots, TheMainWindowDrawsAtAnotherSizeAsItsWindowTakesIt) {
    // Asked for 1000 by 900, the window keeps 16:9 as on screen: the
    // picture is the size it takes from its 1600 by 900, filled to its edges.
    const test::TempDir dir;
    const QImage picture = draw_screenshot(dir, "window-fealt", {"--width", "1000", "--height", "900"});
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), aspect_size(1000, 900, 1600, 900));
    EXPECT_EQ(picture.size(), QSize(992, 558));
    EXPECT_FALSE(screenshot_edge_is_flat(picture, true));
    EXPECT_FALSE(screenshot_edge_is_flat(picture, false));
}

TEST_P(ScreenshotShard, EveryRegisteredPictureDrawsAtItsSize) {
    const std::vector<std::string> names = screenshot_names();
    ASSERT_FALSE(names.empty());
    // Pictures that keep a size of their own: the canvas sample's host, the
    // overlay panels at the overlay art's reference size and the overlay's
    // popups and pane at the size they take beside a game.
    const std::map<std::string, QSize> own_sizes{{"design-canvas", QSize(1200, 800)},
                                                 {"overlay-panels", QSize(1672, 941)},
                                                 {"overlay-panels-fallback", QSize(1672, 941)},
                                                 {"overlay-card-popup", QSize(775, 1034)},
                                                 {"update-button", QSize(900, 220)},
                                                 {"overlay-card-popup-glass", QSize(775, 1034)},
                                                 {"overlay-details-insights", QSize(502, 572)},
                                                 {"overlay-details-secrets", QSize(502, 572)},
                                                 {"overlay-related-pane", QSize(716, 638)},
                                                 {"overlay-settings", QSize(1120, 850)},
                                                 {"deck-strip", QSize(460, 150)},
                                                 {"deck-strip-one-row", QSize(460, 100)},
                                                 {"vault-gallery", QSize(600, 440)},
                                                 {"vault-panels", QSize(600, 400)},
                                                 {"vault-tooltip", QSize(370, 240)},
                                                 {"history-stamp", QSize(600, 260)},
                                                 {"history-hero", QSize(1280, 268)},
                                                 {"spy-voyage-map", QSize(1600, 301)},
                                                 {"spy-voyage-map-compact", QSize(1600, 82)},
                                                 {"spy-reports-page", QSize(1400, 800)},
                                                 {"spy-reports-catalog", QSize(560, 510)},
                                                 {"lodge-guide", QSize(1348, 100)},
                                                 {"help-book", QSize(1120, 672)},
                                                 {"help-book-narrow", QSize(700, 640)},
                                                 {"tactical-dossier-sample", QSize(1536, 1024)},
                                                 {"astral-wheel", QSize(360, 420)},
                                                 {"dossier-matchup-card", QSize(248, 365)},
                                                 {"feedback-dialog", QSize(620, 590)},
                                                 {"feedback-dialog-failed", QSize(620, 590)},
                                                 {"feedback-dialog-sent", QSize(620, 590)},
                                                 {"guided-tour-compact", QSize(960, 540)}};
    const test::TempDir dir;
    for (std::size_t index = static_cast<std::size_t>(GetParam()); index < names.size();
         index += SCREENSHOT_SHARDS) {
        const std::string& name = names[index];
        SCOPED_TRACE(name);
        std::string controls;
        const QImage image = draw_screenshot(dir, name, {}, &controls);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(controls, "") << "controls not in the theme's look";
        const auto own = own_sizes.find(name);
        EXPECT_EQ(image.size(), own == own_sizes.end() ? QSize(1600, 900) : own->second);
        EXPECT_FALSE(screenshot_is_flat(image));
        if (test_support::developer_picture(name)) continue;
        std::vector<std::string> texts;
        std::istringstream lines(test::read_file(dir.path() / (name + "0.txt")));
        for (std::string line; std::getline(lines, line);) texts.push_back(line);
        for (const test_support::RawIdentifier& found : test_support::raw_identifiers(name, texts)) {
            ADD_FAILURE() << name << " shows a " << found.form << ": \"" << found.text << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ScreenshotShard, testing::Range(0, SCREENSHOT_SHARDS));

}  // namespace
}  // namespace lorvane::ui
