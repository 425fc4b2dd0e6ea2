#pragma once

// Where the matchup dossier's controls lie on its 412 by 476 artwork, the
// bookmark sprites and outline, the scaled text sizes and the fixed texts.

#include <array>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace lorvane::catalog {

// The class keys in rail order.
inline constexpr std::array<std::string_view, 11> BOOKMARKS{
    "WARRIOR", "MAGE", "DEMONHUNTER", "PRIEST", "ROGUE", "PALADIN", "DEATHKNIGHT", "WARLOCK", "HUNTER", "SHAMAN",
    "DRUID",
};

using ManualRect = geometry::RectF;
using ManualPixelRect = geometry::Rect;

// The reference drawings.
inline constexpr double DOSSIER_REFERENCE_WIDTH = 412;
inline constexpr double DOSSIER_REFERENCE_HEIGHT = 476;
inline constexpr double PLATE_REFERENCE_WIDTH = 304;
inline constexpr double PLATE_REFERENCE_HEIGHT = 204;
inline constexpr int BOOKMARK_FRAME_WIDTH = 132;
inline constexpr int BOOKMARK_FRAME_HEIGHT = 194;
inline constexpr std::string_view BOOKMARK_SHEET = "catalog_bookmark_reference.png";

// The resting, hovered-or-focused and checked frames of the sheet.
inline constexpr std::array<ManualPixelRect, 3> BOOKMARK_FRAMES{{
    {32, 14, BOOKMARK_FRAME_WIDTH, BOOKMARK_FRAME_HEIGHT},
    {423, 14, BOOKMARK_FRAME_WIDTH, BOOKMARK_FRAME_HEIGHT},
    {813, 14, BOOKMARK_FRAME_WIDTH, BOOKMARK_FRAME_HEIGHT},
}};
enum class BookmarkFrame { resting = 0, hovered = 1, checked = 2 };

// The frame shown: checked, else hovered or focused, else resting.
[[nodiscard]] BookmarkFrame bookmark_frame(bool checked, bool hovered_or_focused) noexcept;

// One step of the bookmark outline in frame coordinates: a line to `to`, or
// a quadratic curve through `control` to `to`. The first step is the start
// point.
struct OutlineStep {
    bool quadratic = false;
    geometry::PointF control;
    geometry::PointF to;
};
[[nodiscard]] const std::vector<OutlineStep>& bookmark_outline();

// The class icon's socket circle in frame coordinates.
inline constexpr ManualRect BOOKMARK_SOCKET{16, 47, 100, 100};

// The dossier's placements in its reference drawing.
inline constexpr ManualRect DOSSIER_TITLE_RECT{86, 25, 287, 36};
inline constexpr ManualRect DOSSIER_SEARCH_RECT{94, 78, 270, 25};
inline constexpr ManualRect DOSSIER_CLASS_ICON_RECT{89, 117, 40, 40};
inline constexpr ManualRect DOSSIER_HEADING_RECT{137, 115, 239, 35};
inline constexpr ManualRect DOSSIER_RAIL_RECT{18, 20, 47, 437};
inline constexpr ManualRect DOSSIER_PREVIOUS_RECT{331, 246, 20, 12};
inline constexpr ManualRect DOSSIER_NEXT_RECT{354, 246, 20, 12};
inline constexpr ManualRect DOSSIER_DETAIL_RECT{82, 258, 304, 204};
inline constexpr ManualRect DOSSIER_NOTE_RECT{82, 457, 304, 12};
// The glass atlas region of the artwork.
inline constexpr ManualPixelRect DOSSIER_ART_REGION{1236, 415, 412, 476};

// Bookmark i of BOOKMARKS.
[[nodiscard]] ManualRect dossier_bookmark_rect(int index) noexcept;

// The seven chip slots; one page holds one chip per slot.
inline constexpr std::array<ManualRect, 7> SLOTS{{
    {134, 158, 123, 24},
    {263, 158, 110, 24},
    {86, 188, 94, 24},
    {185, 188, 92, 24},
    {281, 188, 92, 24},
    {86, 219, 142, 24},
    {233, 219, 140, 24},
}};
inline constexpr int DOSSIER_PAGE_SIZE = static_cast<int>(SLOTS.size());

// The artwork's rectangle in a widget of that size, and its scale.
struct DossierArt {
    ManualRect rect;
    double scale = 0;
};
[[nodiscard]] DossierArt dossier_art_rect(double width, double height) noexcept;

// A reference rectangle placed on the artwork, rounded half to even.
[[nodiscard]] ManualPixelRect map_reference(const ManualRect& rect, double left, double top, double scale) noexcept;
[[nodiscard]] ManualPixelRect map_reference(const ManualRect& rect, const DossierArt& art) noexcept;

// Text sizes at a scale.
[[nodiscard]] int search_text_px(double scale) noexcept;
[[nodiscard]] int heading_text_px(double scale) noexcept;
[[nodiscard]] int chip_text_px(double scale) noexcept;

// The width of a panel that shows the whole artwork at that height.
[[nodiscard]] int fit_width(int height) noexcept;

// Fixed texts.
inline constexpr std::string_view DOSSIER_TITLE = "Matchup Dossier";
inline constexpr std::string_view DOSSIER_SEARCH_PLACEHOLDER = "Search class or archetype";
inline constexpr std::string_view DOSSIER_CHOOSE_OPPONENT = "Choose an opponent";
inline constexpr std::string_view DOSSIER_NO_MATCHES = "No matching archetypes";
inline constexpr std::string_view DOSSIER_ARCHETYPES_SUFFIX = " archetypes";
inline constexpr std::string_view DOSSIER_CHIP_HELP = "Show Final, Global, Fealt, Personal and matchup health.";
inline constexpr std::string_view DOSSIER_CLASS_HELP = "Open every matchup against this class.";
inline constexpr std::string_view DOSSIER_PREVIOUS_TEXT = "\u2039";
inline constexpr std::string_view DOSSIER_NEXT_TEXT = "\u203a";

}  // namespace lorvane::catalog
