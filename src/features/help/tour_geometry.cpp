/*
 * Computes the tour's rectangles from plain numbers, without state. The result of spotlight is
 * what card_position places the card around, and card_width bounds the card's width beforehand.
 * Both placement steps rely on intersected, one to trim the target and the other to measure how
 * much of it a card would hide.
 */
#include "features/help/tour_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lorvane::help::tour {

RectF intersected(const RectF& a, const RectF& b) noexcept {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.right(), b.right());
    const double bottom = std::min(a.bottom(), b.bottom());
    // Rectangles that only touch count as apart, so a returned overlap never has a negative side.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

RectF spotlight(const RectF& target, const SizeF& overlay) noexcept {
    const RectF grown{target.x - SPOTLIGHT_GROWTH, target.y - SPOTLIGHT_GROWTH, target.width + 2 * SPOTLIGHT_GROWTH,
                      target.height + 2 * SPOTLIGHT_GROWTH};
    const RectF inner{SPOTLIGHT_MARGIN, SPOTLIGHT_MARGIN, overlay.width - 2 * SPOTLIGHT_MARGIN,
                      overlay.height - 2 * SPOTLIGHT_MARGIN};
    const RectF spot = intersected(grown, inner);
    if (spot.empty()) return {overlay.width / 2, overlay.height / 2, 1, 1};
    return spot;
}

int card_width(double overlay_width) noexcept {
    // An overlay 300 wide gives 268. One 200 wide gives the minimum of 220, so the card can be
    // wider than the overlay.
    const double wanted = std::max<double>(CARD_MIN_WIDTH, overlay_width - 2 * CARD_MARGIN);
    return static_cast<int>(std::min<double>(CARD_MAX_WIDTH, wanted));
}

CardPoint card_position(const RectF& spot, const SizeF& card, const SizeF& overlay) noexcept {
    const double w = card.width;
    const double h = card.height;
    const auto [centre_x, centre_y] = spot.centre();
    const std::array<std::array<double, 2>, 4> candidates{{
        {spot.right() + CARD_GAP, centre_y - h / 2},
        {spot.x - w - CARD_GAP, centre_y - h / 2},
        {centre_x - w / 2, spot.bottom() + CARD_GAP},
        {centre_x - w / 2, spot.y - h - CARD_GAP},
    }};
    double best_area = 0;
    RectF best{};
    bool chosen = false;
    for (const auto& [x, y] : candidates) {
        // The outer max has the last word, so a card too large for the overlay starts at the
        // margin. std::clamp would not do, as its lower bound may then exceed the upper one.
        const double cx = std::max(CARD_MARGIN, std::min(x, overlay.width - w - CARD_MARGIN));
        const double cy = std::max(CARD_MARGIN, std::min(y, overlay.height - h - CARD_MARGIN));
        const RectF placed{cx, cy, w, h};
        const RectF overlap = intersected(placed, spot);
        const double area = overlap.empty() ? 0 : overlap.width * overlap.height;
        // The first candidate is taken whatever its area, and the strict comparison then keeps the
        // earlier one on ties.
        if (!chosen || area < best_area) {
            chosen = true;
            best_area = area;
            best = placed;
        }
    }
    return {static_cast<int>(std::nearbyint(best.x)), static_cast<int>(std::nearbyint(best.y))};
}

}  // namespace lorvane::help::tour
