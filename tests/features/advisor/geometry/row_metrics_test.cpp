// The deck row's measures, the ring's pulse, the twinkles and the card
// preview's place beside the pointer.
#include "features/advisor/geometry/row_metrics.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvane::advisor {
namespace {

TEST(RowMetrics, CompactBelowSixHundredPixels) {
    EXPECT_EQ(row_metrics(599), (RowMetrics{154, 102, 48, 6, 112, 12}));
    EXPECT_EQ(row_metrics(600), (RowMetrics{196, 144, 60, 10, 144, 13}));
    EXPECT_EQ(row_metrics(0), row_metrics(599));

    EXPECT_EQ(row_height(1, false), 88);
    EXPECT_EQ(row_height(2, false), 116);
    EXPECT_EQ(row_height(1, true), 104);
    EXPECT_EQ(row_height(2, true), 132);
}

TEST(RowMetrics, TheClassSurfaceNeedsRoom) {
    EXPECT_EQ(class_surface({1, 17, 598, 70}), (SurfaceRect{19, 29, 478, 46}));
    // 161 wide: 41 left; 160 wide: exactly 40, nothing.
    EXPECT_TRUE(class_surface({1, 1, 161, 86}).has_value());
    EXPECT_FALSE(class_surface({1, 1, 160, 86}).has_value());
    EXPECT_TRUE(class_surface({1, 1, 400, 49}).has_value());
    EXPECT_FALSE(class_surface({1, 1, 400, 48}).has_value());
}

TEST(RowMetrics, RingPulseAndTwinkles) {
    EXPECT_EQ(ring_alpha(0), 230);
    EXPECT_EQ(ring_alpha(1), 230);
    EXPECT_EQ(ring_alpha(0.5), 100);
    EXPECT_EQ(ring_alpha(0.25), 165);

    struct Case {
        double phase;
        bool lit;
    };
    // The first twinkle (centre 0.08) is lit strictly between 0.98 and 0.18,
    // across the wrap of the cycle.
    for (const Case& c : std::vector<Case>{{0.99, true}, {0.17, true}, {0.0, true}, {0.98, false}, {0.18, false},
                                           {0.5, false}}) {
        EXPECT_EQ(twinkle_amount(c.phase, 0.08) > 1e-9, c.lit) << c.phase;
    }
    EXPECT_DOUBLE_EQ(twinkle_amount(0.08, 0.08), 1.0);
    EXPECT_NEAR(twinkle_amount(0.13, 0.08), 0.25, 1e-12);
}

TEST(RowMetrics, ThePreviewFlipsAwayFromTheEdges) {
    const PixelRect screen{0, 0, 1920, 1080};
    struct Case {
        PopupPoint pointer;
        std::optional<PixelRect> area;
        PopupPoint expected;
    };
    const std::vector<Case> cases{
        {{400, 300}, screen, {418, 318}},
        // 10 px from the right edge: to the left of the pointer.
        {{1910, 300}, screen, {1910 - 228, 318}},
        // Near the bottom: above it.
        {{400, 1000}, screen, {418, 1000 - 333}},
        {{1910, 1000}, screen, {1682, 667}},
        // Flipped past the area's left and top: kept at them.
        {{100, 100}, PixelRect{0, 0, 200, 200}, {0, 0}},
        {{2000, 300}, PixelRect{1920, 0, 1280, 720}, {2018, 318}},
        // No screen: the candidate.
        {{5000, 5000}, std::nullopt, {5018, 5018}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup_position(c.pointer, 210, 315, c.area), c.expected) << c.pointer.x << "," << c.pointer.y;
    }
}

}  // namespace
}  // namespace lorvane::advisor
