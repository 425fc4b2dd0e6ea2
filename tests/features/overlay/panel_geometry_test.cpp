/*
 * Checks the pure geometry behind the overlay with fixed numbers: default corners, popup
 * placement, scale, panel placement and mask rectangles. Corners are stored as fractions of a 1672
 * x 941 canvas, placement turns them into canvas units and keeps the panel within its margins, and
 * the mask step grows the placed box and scales it to pixels. No state is shared, so the cases can
 * run in any order.
 */
#include "features/overlay/panel_geometry.h"

#include <gtest/gtest.h>

namespace lorvane::overlay {
namespace {

TEST(PanelGeometry, DefaultPositionsAreTheReferenceCornersExactly) {
  struct Expected {
    std::string_view kind;
    double x;
    double y;
  };
  // The fractions are whole units over the canvas size, such as 2 / 1672 and 30 / 941, and are
  // compared exactly.
  const Expected expected[] = {
      {"own", 0.0011961722488038277, 0.031880977683315624},
      {"opponent", 0.8002392344497608, 0.012752391073326248},
      {"timer", 0.42404306220095694, 0.003188097768331562},
      {"session", 0.008373205741626795, 0.9553666312433581},
  };
  ASSERT_EQ(DEFAULT_POSITIONS.size(), std::size(expected));
  for (std::size_t i = 0; i < DEFAULT_POSITIONS.size(); ++i) {
    EXPECT_EQ(DEFAULT_POSITIONS[i].kind, expected[i].kind);
    EXPECT_EQ(DEFAULT_POSITIONS[i].corner.x, expected[i].x) << expected[i].kind;
    EXPECT_EQ(DEFAULT_POSITIONS[i].corner.y, expected[i].y) << expected[i].kind;
  }
}

TEST(PanelGeometry, PopupPlacementTable) {
  const PixelRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    PixelRect anchor;
    PixelSize wanted;
    PixelRect area;
    PixelRect expected;
  };
  // A popup on the right starts 11 past the anchor's edge, 100 + 50 + 11 = 161; on the left it
  // ends 12 before it, 1800 - 12 - 300 = 1488. In the centred case the left would start at 910 -
  // 12 - 899 = -1, while the right ends exactly at 1021 + 899 = 1920.
  const Case cases[] = {
      {"left half opens right", {100, 100, 50, 20}, {200, 300}, screen, {161, 100, 200, 300}},
      {"right half opens left", {1800, 500, 50, 20}, {300, 400}, screen, {1488, 500, 300, 400}},
      {"centred anchor: left preferred, only right fits", {910, 100, 100, 20}, {899, 300}, screen, {1021, 100, 899, 300}},
      {"neither side fits: preferred clamped", {900, 100, 50, 20}, {1000, 300}, screen, {920, 100, 1000, 300}},
      {"wider than the area", {100, 100, 50, 20}, {2500, 300}, screen, {0, 100, 1920, 300}},
      {"taller than the area", {100, 100, 50, 20}, {200, 1500}, screen, {161, 0, 200, 1080}},
      {"anchored below the area", {100, 1200, 10, 10}, {200, 300}, screen, {121, 780, 200, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popup_geometry(c.anchor, c.wanted, c.area), c.expected) << c.name;
    // A monitor left of the primary one places the same, shifted.
    const auto shift = [](PixelRect r) { return PixelRect{r.x - 1920, r.y, r.width, r.height}; };
    EXPECT_EQ(popup_geometry(shift(c.anchor), c.wanted, shift(c.area)), shift(c.expected)) << c.name << " shifted";
  }
}

TEST(PanelGeometry, PanelsStayInsideTheCanvas) {
  EXPECT_EQ(panel_scale(1672, 941, 1.0), 1.0);
  EXPECT_EQ(panel_scale(3344, 941, 0.72), 0.72);
  // The product would be about 0.004, so the lower limit of 0.1 applies.
  EXPECT_EQ(panel_scale(10, 10, 0.72), 0.1);
  // Corners are products of fractions and need a tolerance; sizes pass through unchanged and must
  // match exactly.
  const auto near = [](const Box& a, const Box& b) {
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
  };
  const auto& own = DEFAULT_POSITIONS[0];
  near(place_panel(own.corner.x, own.corner.y, 330, 300, 1672, 941), Box{2, 30, 330, 300});
  const auto& opponent = DEFAULT_POSITIONS[1];
  near(place_panel(opponent.corner.x, opponent.corner.y, 330, 300, 1672, 941), Box{1338, 12, 330, 300});
  // A canvas narrower or lower than the panel keeps its left and top margins.
  EXPECT_EQ(place_panel(0.9, own.corner.y, 330, 300, 200, 941).x, 2);
  EXPECT_EQ(place_panel(own.corner.x, 0.9, 330, 240, 1672, 200).y, 3);
  // The far corner is held back by the same margins: 1672 - 330 - 2 = 1340 and 941 - 300 - 3 =
  // 638.
  EXPECT_EQ(place_panel(1.0, 1.0, 330, 300, 1672, 941), (Box{1340, 638, 330, 300}));
}

TEST(PanelGeometry, MaskRectanglesGrowAroundThePanelsAndRoundHalfToEven) {
  // Own panel: 28 units above for its ornament, 2 elsewhere.
  EXPECT_EQ(mask_rect({2, 30, 330, 300}, true, 0.5), (PixelRect{0, 1, 167, 165}));
  // Two units on both sides add 4 to width and height: 334 x 304.
  EXPECT_EQ(mask_rect({2, 30, 330, 300}, false, 1.0), (PixelRect{0, 28, 334, 304}));
  // Fractional panels take the whole units around them: 707 to 942 by 1 to 37 after growing;
  // at 0.5, 353.5 rounds to 354, 117.5 to 118 and 0.5 to 0.
  EXPECT_EQ(mask_rect({709.4, 3, 230.2, 32}, false, 0.5), (PixelRect{354, 0, 118, 18}));
  EXPECT_EQ(mask_rect({709.4, 3, 230.2, 32}, false, 0.5), mask_rect({709.4, 3, 230.2, 32}, false, 0.5));
}

}  // namespace
}  // namespace lorvane::overlay
