#pragma once

// The overlay's reference canvas, the layout constants its panels share, the
// default panel corners and the placement rule of every popup opened beside
// the game. Canvas rectangles are doubles, screen rectangles whole pixels;
// popups are placed by a screen rectangle's last column and row, which Qt's
// QRect calls its right and bottom.

#include <array>
#include <string_view>

#include "base/geometry.h"

namespace lorvane::overlay {

inline constexpr double REFERENCE_WIDTH = 1672.0;
inline constexpr double REFERENCE_HEIGHT = 941.0;
inline constexpr double DEFAULT_PANEL_SCALE = 0.72;

inline constexpr double PANEL_WIDTH = 330.0;
inline constexpr double ROW_HEIGHT = 40.0;
inline constexpr double SECTION_HEIGHT = 39.0;
inline constexpr double CONTENT_TOP_OWN = 112.0;
inline constexpr double CONTENT_TOP_OPPONENT = 138.0;
inline constexpr double TIMER_WIDTH = 230.0;
inline constexpr double TIMER_HEIGHT = 32.0;
inline constexpr double SESSION_WIDTH = 235.0;
inline constexpr double SESSION_HEIGHT = 31.0;
inline constexpr double PANEL_MIN_HEIGHT = 300.0;
inline constexpr double PANEL_MAX_HEIGHT_FLOOR = 240.0;
inline constexpr double PANEL_MAX_HEIGHT_SHARE = 0.92;
inline constexpr double BOTTOM_RESERVE_OWN = 25.0;
inline constexpr double BOTTOM_RESERVE_OPPONENT_HAND = 95.0;
inline constexpr double BOTTOM_RESERVE_OPPONENT = 24.0;
inline constexpr double INSIGHT_STRIP_HEIGHT = 36.0;
inline constexpr double HAND_RAIL_HEIGHT = 79.0;
inline constexpr int HAND_SLOTS = 10;
inline constexpr double HAND_SLOT_WIDTH = 23.0;
inline constexpr double HAND_SLOT_HEIGHT = 28.0;
inline constexpr double HAND_SLOT_STEP = 27.4;
inline constexpr double PLACEMENT_MARGIN_X = 2.0;
inline constexpr double PLACEMENT_MARGIN_Y = 3.0;
inline constexpr double MASK_MARGIN = 2.0;
inline constexpr double MASK_MARGIN_OWN_TOP = 28.0;
inline constexpr int POPUP_GAP = 12;

inline constexpr std::string_view KIND_OWN = "own";
inline constexpr std::string_view KIND_OPPONENT = "opponent";
inline constexpr std::string_view KIND_TIMER = "timer";
inline constexpr std::string_view KIND_SESSION = "session";

// A panel's top-left corner as fractions of the canvas width and height.
struct PanelPosition {
  std::string_view kind;
  geometry::PointF corner;
  friend bool operator==(const PanelPosition&, const PanelPosition&) = default;
};

// Whole-unit corners on the reference canvas, divided by its size.
inline constexpr std::array<PanelPosition, 4> DEFAULT_POSITIONS{{
    {KIND_OWN, {2.0 / REFERENCE_WIDTH, 30.0 / REFERENCE_HEIGHT}},
    {KIND_OPPONENT, {1338.0 / REFERENCE_WIDTH, 12.0 / REFERENCE_HEIGHT}},
    {KIND_TIMER, {709.0 / REFERENCE_WIDTH, 3.0 / REFERENCE_HEIGHT}},
    {KIND_SESSION, {14.0 / REFERENCE_WIDTH, 899.0 / REFERENCE_HEIGHT}},
}};

// A canvas rectangle: right = x + width, bottom = y + height.
using Box = geometry::RectF;

using PixelSize = geometry::Size;

// A screen rectangle: its last column and row are last_x = x + width - 1
// and last_y = y + height - 1.
using PixelRect = geometry::Rect;

// Canvas units to window pixels: min(width / 1672, height / 941) x zoom, at least 0.1.
[[nodiscard]] double panel_scale(double window_width, double window_height, double zoom) noexcept;

// A panel of that size at the fractional corner (fx, fy), kept 2 units inside
// the canvas left and right and 3 above and below.
[[nodiscard]] Box place_panel(double fx, double fy, double width, double height, double canvas_width,
                              double canvas_height) noexcept;

// The window pixels one panel keeps clickable: the smallest whole-unit
// rectangle around it, grown by 2 units (28 upwards for the own panel, room
// for its ornament), scaled and rounded half to even.
[[nodiscard]] PixelRect mask_rect(const Box& panel, bool own, double scale) noexcept;

// Where a popup of the wanted size opens beside the anchor inside the area:
// on the side with more room when it fits there, else the other side, else
// clamped into the area; its top follows the anchor's top.
[[nodiscard]] PixelRect popup_geometry(PixelRect anchor, PixelSize wanted, PixelRect area, int gap = POPUP_GAP) noexcept;

}  // namespace lorvane::overlay
