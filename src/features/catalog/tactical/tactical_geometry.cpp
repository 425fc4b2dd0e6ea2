/*
 * Places the tactical dossier's parts, first in reference pixels and then on the widget.
 * canvas_transform fits the 1536 x 1024 canvas into the widget and yields one scale, a vertical
 * offset and the surplus width. map_rect and right_column then turn design rectangles into widget
 * pixels with that transform, so both must be given the same one for a given widget size.
 */
#include "features/catalog/tactical/tactical_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::catalog {

std::array<TacticalNode, 11> tactical_nodes() noexcept {
    std::array<TacticalNode, 11> nodes{};
    for (std::size_t i = 0; i < RAIL.size(); ++i) {
        // Class 0 sits at -90 degrees, the top of the wheel: (764, 515 - 305) = (764, 210). As y
        // grows downwards, later classes follow clockwise.
        const double degrees = -90.0 + static_cast<double>(i) * 360.0 / 11.0;
        const double radians = degrees * std::numbers::pi / 180.0;
        nodes[i] = {RAIL[i],
                    {WHEEL_CENTER.x + WHEEL_RADIUS * std::cos(radians), WHEEL_CENTER.y + WHEEL_RADIUS * std::sin(radians)}};
    }
    return nodes;
}

DesignRect rail_rect(std::size_t i) noexcept { return {20, 107 + 74.5 * static_cast<double>(i), 162, 72}; }

DesignRect node_button_rect(std::size_t i) noexcept {
    // An index past the last node is held at the last one, so the array is not read out of bounds.
    const DesignPoint c = NODES[std::min<std::size_t>(i, NODES.size() - 1)].centre;
    return {c.x - 54, c.y - 40, 108, 151};
}

DesignRect slot_rect(std::size_t i) noexcept { return {207, 294 + 52 * static_cast<double>(i), 202, 47}; }

CanvasTransform canvas_transform(double width, double height) noexcept {
    CanvasTransform t;
    // The tighter side sets the scale, and the tiny lower bound keeps the division below defined
    // for an empty widget. A 1920 x 1024 widget gives s = 1 and an extension of 384.
    t.s = std::max(1e-9, std::min(width / TACTICAL_WIDTH, height / TACTICAL_HEIGHT));
    t.art_rect = {0, (height - TACTICAL_HEIGHT * t.s) / 2, width, TACTICAL_HEIGHT * t.s};
    t.extension = std::max(0.0, width / t.s - TACTICAL_WIDTH);
    return t;
}

namespace {

PixelRect tactical_scaled(const CanvasTransform& t, const DesignRect& r) noexcept {
    return {geometry::rounded(t.art_rect.x + r.x * t.s), geometry::rounded(t.art_rect.y + r.y * t.s),
            geometry::rounded(std::max(1.0, r.width * t.s)), geometry::rounded(std::max(1.0, r.height * t.s))};
}

}  // namespace

PixelRect map_rect(const CanvasTransform& t, const DesignRect& r) noexcept {
    DesignRect shifted = r;
    // The left edge alone decides, so a rectangle that starts before 1180 and reaches past it is
    // neither moved nor widened.
    if (r.x >= EXTENSION_X) shifted.x += t.extension;
    return tactical_scaled(t, shifted);
}

int scaled_px(const CanvasTransform& t, double v) noexcept { return geometry::rounded(v * t.s); }
int search_font_px(const CanvasTransform& t) noexcept { return std::max(10, scaled_px(t, 15)); }
int archetypes_heading_height(const CanvasTransform& t) noexcept { return std::max(22, scaled_px(t, 35)); }
int opponent_list_font_px(const CanvasTransform& t) noexcept { return std::max(12, scaled_px(t, 16)); }

RightColumn right_column(const CanvasTransform& t) noexcept {
    RightColumn column;
    if (t.extension > 100) {
        column.expanded = true;
        // The right edge stays 1504 + extension: with 384, side is 699 and 1189 + 699 = 1888. The
        // zodiac would be 363.48 wide and is held at 340, which leaves 347 for the archetypes.
        const double side = t.extension + 315;
        column.zodiac = std::min(340.0, std::max(240.0, 0.52 * side));
        column.card_width = 0.8 * column.zodiac;
        column.card_height = column.card_width * 479.0 / 326.0;
        column.card_top = 950 - column.card_height;
        column.variant = {1189, 204, column.zodiac, column.card_top - 220};
        column.archetypes = {1189 + column.zodiac + 12, 204, side - column.zodiac - 12, 746};
        column.matchup = {1189 + (column.zodiac - column.card_width) / 2, column.card_top, column.card_width,
                          column.card_height};
        // These rectangles already contain the extension, so they are only scaled; map_rect would
        // shift them a second time.
        column.variant_px = tactical_scaled(t, column.variant);
        column.archetypes_px = tactical_scaled(t, column.archetypes);
        column.matchup_px = tactical_scaled(t, column.matchup);
        return column;
    }
    column.variant = COMPACT_VARIANT_RECT;
    column.archetypes = COMPACT_ARCHETYPES_RECT;
    column.matchup = COMPACT_MATCHUP_RECT;
    column.variant_px = map_rect(t, column.variant);
    column.archetypes_px = map_rect(t, column.archetypes);
    column.matchup_px = map_rect(t, column.matchup);
    return column;
}

}  // namespace lorvane::catalog
