// The glass wheel's measures and the best-against popover's placement.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "features/advisor/geometry/popover_placement.h"
#include "features/advisor/geometry/wheel_geometry.h"

namespace lorvane::advisor {
namespace {

TEST(WheelGeometry, SquaresAreCentredInTheWidget) {
    struct Case {
        double width, height, edge, outer_x, outer_y, inner_width;
    };
    const std::vector<Case> cases{
        {260, 260, 234, 13, 13, 159.12},
        {400, 290, 261, 69.5, 14.5, 177.48},
        // A degenerate widget keeps a one-pixel wheel.
        {0, 0, 1, -0.5, -0.5, 0.68},
    };
    for (const Case& c : cases) {
        const WheelGeometry g = wheel_geometry(c.width, c.height);
        EXPECT_DOUBLE_EQ(g.edge, c.edge) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(g.outer.x, c.outer_x);
        EXPECT_DOUBLE_EQ(g.outer.y, c.outer_y);
        EXPECT_DOUBLE_EQ(g.outer.width, c.edge);
        EXPECT_NEAR(g.inner.width, c.inner_width, 1e-9);
        EXPECT_NEAR(g.inner.height, c.inner_width, 1e-9);
        EXPECT_DOUBLE_EQ(g.inner.centre().x, g.outer.centre().x);
        EXPECT_DOUBLE_EQ(g.inner.centre().y, g.outer.centre().y);
    }
}

TEST(WheelGeometry, AnglesRunClockwiseFromTwelve) {
    struct Case {
        double dx, dy, angle;
    };
    const std::vector<Case> cases{{0, -10, 0}, {10, 0, 90}, {0, 10, 180}, {-10, 0, 270}, {-1, -1, 315}, {1, -1, 45}};
    for (const Case& c : cases) EXPECT_NEAR(clockwise_angle(c.dx, c.dy), c.angle, 1e-9) << c.dx << "," << c.dy;
    // A hair left of twelve o'clock stays below 360.
    const double tiny = clockwise_angle(-1e-300, -1.0);
    EXPECT_GE(tiny, 0.0);
    EXPECT_LT(tiny, 360.0);
}

TEST(WheelGeometry, SliceOfAnAngle) {
    const std::vector<double> ends{90, 200, 360};
    struct Case {
        double angle;
        std::size_t slice;
    };
    // A boundary belongs to the following slice; at or past the last end
    // angle the last slice takes it.
    const std::vector<Case> cases{{0, 0}, {89.999, 0}, {90, 1}, {199.9, 1}, {200, 2}, {359.99, 2}, {360, 2}, {400, 2}};
    for (const Case& c : cases) EXPECT_EQ(ring_slice(c.angle, ends), std::optional<std::size_t>(c.slice)) << c.angle;
    const std::vector<double> short_ends{90, 200, 300};
    EXPECT_EQ(ring_slice(330, short_ends), std::optional<std::size_t>(2));
    EXPECT_EQ(ring_slice(10, {}), std::nullopt);
}

TEST(WheelGeometry, GapsAndCorners) {
    EXPECT_DOUBLE_EQ(slice_gap(3), 0.24);
    EXPECT_DOUBLE_EQ(slice_gap(-3), 0.24);
    EXPECT_DOUBLE_EQ(slice_gap(90), 0.45);
    EXPECT_DOUBLE_EQ(slice_gap(0), 0.0);
    // 260 x 260: R = 117, r = 79.56.
    EXPECT_DOUBLE_EQ(corner_rounding(234, 117, 79.56, -90), 234 * 0.019);
    // Narrow slices round less: 0.22 x r x span in radians.
    EXPECT_NEAR(corner_rounding(234, 117, 79.56, -1), 0.22 * 79.56 * std::acos(-1.0) / 180.0, 1e-12);
    // Large wheels stop at 7 pixels.
    EXPECT_DOUBLE_EQ(corner_rounding(1000, 500, 340, 120), 7.0);
}

TEST(PopoverPlacement, AboveBelowAndPushedAside) {
    const PixelRect screen{0, 0, 1600, 900};
    const geometry::Size size{350, 140};
    struct Case {
        const char* what;
        PixelRect anchor;
        PopoverPlacement placement;
    };
    const std::vector<Case> cases{
        // In the middle: centred above, arrow in the middle.
        {"middle", {700, 500, 34, 34}, {{717 - 175, 500 - 140 - 3}, false, 175}},
        // At the top: below the anchor's bottom edge.
        {"top", {700, 10, 34, 34}, {{717 - 175, 43 + 3}, true, 175}},
        // Near the right edge: pushed left, the arrow over the badge.
        {"right", {1540, 500, 34, 34}, {{1593 - 350 + 1, 357}, false, 1557 - 1244}},
        // Far right: the arrow keeps 20 pixels from the end.
        {"far right", {1590, 500, 34, 34}, {{1244, 357}, false, 330}},
        // Near the left edge: pushed right.
        {"left", {0, 500, 34, 34}, {{6, 357}, false, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_popover(screen, c.anchor, size), c.placement) << c.what;
    }
    // A screen that does not start at the origin.
    const PopoverPlacement shifted = place_popover({1600, 0, 1920, 1080}, {1700, 200, 34, 34}, size);
    EXPECT_EQ(shifted.corner.x, 1606);
    EXPECT_EQ(shifted.arrow_x, 1717 - 1606);
    EXPECT_FALSE(shifted.below);
}

}  // namespace
}  // namespace lorvane::advisor
