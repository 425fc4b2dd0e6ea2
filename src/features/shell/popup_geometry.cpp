/*
 * Computes popup sizes and positions by plain integer arithmetic on rectangles, with no state
 * between calls. Both placement functions try the spot below the anchor first, flip above it when
 * the bottom margin would be crossed, and clamp to the area's top and left margins.
 */
#include "features/shell/popup_geometry.h"

#include <algorithm>
#include <numeric>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::shell {

int help_card_width(std::size_t body_code_points, int available_width) {
    const int preferred = body_code_points > 650 ? 460 : 340;
    return std::min(preferred, available_width - 12);
}

int help_card_height(const std::vector<int>& label_heights) {
    const int sum = std::accumulate(label_heights.begin(), label_heights.end(), 0);
    const int gaps = label_heights.empty() ? 0 : static_cast<int>(label_heights.size()) - 1;
    return sum + 30 + 9 * gaps;
}

Point help_card_position(const Rect& anchor, const Size& card, const Rect& area) {
    const int area_right = area.x + area.width - 1;
    const int area_bottom = area.y + area.height - 1;
    const int anchor_bottom = anchor.y + anchor.height - 1;
    // The left bound is applied last, so it wins over the right one.
    int x = std::max(area.x + 6, std::min(anchor.x, area_right - card.width - 6));
    int y = anchor_bottom + 7;
    // In an area 800 high at 0, an anchor at 700 of height 20 puts a 100 high card at 726; its end
    // at 826 passes 793, so it moves to 593.
    if (y + card.height > area_bottom - 6) y = anchor.y - card.height - 7;
    // Applied after the flip, so a card too tall for either side keeps its top on screen.
    y = std::max(y, area.y + 6);
    return {x, y};
}

double dropdown_scale(int on_screen_width, int own_width) {
    // A width of zero or less divides by 1 instead, and the scale never drops below 0.4.
    return std::max(0.4, static_cast<double>(on_screen_width) / std::max(1, own_width));
}

// The font and row have minimums but the icon does not: a scale of 0.5 gives 11, 10 and 23.
DropdownMetrics dropdown_metrics(double scale) {
    return {std::max<int>(11, geometry::rounded(13.0 * scale)),
            geometry::rounded(20.0 * scale),
            std::max<int>(23, geometry::rounded(28.0 * scale))};
}

Size dropdown_size(int item_count, int first_row_hint, int on_screen_width) {
    // Twenty items with a row hint of 28 give 12 * 28 + 14 = 350.
    return {std::max(140, on_screen_width), std::min(12, item_count) * std::max(23, first_row_hint) + 14};
}

Rect dropdown_placement(const Rect& select, const Size& size, const Rect& area) {
    const int area_right = area.x + area.width - 1;
    const int area_bottom = area.y + area.height - 1;
    // The size is cut to the area before placing, so the edge checks below use the final size.
    const int height = std::min(size.height, area.height - 12);
    const int width = std::min(size.width, area.width - 12);
    const int x = std::max(area.x + 6, std::min(select.x, area_right - width - 6));
    int y = select.y + select.height - 1 + 3;
    if (y + height > area_bottom - 6) y = std::max(area.y + 6, select.y - height - 3);
    return {x, y, width, height};
}

}  // namespace lorvane::shell
