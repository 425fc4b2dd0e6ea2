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
  const Expected expected[] = {
      {"own", 0.0011961722488038277, 0.031880977683315624},
      {"opponent", 0.8002392344497608, 0.012752391073326248},
      {"timer", 0.42404306220095694, 0.003188097768331562},
      {"session", 0.008373205741626795, 0.9553666312433581},
  };
  ASSERT_EQ(DEFAULT_POSITIONS.size(), std::size(expected));
  for (std::size_t i = 0; i < DEFAULT_POSITIONS.size(); ++i) {
    EXPECT_EQ(DEFAULT_POSITIONS[i].kind, expected[i].kind);
    EXPECT_EQ(DEFAULT_POSITIONS[i].x, expected[i].x) << expected[i].kind;
    EXPECT_EQ(DEFAULT_POSITIONS[i].y, expected[i].y) << expected[i].kind;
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

}  // namespace
}  // namespace lorvane::overlay
