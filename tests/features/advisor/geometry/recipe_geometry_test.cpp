// The measures of the recipe controls' crystals and workshop and of the
// captain's bridge scaled from its reference strip.
#include <gtest/gtest.h>

#include <vector>

#include "features/advisor/geometry/recipe_geometry.h"

namespace lorvane::advisor {
namespace {

TEST(RecipeGeometry, BridgeScalesItsReferenceStripRoundingHalvesToEven) {
    const BridgeGeometry half = bridge_geometry(950);
    EXPECT_EQ(half.height, 117);
    // 14.5 -> 14, 8.5 -> 8, 208, 100.5 -> 100.
    EXPECT_EQ(half.chart, (BridgeRect{14, 8, 208, 100}));
    EXPECT_EQ(half.story_height, 28);  // 27.5 -> 28
    EXPECT_EQ(half.combo, (BridgeSize{76, 16}));  // 75.5 -> 76
    EXPECT_EQ(half.spy, (BridgeRect{258, 76, 128, 25}));

    const BridgeGeometry full = bridge_geometry(1900);
    EXPECT_EQ(full.height, 234);
    EXPECT_EQ(full.chart, (BridgeRect{29, 17, 416, 201}));
    EXPECT_EQ(full.spy, (BridgeRect{516, 152, 256, 50}));
    EXPECT_EQ(full.chart_spacing, 5);
    EXPECT_EQ(full.name_pixels, 24);
    EXPECT_EQ(full.story_height, 55);
    EXPECT_EQ(full.story_pixels, 16);
    EXPECT_EQ(full.controls_spacing, 6);
    EXPECT_EQ(full.label_pixels, 18);
    EXPECT_EQ(full.level_button_height, 31);
    EXPECT_EQ(full.combo, (BridgeSize{151, 32}));
    EXPECT_EQ(full.spy_button_height, 49);

    const BridgeGeometry wide = bridge_geometry(1560);
    EXPECT_EQ(wide.height, 192);  // 192.13
    EXPECT_EQ(wide.chart.width, 342);
}

TEST(RecipeGeometry, CrystalFillAndBoxes) {
    EXPECT_DOUBLE_EQ(crystal_fill(1), 35);
    EXPECT_DOUBLE_EQ(crystal_fill(3), 69);
    EXPECT_DOUBLE_EQ(crystal_fill(5), 103);

    struct Case {
        int index, count;
        double width, sx, height, centre;
    };
    const double w = 300;
    const std::vector<Case> cases{
        // Global: two supporting crystals and the large one on the right.
        {0, 3, w, 0.68, 54.72, w / 6},
        {1, 3, w, 0.68, 54.72, w / 2},
        {2, 3, w, 0.9, 76, 5 * w / 6},
        // A single crystal is large and centred.
        {0, 1, w, 0.9, 76, w / 2},
    };
    for (const Case& c : cases) {
        const CrystalBox box = crystal_box(c.index, c.count, c.width, 80);
        EXPECT_DOUBLE_EQ(box.sx, c.sx) << c.index << "/" << c.count;
        EXPECT_NEAR(box.height, c.height, 1e-9);
        EXPECT_NEAR(box.sy, c.height / 112, 1e-12);
        EXPECT_NEAR(box.dy, 80 - 2 - c.height, 1e-9);
        // The local box is 100 wide: its middle lands on the centre.
        EXPECT_NEAR(box.dx + 50 * box.sx, c.centre, 1e-9);
    }
}

TEST(RecipeGeometry, WorkshopTextKeepsItsLeastWidth) {
    EXPECT_EQ(workshop_text_width(0), 220);
    EXPECT_EQ(workshop_text_width(564), 220);  // 219.96
    EXPECT_EQ(workshop_text_width(1148), 447);  // 447.72
}

}  // namespace
}  // namespace lorvane::advisor
