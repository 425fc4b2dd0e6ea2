#include "features/shell/monotone_curve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::shell {
namespace {

TEST(MonotoneCurve, SlopesAreFlatAtTurnsAndHarmonicOnSlopes) {
    struct Case {
        std::string name;
        std::vector<double> xs;
        std::vector<double> ys;
        std::vector<double> slopes;
    };
    const std::vector<Case> cases{
        {"one point", {3}, {7}, {0}},
        {"a line", {0, 2}, {1, 5}, {2, 2}},
        {"a peak is flat", {0, 1, 2}, {0, 4, 0}, {4, 0, -4}},
        {"a flat side is flat", {0, 1, 2}, {0, 4, 4}, {4, 0, 0}},
        // Equal widths: the plain harmonic mean 2 / (1/1 + 1/3) of the secants.
        {"rising, equal widths", {0, 1, 2}, {0, 1, 4}, {1, 1.5, 3}},
        // Widths 1 and 2, secants 2 and 0.5: w1 = 5, w2 = 4, 9 / (5/2 + 4/0.5).
        {"rising, unequal widths", {0, 1, 3}, {0, 2, 3}, {2, 9.0 / (2.5 + 8.0), 0.5}},
        {"an interval of no width", {0, 0, 1}, {1, 3, 5}, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        const std::vector<double> slopes = monotone_slopes(c.xs, c.ys);
        ASSERT_EQ(slopes.size(), c.slopes.size()) << c.name;
        for (std::size_t i = 0; i < slopes.size(); ++i) EXPECT_DOUBLE_EQ(slopes[i], c.slopes[i]) << c.name << " " << i;
    }
}

// A ladder climb that ends at the top rank and stays there: a Catmull-Rom
// spline would overshoot above the top; the monotone curve never does.
TEST(MonotoneCurve, AClimbToTheTopNeverOvershootsIt) {
    const std::vector<CurvePoint> points{{0, 600}, {100, 120}, {200, 100}, {300, 100}, {400, 100}};
    const std::vector<CurveSegment> curve = monotone_curve(points);
    ASSERT_EQ(curve.size(), 4U);
    for (std::size_t k = 0; k < curve.size(); ++k) {
        const CurvePoint& start = k == 0 ? points.front() : curve[k - 1].end;
        EXPECT_EQ(curve[k].end, points[k + 1]);
        for (double x = start.x; x <= curve[k].end.x; x += 0.5) {
            const double y = segment_height_at(start, curve[k], x);
            EXPECT_GE(y, std::min(start.y, curve[k].end.y) - 1e-9) << x;
            EXPECT_LE(y, std::max(start.y, curve[k].end.y) + 1e-9) << x;
        }
    }
    // The last two segments lie exactly on the top rank.
    EXPECT_DOUBLE_EQ(segment_height_at(points[2], curve[2], 250), 100);
    EXPECT_DOUBLE_EQ(segment_height_at(points[3], curve[3], 333), 100);
}

TEST(MonotoneCurve, HeightsOfBothCurveForms) {
    // A segment's height is read where the drawn curve has that x.
    const CurveSegment straight{{10, 10}, {20, 20}, {30, 30}};
    EXPECT_NEAR(segment_height_at({0, 0}, straight, 12.5), 12.5, 1e-9);
    EXPECT_NEAR(segment_height_at({0, 0}, straight, -5), 0, 1e-9);
    EXPECT_NEAR(segment_height_at({0, 0}, straight, 40), 30, 1e-9);

    // The eased curve: the ends, the middle and outside.
    const std::vector<double> xs{0, 10, 20};
    const std::vector<double> ys{2, 6, 6};
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, -1), 2);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 0), 2);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 5), 4);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 2.5), 2 + 4 * 0.0625 * 2.5);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 10), 6);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 15), 6);
    EXPECT_DOUBLE_EQ(eased_height_at(xs, ys, 30), 6);
    EXPECT_DOUBLE_EQ(eased_height_at({}, {}, 3), 0);
}

}  // namespace
}  // namespace lorvane::shell
