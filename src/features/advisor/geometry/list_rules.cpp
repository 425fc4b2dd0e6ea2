/*
 * Turns plain sizes and counts into pixel heights and a row index, with no state shared between
 * the functions.
 */
#include "features/advisor/geometry/list_rules.h"

#include <algorithm>

namespace lorvane::advisor {

int mix_wheel_height(int width, int height) noexcept {
    // The width cap is applied last: 500 x 300 gives min(460, max(180, 234)) = 234.
    if (width >= 440) return std::min(width - 40, std::max(180, height - 66));
    return std::min(320, std::max(180, width - 40));
}

int group_height(bool main_visible, int main_hint, bool panel_shown, const std::vector<int>& variation_hints) noexcept {
    int height = main_visible ? main_hint : 0;
    if (panel_shown) {
        height += VARIATION_PANEL_HEAD;
        for (const int hint : variation_hints) height += hint + VARIATION_ROW_GAP;
    }
    return height;
}

int step_row(int current, int count, int delta) noexcept {
    if (count <= 0) return -1;
    if (current < 0) return 0;
    return std::clamp(current + delta, 0, count - 1);
}

}  // namespace lorvane::advisor
