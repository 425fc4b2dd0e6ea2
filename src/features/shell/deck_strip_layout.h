#pragma once

// The arithmetic of the deck card strip, in design pixels: the layout mode,
// one or two rows, the card circles, the hit test, the portrait crop of a
// card's art, the count badge and the opacity of a card the player lacks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "cards/decks/deck_collection.h"
#include "features/shell/canvas_geometry.h"
#include "features/shell/catalog_geometry.h"

namespace lorvane::shell {

inline constexpr std::string_view DECK_LAYOUT_AUTO = "Auto";
inline constexpr std::string_view DECK_LAYOUT_ONE_ROW = "1 row";
inline constexpr std::string_view DECK_LAYOUT_TWO_ROWS = "2 rows";

inline constexpr double DECK_STRIP_LEFT = 4;
inline constexpr double DECK_STRIP_ROW_PITCH = 44;
inline constexpr int DECK_STRIP_ONE_ROW_HEIGHT = 48;
inline constexpr int DECK_STRIP_TWO_ROWS_HEIGHT = 92;
inline constexpr int DECK_STRIP_HINT_WIDTH = 420;
// A count badge's width, as a share of its card's circle.
inline constexpr double DECK_BADGE_WIDTH = 0.42;

using PointF = geometry::PointF;

// "Auto", "1 row" or "2 rows"; anything else is "Auto".
[[nodiscard]] std::string normalized_layout_mode(std::string_view text);

// True when more than one card leaves less than 22 pixels per step.
[[nodiscard]] bool deck_strip_dense(std::size_t cards, double width);

// 2 for more than one card in "2 rows", or in "Auto" when dense; else 1.
[[nodiscard]] int deck_strip_rows(std::size_t cards, double width, std::string_view mode);

struct DeckStripGeometry {
    std::size_t per_row = 1;
    double diameter = 40;
    double step = 0;
    double top = 4;
    std::vector<RectF> cards;
};

// The circles' rectangles of `cards` cards in `rows` rows of a strip of the
// given size, in list order.
[[nodiscard]] DeckStripGeometry deck_strip_geometry(std::size_t cards, int rows, double width, double height);

// The index of the card whose circle holds the point (later cards first,
// the rim included), or -1.
[[nodiscard]] int deck_strip_hit(const std::vector<RectF>& cards, PointF point);

// Whether the count badges can be read side by side: the step between
// circles is at least a badge's width (0.42 of the diameter), so that no two
// neighbours' badges overlap. Badges go on after every circle, so that the
// next circle does not cover them.
[[nodiscard]] bool deck_badges_on_top(const DeckStripGeometry& geometry);
// Whether card `index` shows its badge (when it has one): every card where
// badges can be read side by side; in a denser row only its last card, whose
// circle nothing covers (the hovered card always shows its own).
[[nodiscard]] bool deck_badge_shown(const DeckStripGeometry& geometry, std::size_t index);

// The part of a w x h art image that becomes the round portrait.
[[nodiscard]] Rect portrait_crop(int width, int height);

// True when the state counts missing copies.
[[nodiscard]] bool deck_card_missing(const std::optional<cards::DeckCollectionCard>& state);

// The badge of a card: "owned/required" for a missing card (owned capped at
// required), "x<copies>" for more than one copy, else none.
[[nodiscard]] std::optional<std::string> deck_badge_text(const std::optional<cards::DeckCollectionCard>& state,
                                                         std::int64_t copies);

// The opacity of a missing card's grey portrait: 0.42 when none is owned,
// else 0.65.
[[nodiscard]] double grey_opacity(const cards::DeckCollectionCard& state);

}  // namespace lorvane::shell
