#pragma once

// Where the help card and the themed drop-down lists go on the screen, in
// logical pixels. An area is left, top, width and height; its right edge is
// left + width - 1 and its bottom top + height - 1 (Qt's inclusive corners).

#include <cstddef>
#include <vector>

#include "features/shell/canvas_geometry.h"

namespace lorvane::shell {

// The card is 460 wide for a body above 650 code points, else 340, and never
// wider than the available width less 12.
[[nodiscard]] int help_card_width(std::size_t body_code_points, int available_width);
// The sum of the visible labels' heights, 30 of margins and 9 per gap.
[[nodiscard]] int help_card_height(const std::vector<int>& label_heights);
// 7 below the anchor's bottom-left corner, kept 6 inside the area; above the
// anchor when it would pass the bottom.
[[nodiscard]] Point help_card_position(const Rect& anchor, const Size& card, const Rect& area);

struct DropdownMetrics {
    int font_pixels = 13;
    int icon = 20;
    int row = 28;
    bool operator==(const DropdownMetrics&) const = default;
};

// The zoom of the design canvas at a select: its on-screen width over its own.
[[nodiscard]] double dropdown_scale(int on_screen_width, int own_width);
[[nodiscard]] DropdownMetrics dropdown_metrics(double scale);
// At most twelve rows are visible; the list is at least 140 wide.
[[nodiscard]] Size dropdown_size(int item_count, int first_row_hint, int on_screen_width);
// 3 below the select, kept 6 inside the area; above it when it would pass the
// bottom, never above the area's top + 6.
[[nodiscard]] Rect dropdown_placement(const Rect& select, const Size& size, const Rect& area);

}  // namespace lorvane::shell
