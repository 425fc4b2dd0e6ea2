/*
 * Picks row measures by width and strip count, computes the ring and twinkle animation values from
 * a phase, and places the card preview near the pointer.
 */
#include "features/advisor/geometry/row_metrics.h"

#include <algorithm>
#include <cmath>

namespace lorvane::advisor {

RowMetrics row_metrics(int width) noexcept {
    if (width < ROW_COMPACT_BELOW) return {154, 102, 48, 6, 112, 12};
    return {196, 144, 60, 10, 144, 13};
}

int row_height(int strip_rows, bool has_badges) noexcept {
    const int base = strip_rows >= 2 ? ROW_TWO_STRIP_HEIGHT : ROW_ONE_STRIP_HEIGHT;
    return has_badges ? base + ROW_BADGE_BAND : base;
}

std::optional<SurfaceRect> class_surface(const SurfaceRect& r) noexcept {
    const SurfaceRect inner{r.x + 18, r.y + 12, r.width - 120, r.height - 24};
    // Both limits are exclusive: a glass 160 wide leaves 40 and gives none, 161 leaves 41 and
    // passes.
    if (inner.width <= 40 || inner.height <= 24) return std::nullopt;
    return inner;
}

int ring_alpha(double phase) noexcept {
    return static_cast<int>(100 + 130 * std::abs(2 * phase - 1));
}

double twinkle_amount(double phase, double centre) noexcept {
    double d = std::abs(phase - centre);
    // Phase 0.95 and centre 0.02 lie 0.93 apart, or 0.07 across the wrap, which gives lit 0.3 and
    // a result of 0.09.
    d = std::min(d, 1 - d);
    const double lit = std::max(0.0, 1 - d / 0.1);
    return lit * lit;
}

PopupPoint popup_position(PopupPoint p, int width, int height, const std::optional<PixelRect>& available) noexcept {
    PopupPoint at{p.x + POPUP_POINTER_OFFSET, p.y + POPUP_POINTER_OFFSET};
    if (!available) return at;
    if (at.x + width - 1 > available->last_x()) at.x = p.x - width - POPUP_POINTER_OFFSET;
    if (at.y + height - 1 > available->last_y()) at.y = p.y - height - POPUP_POINTER_OFFSET;
    // Runs after the flips, so a preview that fits on neither side keeps its left and top visible.
    at.x = std::max(at.x, available->x);
    at.y = std::max(at.y, available->y);
    return at;
}

}  // namespace lorvane::advisor
