/*
 * Lays out a deck's cards as circles in rows and decides which badge each one shows.
 * deck_strip_rows picks the row count, deck_strip_geometry turns it into rectangles, and the hit
 * test and badge rules work from those. Where circles overlap, both treat the later card as lying
 * on top.
 */
#include "features/shell/deck_strip_layout.h"

#include <algorithm>
#include <cmath>

namespace lorvane::shell {

std::string normalized_layout_mode(std::string_view text) {
    if (text == DECK_LAYOUT_ONE_ROW || text == DECK_LAYOUT_TWO_ROWS) return std::string(text);
    // Unknown text falls back to the automatic mode, so callers need not check it first.
    return std::string(DECK_LAYOUT_AUTO);
}

bool deck_strip_dense(std::size_t cards, double width) {
    if (cards <= 1) return false;
    // 20 cards at width 460 leave 412 / 19 = 21.7 each and are dense; at 480 they get 22.7 and are
    // not.
    return (width - 48) / static_cast<double>(cards - 1) < 22;
}

int deck_strip_rows(std::size_t cards, double width, std::string_view mode) {
    if (cards <= 1) return 1;
    const std::string normal = normalized_layout_mode(mode);
    if (normal == DECK_LAYOUT_TWO_ROWS) return 2;
    if (normal == DECK_LAYOUT_AUTO && deck_strip_dense(cards, width)) return 2;
    return 1;
}

DeckStripGeometry deck_strip_geometry(std::size_t cards, int rows, double width, double height) {
    DeckStripGeometry geometry;
    const std::size_t row_count = rows > 1 ? static_cast<std::size_t>(rows) : 1;
    // Rounds up, so 15 cards in two rows split into 8 and 7. An empty deck still gets 1, which
    // keeps the divisor below from being zero.
    geometry.per_row = std::max<std::size_t>(1, (cards + row_count - 1) / row_count);
    geometry.diameter = width < 180 ? 24 : 40;
    const double d = geometry.diameter;
    if (geometry.per_row > 1) {
        const double room = std::max(1.0, width - d - 8);
        // The step is capped at the diameter plus 5 and falls below the diameter when space is
        // short, making cards overlap. At width 460, 10 cards get 45 and 20 cards get 21.7.
        geometry.step = std::min(d + 5, std::max(1.0, room / static_cast<double>(geometry.per_row - 1)));
    }
    geometry.top = rows > 1 ? 4 : std::max(1.0, (height - d) / 2);
    geometry.cards.reserve(cards);
    for (std::size_t i = 0; i < cards; ++i) {
        const auto row = static_cast<double>(i / geometry.per_row);
        const auto column = static_cast<double>(i % geometry.per_row);
        geometry.cards.push_back(
            {DECK_STRIP_LEFT + column * geometry.step, geometry.top + row * DECK_STRIP_ROW_PITCH, d, d});
    }
    return geometry;
}

int deck_strip_hit(const std::vector<RectF>& cards, PointF point) {
    // Runs backwards so the topmost card wins; the decrement sits in the test because an unsigned
    // index cannot go below zero.
    for (std::size_t i = cards.size(); i-- > 0;) {
        const RectF& rect = cards[i];
        const PointF centre = rect.centre();
        const double dx = point.x - centre.x;
        const double dy = point.y - centre.y;
        // Tests the circle, not its box: 15 across and 15 down from the centre is 21.2 away and
        // misses a card 40 wide.
        if (std::hypot(dx, dy) <= rect.width / 2) return static_cast<int>(i);
    }
    return -1;
}

bool deck_badges_on_top(const DeckStripGeometry& geometry) {
    return geometry.per_row <= 1 || geometry.step >= DECK_BADGE_WIDTH * geometry.diameter;
}

bool deck_badge_shown(const DeckStripGeometry& geometry, std::size_t index) {
    if (deck_badges_on_top(geometry)) return true;
    // When badges do not fit in the visible step, only cards that no later one covers keep theirs:
    // with 15 cards, 8 per row, indexes 7 and 14.
    return index + 1 == geometry.cards.size() || index % geometry.per_row + 1 == geometry.per_row;
}

Rect portrait_crop(int width, int height) {
    // A 310x415 image gives a crop of 179x124 at 65, 49.
    const int crop_width = std::max(1, static_cast<int>(std::floor(0.58 * width)));
    const int crop_height = std::max(1, static_cast<int>(std::floor(0.3 * height)));
    const int left = std::max(0, static_cast<int>(std::floor((width - crop_width) / 2.0)));
    const int top = std::max(0, static_cast<int>(std::floor(0.12 * height)));
    return {left, top, std::min(crop_width, width - left), std::min(crop_height, height - top)};
}

bool deck_card_missing(const std::optional<cards::DeckCollectionCard>& state) {
    // An unset count is taken as nothing missing.
    return state.has_value() && state->missing.value_or(0) > 0;
}

std::optional<std::string> deck_badge_text(const std::optional<cards::DeckCollectionCard>& state,
                                           std::int64_t copies) {
    if (deck_card_missing(state)) {
        // The shortage text takes precedence over the copy count: 1 owned of 3 required reads
        // "1/3" even with 3 copies in the deck.
        const std::int64_t owned = std::min(state->owned.value_or(0), state->required);
        std::string text = std::to_string(owned);
        text.append("/").append(std::to_string(state->required));
        return text;
    }
    if (copies > 1) {
        std::string text = "x";
        text.append(std::to_string(copies));
        return text;
    }
    return std::nullopt;
}

double grey_opacity(const cards::DeckCollectionCard& state) {
    // An unset owned count is treated like zero and gets the fainter value.
    return state.owned.value_or(0) == 0 ? 0.42 : 0.65;
}

}  // namespace lorvane::shell
