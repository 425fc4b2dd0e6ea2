#pragma once

// Pure readers of a live-game snapshot for the deck panels: the snapshot
// without cards that are not real cards, the local player's cards still in
// the deck, and the chance to draw a card.
//
// `metadata` is the deck view's card map: card id to a record with "type",
// "dbfId" (a whole number or its digits as text) and "art_id" (the card whose
// art and identity stand for this one). A missing record or field reads as
// absent.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

// The snapshot without the cards, observed rows and opponent evidence whose
// type is known and not playable: a card by its own type, an observed row by
// the type of the snapshot card with its entity id, each else by the
// metadata's type; opponent evidence by the metadata alone. The same pointer
// when nothing is removed.
[[nodiscard]] std::shared_ptr<const OverlaySnapshot> filter_card_snapshot(
    const std::shared_ptr<const OverlaySnapshot>& snapshot, const Value& metadata);

// Display id to the number of copies of the local player's cards still in the
// deck, in the order first counted. From the snapshot's deck code when it
// decodes (own cards that left the deck take their copy off, cards that came
// in add one; unrevealed ones under UNKNOWN_CARD_ID), else, or when that count
// disagrees with a complete set of starting cards, the own cards in the deck.
[[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> remaining_cards(const OverlaySnapshot& snapshot,
                                                                               const Value& metadata);

// The chance to draw at least one of `copies` cards in `draws` draws from
// `deck_size` cards without replacement; 0 when any argument is below 1.
[[nodiscard]] double draw_probability(std::int64_t copies, std::int64_t deck_size, std::int64_t draws = 1) noexcept;

}  // namespace lorvane::capture
