// The Spy Reports pictures of lorvane-test-tool: each is drawn at its size
// and shows more than one flat colour.
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::ui {
namespace {

// Compares every third pixel in both directions with the top left one and stops at the first
// difference. A 1200 by 520 picture gives at most 400 by 174 samples, and detail lying wholly
// between samples goes unseen.
bool spy_shot_flat(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

TEST(SpyReportsScreenshots, EveryPictureIsDrawnAtItsSize) {
    struct Case {
        const char* page;
        int width;
        int height;
        int expected_height;
    };
    // `height` is what the tool is asked for and `expected_height` what the saved picture must
    // have; the two are equal in all five cases.
    const std::vector<Case> cases{
        {"spy-line-chart", 1200, 520, 520},
        {"spy-line-chart-below-threshold", 1200, 520, 520},
        {"spy-glass-timeline", 1200, 520, 520},
        {"spy-voyage-map", 960, 180, 180},
        {"spy-voyage-map-compact", 470, 82, 82},
    };
    const ::lorvane::test::TempDir dir;
    for (const Case& c : cases) {
        const std::string out = (dir.path() / (std::string(c.page) + ".png")).string();
        const auto result = ::lorvane::test::run_test_tool({"screenshot", "--page", c.page, "--out", out, "--width",
                                                 std::to_string(c.width), "--height", std::to_string(c.height)});
        // Fatal, because after a failed run there is no picture worth loading; the tool's error
        // text goes into the message.
        ASSERT_EQ(result.exit_code, 0) << c.page << ": " << result.err;
        const QImage image(QString::fromStdString(out));
        EXPECT_EQ(image.size(), QSize(c.width, c.expected_height)) << c.page;
        EXPECT_FALSE(spy_shot_flat(image)) << c.page;
    }
}

}  // namespace
}  // namespace lorvane::ui
