/*
 * Centres a popover over its anchor, picks the side above or below, then clamps the corner into
 * the usable area. The arrow comes last because it is measured from the clamped corner, so it
 * follows the anchor when the popover has been pushed sideways.
 */
#include "features/advisor/geometry/popover_placement.h"

#include <algorithm>

namespace lorvane::advisor {
namespace {

// Floor of a half, for pixel positions that may be negative.
int popover_half_down(int value) noexcept { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// When high is below low, low wins: a popover larger than the area starts at its left or top edge
// and overflows the far one. std::clamp would be undefined there.
int popover_keep_within(int value, int low, int high) noexcept { return std::max(low, std::min(value, high)); }

}  // namespace

PopoverPlacement place_popover(const PixelRect& available, const PixelRect& anchor, geometry::Size size) noexcept {
    const auto [width, height] = size;
    const PixelRect bounds{available.x + POPOVER_SCREEN_MARGIN, available.y + POPOVER_SCREEN_MARGIN,
                           available.width - 2 * POPOVER_SCREEN_MARGIN, available.height - 2 * POPOVER_SCREEN_MARGIN};
    const int anchor_x = anchor.x + popover_half_down(anchor.width);
    const int anchor_y = anchor.y;
    PopoverPlacement placement;
    placement.corner.x =
        popover_keep_within(anchor_x - popover_half_down(width), bounds.x, bounds.last_x() - width + 1);
    int y = anchor_y - height - POPOVER_ANCHOR_GAP;
    if (y < bounds.y) {
        y = anchor.last_y() + POPOVER_ANCHOR_GAP;
        placement.below = true;
    }
    placement.corner.y = popover_keep_within(y, bounds.y, bounds.last_y() - height + 1);
    placement.arrow_x =
        popover_keep_within(anchor_x - placement.corner.x, POPOVER_ARROW_INSET, width - POPOVER_ARROW_INSET);
    return placement;
}

}  // namespace lorvane::advisor
