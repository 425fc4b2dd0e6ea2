#pragma once

// The measures of the shared deck row, of its collection ring and of the
// hero's twinkles, and where the large card preview goes beside the
// pointer: plain numbers, free of any toolkit.

#include <optional>

#include "base/geometry.h"
#include "features/advisor/geometry/popover_placement.h"

namespace lorvane::advisor {

// Rows narrower than this use the compact measures.
inline constexpr int ROW_COMPACT_BELOW = 600;
inline constexpr int ROW_ONE_STRIP_HEIGHT = 88;
inline constexpr int ROW_TWO_STRIP_HEIGHT = 116;
// The band above a row's glass that holds its best-against badges.
inline constexpr int ROW_BADGE_BAND = 16;

struct RowMetrics {
    int identity_width = 0;
    int title_width = 0;
    int meter_width = 0;
    int spacing = 0;
    int badge_x = 0;
    int title_pixel_size = 0;
    friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
};

[[nodiscard]] RowMetrics row_metrics(int width) noexcept;

// 88 for one strip row, 116 for two, plus the badge band with badges.
[[nodiscard]] int row_height(int strip_rows, bool has_badges) noexcept;

using SurfaceRect = geometry::RectF;

// The class surface inside the row's glass `r`: 18 right, 12 below, 120
// narrower and 24 shorter; none when that is at most 40 wide or 24 high.
[[nodiscard]] std::optional<SurfaceRect> class_surface(const SurfaceRect& r) noexcept;

// The alpha of the collection ring at a phase in 0..1: 230 at both ends,
// 100 half-way.
[[nodiscard]] int ring_alpha(double phase) noexcept;

// How lit a twinkle centred at phase `centre` is at `phase` (both in 0..1,
// distance taken the short way round the cycle): 1 at its centre, 0 from a
// tenth of the cycle away.
[[nodiscard]] double twinkle_amount(double phase, double centre) noexcept;

using PopupPoint = geometry::Point;

// The offset of the card preview from the pointer.
inline constexpr int POPUP_POINTER_OFFSET = 18;

// The preview's top-left for the pointer `p`: below and right of it, flipped
// left or up where it would pass the screen's available area, and kept at
// least at the area's left and top. Without an area, the unflipped place.
[[nodiscard]] PopupPoint popup_position(PopupPoint p, int width, int height,
                                        const std::optional<PixelRect>& available) noexcept;

}  // namespace lorvane::advisor
