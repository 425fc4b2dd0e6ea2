/*
 * Derives drawing measures from a widget's size by fixed proportions. The crystal box is a scale
 * and an offset for a shared local drawing, while the bridge applies one scale factor to reference
 * pixel values.
 */
#include "features/advisor/geometry/recipe_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/rounding.h"

namespace lorvane::advisor {

// The local box is 100 wide, so subtracting 50 times the scale centres the crystal in its column:
// crystal 0 of 3 at width 300 gets 50 - 34 = 16. The bottoms line up 2 pixels above the widget's
// edge.
CrystalBox crystal_box(int index, int count, double width, double height) noexcept {
    const bool supporting = count == 3 && index < 2;
    const double width_scale = supporting ? 0.68 : 0.9;
    const double crystal_height = supporting ? 0.72 * (height - 4.0) : height - 4.0;
    const double n = count > 0 ? static_cast<double>(count) : 1.0;
    CrystalBox box;
    box.dx = width * (index + 0.5) / n - 50.0 * width_scale;
    box.dy = height - 2.0 - crystal_height;
    box.sx = width_scale;
    box.sy = crystal_height / 112.0;
    box.height = crystal_height;
    return box;
}

int workshop_text_width(int width) noexcept {
    return std::max(220, static_cast<int>(std::floor(0.39 * width)));
}

BridgeGeometry bridge_geometry(double width) noexcept {
    const double s = width / BRIDGE_REFERENCE_WIDTH;
    // Rounding starts from the reference value each time, so errors do not add up; at width 950,
    // 29 becomes 14.5 and then 14.
    auto at = [s](double reference) { return round_half_even(reference * s); };
    BridgeGeometry g;
    g.scale = s;
    g.height = at(234);
    g.chart = {at(29), at(17), at(416), at(201)};
    g.chart_spacing = at(5);
    g.name_pixels = at(24);
    g.story_height = at(55);
    g.story_pixels = at(16);
    g.controls_spacing = at(6);
    g.label_pixels = at(18);
    g.level_button_height = at(31);
    g.level_button_radius = at(6);
    g.level_button_pixels = at(14);
    g.combo = {at(151), at(32)};
    g.combo_radius = at(16);
    g.combo_pixels = at(13);
    g.combo_padding = at(13);
    g.combo_arrow_width = at(22);
    g.spy = {at(516), at(152), at(256), at(50)};
    g.spy_button_height = at(49);
    g.spy_button_pixels = at(16);
    return g;
}

}  // namespace lorvane::advisor
