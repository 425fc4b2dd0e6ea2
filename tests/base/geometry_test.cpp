/*
 * Pins the arithmetic of points, sizes and rectangles over int, 64-bit and floating coordinates.
 * Constant cases are static_asserts, so a wrong result stops the build, while the tables run as
 * ordinary tests and name the failing input. Containment, overlap and the last pixel all follow
 * from one rule: the far edge, x + width or y + height, lies outside the rectangle.
 */
#include "base/geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lorvane::geometry {
namespace {

TEST(Geometry, ARectanglesEdgesAreExclusiveAndItsLastPixelIsOneIn) {
    constexpr Rect whole{10, 20, 30, 40};
    static_assert(whole.right() == 40 && whole.bottom() == 60);
    static_assert(whole.last_x() == 39 && whole.last_y() == 59);
    static_assert(whole.top_left() == Point{10, 20} && whole.size() == Size{30, 40});
    constexpr BasicRect<std::int64_t> wide{-5, 0, 5, 1};
    static_assert(wide.right() == 0 && wide.last_x() == -1 && wide.last_y() == 0);
    constexpr RectF design{0.5, 1.25, 2.0, 3.5};
    static_assert(design.right() == 2.5 && design.bottom() == 4.75);
}

TEST(Geometry, EmptinessAndTheCentre) {
    static_assert(!Rect{0, 0, 1, 1}.empty());
    // One side of zero or less is enough to make a rectangle empty, whatever the other is.
    static_assert(Rect{5, 5, 0, 3}.empty() && Rect{5, 5, 3, 0}.empty() && Rect{5, 5, -1, 4}.empty());
    static_assert(RectF{0, 0, 0.01, 0.01}.empty() == false && RectF{1, 1, 2, -0.5}.empty());
    static_assert(RectF{10, 20, 5, 3}.centre() == PointF{12.5, 21.5});
    static_assert(RectF{-4, -4, 8, 8}.centre() == PointF{0, 0});
}

TEST(Geometry, ContainmentOpenOrClosedAtTheFarEdges) {
    constexpr RectF r{0, 0, 10, 5};
    struct Case {
        PointF p;
        bool half_open;
        bool closed;
    };
    // The two tests differ only on the far edges, x = 10 or y = 5; the near edges belong to both.
    const Case cases[] = {
        {{0, 0}, true, true},     {{9.99, 4.99}, true, true}, {{10, 0}, false, true}, {{0, 5}, false, true},
        {{10, 5}, false, true},   {{-0.01, 2}, false, false}, {{5, 5.01}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(r.contains(c.p), c.half_open);
        EXPECT_EQ(r.contains_closed(c.p), c.closed);
    }
}

TEST(Geometry, OverlapAndInsideCountTouchingEdgesAsApart) {
    constexpr Rect base{0, 0, 10, 10};
    struct Case {
        Rect other;
        bool overlaps;
        bool inside;
    };
    // At {10, 0} the other begins where the base ends, so they share no pixel. At {9, 9} they
    // share exactly one, and {3, 3, 7, 7} ends at 10 and is still inside.
    const Case cases[] = {
        {{0, 0, 10, 10}, true, true},  {{2, 2, 3, 3}, true, true},     {{10, 0, 5, 5}, false, false},
        {{0, 10, 5, 5}, false, false}, {{9, 9, 5, 5}, true, false},    {{-1, 0, 5, 5}, true, false},
        {{3, 3, 7, 7}, true, true},     {{20, 20, 1, 1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.other.x << "," << c.other.y << " " << c.other.width << "x"
                                        << c.other.height);
        EXPECT_EQ(c.other.overlaps(base), c.overlaps);
        // Overlap must be symmetric; being inside is not, so that is asked one way only.
        EXPECT_EQ(base.overlaps(c.other), c.overlaps);
        EXPECT_EQ(c.other.inside(base), c.inside);
    }
}

TEST(Geometry, AdjustingAndInsettingMoveTheEdges) {
    constexpr Rect r{10, 10, 100, 50};
    // Each number moves one edge: the right goes from 110 to 106 and the bottom from 60 to 65, so
    // the size is 106 - 12 by 65 - 13.
    static_assert(r.adjusted(2, 3, -4, 5) == Rect{12, 13, 94, 52});
    // Insets run left, top, right, bottom: the width loses 1 + 3 and the height 2 + 4.
    static_assert(r.inset(Insets{1, 2, 3, 4}) == Rect{11, 12, 96, 44});
    static_assert(r.inset(Insets{}) == r);
    constexpr RectF f{0, 0, 1, 1};
    static_assert(f.adjusted(-0.5, -0.5, 0.5, 0.5) == RectF{-0.5, -0.5, 2, 2});
}

TEST(Geometry, RoundingTakesHalvesToEven) {
    struct Case {
        double value;
        int whole;
    };
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.0, -7}};
    for (const Case& c : cases) EXPECT_EQ(rounded(c.value), c.whole) << c.value;
    // The four fields round separately, so edges can move: the right edge was 3.0 and becomes 0 +
    // 2.
    EXPECT_EQ(rounded(RectF{0.5, 1.5, 2.5, 3.5}), (Rect{0, 2, 2, 4}));
    EXPECT_EQ(rounded(PointF{-2.5, 10.5}), (Point{-2, 10}));
}

}  // namespace
}  // namespace lorvane::geometry
