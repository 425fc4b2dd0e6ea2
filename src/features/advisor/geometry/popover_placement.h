#pragma once

// Where a popover goes beside its anchor on one screen, in whole screen
// pixels, free of any toolkit. A rectangle's last column and row are
// last_x = x + width - 1 and last_y = y + height - 1.

#include "base/geometry.h"

namespace lorvane::advisor {

using PixelRect = geometry::Rect;

struct PopoverPlacement {
    // The popover's top-left corner.
    geometry::Point corner;
    // The popover hangs below its anchor (its arrow on its top edge).
    bool below = false;
    // The arrow's horizontal position inside the popover.
    int arrow_x = 0;
    friend bool operator==(const PopoverPlacement&, const PopoverPlacement&) = default;
};

// The margin kept to the screen's available edges.
inline constexpr int POPOVER_SCREEN_MARGIN = 6;
// The room between the anchor and the popover.
inline constexpr int POPOVER_ANCHOR_GAP = 3;
// The arrow keeps this far from the popover's ends.
inline constexpr int POPOVER_ARROW_INSET = 20;

// `available` is the anchor screen's available area and `anchor` the
// anchor's rectangle, both in global coordinates. The popover is centred
// above the anchor's top edge, hangs below it when there is no room above,
// and is kept inside the area shrunk by the screen margin.
[[nodiscard]] PopoverPlacement place_popover(const PixelRect& available, const PixelRect& anchor,
                                             geometry::Size size) noexcept;

}  // namespace lorvane::advisor
