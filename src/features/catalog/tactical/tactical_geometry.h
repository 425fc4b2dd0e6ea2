#pragma once

// The tactical dossier's 1536 x 1024 reference canvas: the class rail, the
// opposing-class wheel and its nodes, the click areas over the artwork, the
// header places, the canvas transform that widens the canvas at x 1180 and
// the right column's layout.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/catalog/dossier_texts.h"
#include "features/catalog/tactical/design_rect.h"

namespace lorvane::catalog {

inline constexpr double TACTICAL_WIDTH = 1536;
inline constexpr double TACTICAL_HEIGHT = 1024;

// The class keys in rail and wheel order.
inline constexpr std::array<std::string_view, 11> RAIL = engine::DOSSIER_CLASSES;

inline constexpr DesignRect WHEEL_RECT{435, 185, 733, 769};
inline constexpr DesignPoint WHEEL_CENTER{764, 515};
inline constexpr double WHEEL_RADIUS = 305;
// Surplus width is inserted into the canvas here.
inline constexpr double EXTENSION_X = 1180;

// The sample names printed in the reference picture.
inline constexpr std::array<std::string_view, 4> REF_ARCHETYPES{"Attack Druid", "Chef Druid", "Merithra Druid",
                                                                "Ramp Druid"};
inline constexpr std::array<std::string_view, 3> REF_OPPONENTS{"Tempo Mage", "Big Spell Mage", "Discover Mage"};

struct TacticalNode {
    std::string_view card_class;
    DesignPoint centre;
};

// Class i of RAIL at -90 + i * 360 / 11 degrees on the wheel circle.
[[nodiscard]] std::array<TacticalNode, 11> tactical_nodes() noexcept;
inline const std::array<TacticalNode, 11> NODES = tactical_nodes();

// The design rectangles of the click areas.
[[nodiscard]] DesignRect rail_rect(std::size_t i) noexcept;
[[nodiscard]] DesignRect node_button_rect(std::size_t i) noexcept;
[[nodiscard]] DesignRect slot_rect(std::size_t i) noexcept;
inline constexpr DesignRect PREVIOUS_RECT{211, 520, 84, 34};
inline constexpr DesignRect NEXT_RECT{316, 520, 88, 34};
inline constexpr DesignRect CENTRE_RECT{703, 529, 151, 102};
inline constexpr DesignRect GLOBAL_BUTTON_RECT{543, 38, 96, 43};
inline constexpr DesignRect YOUR_STATISTICS_RECT{640, 38, 88, 43};
inline constexpr DesignRect FIND_FRIEND_RECT{744, 39, 123, 40};
inline constexpr DesignRect REFRESH_RECT{1447, 28, 58, 60};
inline constexpr DesignRect RANK_PICKER_RECT{935, 32, 224, 54};
inline constexpr DesignRect PERIOD_PICKER_RECT{1194, 32, 245, 54};
inline constexpr DesignRect NOTICE_RECT{435, 98, 1060, 80};
inline constexpr DesignRect SEARCH_RECT{279, 247, 143, 29};
// The compact right column.
inline constexpr DesignRect COMPACT_VARIANT_RECT{207, 575, 213, 375};
inline constexpr DesignRect COMPACT_ARCHETYPES_RECT{1194, 204, 310, 365};
inline constexpr DesignRect COMPACT_MATCHUP_RECT{1225, 585, 248, 365};

struct CanvasTransform {
    double s = 1;
    // (0, (height - 1024 s) / 2, width, 1024 s).
    DesignRect art_rect;
    // Reference pixels inserted at EXTENSION_X.
    double extension = 0;

    // Widget x to reference x.
    [[nodiscard]] double reference_x(double x) const noexcept { return (x - art_rect.x) / s; }
};

[[nodiscard]] CanvasTransform canvas_transform(double width, double height) noexcept;

// The widget rectangle of a design rectangle: shifted by the extension from
// x 1180 on, scaled, at least 1 wide and high, rounded halves to even.
[[nodiscard]] PixelRect map_rect(const CanvasTransform& t, const DesignRect& r) noexcept;
// A size of v reference pixels on the widget, rounded halves to even.
[[nodiscard]] int scaled_px(const CanvasTransform& t, double v) noexcept;
[[nodiscard]] int search_font_px(const CanvasTransform& t) noexcept;
[[nodiscard]] int archetypes_heading_height(const CanvasTransform& t) noexcept;
[[nodiscard]] int opponent_list_font_px(const CanvasTransform& t) noexcept;

struct RightColumn {
    bool expanded = false;
    // In reference pixels; expanded only.
    double zodiac = 0;
    double card_width = 0;
    double card_height = 0;
    double card_top = 0;
    DesignRect variant;
    DesignRect archetypes;
    DesignRect matchup;
    // On the widget.
    PixelRect variant_px;
    PixelRect archetypes_px;
    PixelRect matchup_px;
};

// Expanded when the extension exceeds 100 reference pixels, else compact.
[[nodiscard]] RightColumn right_column(const CanvasTransform& t) noexcept;

}  // namespace lorvane::catalog
