#pragma once

// The measures of the evidence recipe controls and the captain's bridge,
// free of any toolkit: the fill height of an influence crystal, the box of
// one crystal in its widget, the workshop's text width, and the bridge's
// layout scaled from its 1900 x 234 reference strip.

#include <cstdint>

#include "base/geometry.h"

namespace lorvane::advisor {

// The fill height of a crystal at a level, in its local 100 x 112 box.
[[nodiscard]] constexpr double crystal_fill(int level) noexcept { return 18.0 + 17.0 * level; }

// Where crystal i of n is drawn: translate by (dx, dy), scale by (sx, sy).
struct CrystalBox {
    double dx = 0.0;
    double dy = 0.0;
    double sx = 1.0;
    double sy = 1.0;
    // The crystal's drawn height (sy x 112).
    double height = 0.0;
    friend bool operator==(const CrystalBox&, const CrystalBox&) = default;
};

// Crystal i of n in a widget of width w and height h. With three crystals
// the first two are the small supporting ones.
[[nodiscard]] CrystalBox crystal_box(int index, int count, double width, double height) noexcept;

// The width of the workshop's text block at a workshop width.
[[nodiscard]] int workshop_text_width(int width) noexcept;

using BridgeRect = geometry::BasicRect<std::int64_t>;
using BridgeSize = geometry::BasicSize<std::int64_t>;

// The bridge's measures at one width, each rounded half to even.
struct BridgeGeometry {
    double scale = 1.0;
    std::int64_t height = 234;
    BridgeRect chart;
    std::int64_t chart_spacing = 5;
    std::int64_t name_pixels = 24;
    std::int64_t story_height = 55;
    std::int64_t story_pixels = 16;
    std::int64_t controls_spacing = 6;
    std::int64_t label_pixels = 18;
    std::int64_t level_button_height = 31;
    std::int64_t level_button_radius = 6;
    std::int64_t level_button_pixels = 14;
    BridgeSize combo{151, 32};
    std::int64_t combo_radius = 16;
    std::int64_t combo_pixels = 13;
    std::int64_t combo_padding = 13;
    std::int64_t combo_arrow_width = 22;
    BridgeRect spy;
    std::int64_t spy_button_height = 49;
    std::int64_t spy_button_pixels = 16;
    friend bool operator==(const BridgeGeometry&, const BridgeGeometry&) = default;
};

inline constexpr double BRIDGE_REFERENCE_WIDTH = 1900.0;

[[nodiscard]] BridgeGeometry bridge_geometry(double width) noexcept;

}  // namespace lorvane::advisor
