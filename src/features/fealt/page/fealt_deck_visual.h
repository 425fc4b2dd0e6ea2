#pragma once

// The deck preview of a Fealt player's deck: its card rows, its game deck
// code and its anchor in the card-universe registry. Pure.

#include "base/value.h"

namespace lorvane::fealt {

// {"cards", "deck_code", "class_name", "anchor"} of a deck with a hex
// "own_mask" and a "class_name", or null: without a mask, or when the mask
// does not fit the registry's universe (a type, value, key or range error).
// The deck code is null when it cannot be made (no hero of the class, a
// card without a dbf id); the anchor is null when the registry's
// "deck_anchors" has none for the class and mask.
[[nodiscard]] Value fealt_player_deck_visual(const Value& deck, const Value& registry, const Value& metadata,
                                             const Value& heroes_by_class);

}  // namespace lorvane::fealt
