/*
 * Checks the window's size arithmetic against tables of worked numbers: snapping to 16:9, scaling
 * a 1600x900 design scene, and keeping a frame inside a work area or at its ratio during a drag.
 * Each table is run by one loop that prints the case name on a mismatch. Several expectations,
 * such as 60.5 units giving 60, rest on the half-even rounding tested first.
 */
#include "features/shell/canvas_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/rounding.h"

namespace lorvane::shell {
namespace {

TEST(RoundHalfEven, SendsExactHalvesToTheEvenNeighbour) {
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-1.5, -2}, {60.5, 60}, {61.5, 62}, {0.49, 0}, {-0.51, -1}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(round_half_even(value), expected) << value;
}

// The side with the larger relative change drives, and a tie goes to the width. 984x545 against
// 1600x900 changes by 38.5% and 39.4%, so the height drives: 545 / 9 = 60.6 gives 61 units of
// 16x9, or 976x549. Unbounded results have a floor of 60 units, so the 33 units of 2000x300 become
// 960x540.
TEST(AspectDimensions, SnapsToWholeUnitsWithinTheBounds) {
    struct Case {
        const char* name;
        int width, height, previous_width, previous_height;
        // A bound is cut down to whole units on its tighter side: 1366 / 16 = 85.4 and 728 / 9 =
        // 80.9 give 80 units, 1280x720. At least one unit remains, even where 16x9 exceeds a 10x5
        // bound.
        std::optional<Size> bounds;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"width-driven, 60.5 units round to 60", 968, 545, 1600, 900, {}, {960, 540}},
        {"height-driven, 545 / 9 rounds to 61", 984, 545, 1600, 900, {}, {976, 549}},
        {"height-driven growth", 1600, 1000, 1600, 900, {}, {1776, 999}},
        {"raised to the minimum", 2000, 300, 1600, 900, {}, {960, 540}},
        {"equal change is width-driven", 1632, 882, 1600, 900, {}, {1632, 918}},
        {"bounded initial size", 1600, 900, 1600, 900, Size{1366, 728}, {1280, 720}},
        {"the bound wins over the minimum", 960, 540, 1600, 900, Size{800, 400}, {704, 396}},
        {"down to one unit", 1600, 900, 1600, 900, Size{10, 5}, {16, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aspect_dimensions(c.width, c.height, c.previous_width, c.previous_height, c.bounds), c.expected)
            << c.name;
    }
    EXPECT_EQ(aspect_dimensions(1600, 900), (Size{1600, 900}));
}

// The scale is the smaller of width / 1600 and height / 900. For 1440x900 that is 0.9, and a
// maximized window turns the spare height into scene, 900 / 0.9 = 1000. A normal window keeps
// 1600x900 and leaves bars instead.
TEST(CanvasGeometry, ScalesTheDesignSceneAndWidensItWhenMaximized) {
    struct Case {
        const char* name;
        int width, height;
        bool maximized;
        CanvasGeometry expected;
    };
    const std::vector<Case> cases = {
        {"maximized 16:9 keeps the design scene", 1920, 1080, true, {1.2, {1600, 900}, {1600.0, 900.0}}},
        {"maximized 16:10 grows the height", 1440, 900, true, {0.9, {1600, 1000}, {1600.0, 1000.0}}},
        {"maximized ultra-wide grows the width", 2560, 1080, true, {1.2, {2134, 900}, {2560.0 / 1.2, 900.0}}},
        {"normal window", 1280, 720, false, {0.8, {1600, 900}, {1600.0, 900.0}}},
        {"normal window with bars", 1200, 800, false, {0.75, {1600, 900}, {1600.0, 900.0}}},
        {"empty viewport", 0, 500, false, {0.0, {1600, 900}, {1600.0, 900.0}}},
        {"empty maximized viewport", 0, 0, true, {0.0, {1600, 900}, {1600.0, 900.0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(canvas_geometry(c.width, c.height, c.maximized), c.expected) << c.name;
    // The scene keeps its fraction here, while the whole-number size beside it rounds up to 2134.
    EXPECT_NEAR(canvas_geometry(2560, 1080, true).scene.width, 2133.333, 0.001);
}

TEST(ClampedFramePosition, MovesAFrameBackIntoTheWorkArea) {
    const Rect area{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        Rect frame;
        // Empty means that the frame need not move, which includes one that exactly touches the
        // edge: 1520 + 400 = 1920.
        std::optional<Point> expected;
    };
    const std::vector<Case> cases = {
        {"past the bottom-right", {1800, 900, 400, 300}, Point{1520, 740}},
        {"past the left", {-50, 20, 400, 300}, Point{0, 20}},
        {"larger than the area", {10, 10, 2000, 1200}, Point{0, 0}},
        {"inside", {100, 100, 400, 300}, std::nullopt},
        {"touching the bottom-right", {1520, 740, 400, 300}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(clamped_frame_position(c.frame, area), c.expected) << c.name;
    EXPECT_EQ(clamped_frame_position({0, 0, 100, 100}, {200, 50, 800, 600}), (Point{200, 50}));
}

TEST(ContentBound, SubtractsTheFrameExtrasAndKeepsAPixel) {
    const Rect area{0, 0, 1920, 1040};
    // The frame adds 1616 - 1600 = 16 and 939 - 900 = 39, which leaves 1904x1001.
    EXPECT_EQ(content_bound(area, {1616, 939}, {1600, 900}), (Size{1904, 1001}));
    EXPECT_EQ(content_bound({0, 0, 10, 10}, {1616, 939}, {1600, 900}), (Size{1, 1}));
    // A frame reported smaller than its client adds nothing.
    EXPECT_EQ(content_bound(area, {1500, 800}, {1600, 900}), (Size{1920, 1040}));
}

TEST(ConstrainSizingRect, KeepsTheDragRectangleAt16By9) {
    const Size frame{1616, 939};
    const Size client{1600, 900};
    struct Case {
        const char* name;
        SizingRect rect;
        // Win32 sizing codes: 1 left, 2 right, 3 top, 4 top-left, 6 bottom, 8 bottom-right. The
        // side opposite the dragged one stays put.
        int edge;
        // Scales the frame extras: at 1.25 they are 20 and 48.75, so a 1300 wide frame has a
        // 1280x720 client and is 769 high, which puts the top at 900 - 769 = 131.
        double dpr;
        std::optional<Size> bounds;
        SizingRect expected;
    };
    const std::vector<Case> cases = {
        {"bottom edge: the height drives", {100, 50, 1116, 690}, 6, 1.0, {}, {100, 50, 1184, 690}},
        {"top-left corner at 1.25: bottom-right kept", {200, 100, 1500, 900}, 4, 1.25, {}, {200, 131, 1500, 900}},
        {"right edge within bounds", {0, 0, 1816, 939}, 2, 1.0, Size{1350, 690}, {0, 0, 1243, 729}},
        {"bottom-right raised to the minimum", {0, 0, 500, 300}, 8, 1.0, {}, {0, 0, 976, 579}},
        {"top edge: bottom kept", {100, 50, 1116, 690}, 3, 1.0, {}, {100, 50, 1184, 690}},
        {"left edge: right kept, 562.5 rounds to 562", {100, 50, 1116, 690}, 1, 1.0, {}, {100, 50, 1116, 651}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constrain_sizing_rect(c.rect, c.edge, c.dpr, frame, client, c.bounds), c.expected) << c.name;
    }
    EXPECT_EQ(WM_SIZING_MESSAGE, 0x0214U);
}

}  // namespace
}  // namespace lorvane::shell
