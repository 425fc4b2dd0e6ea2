#pragma once

// What the main window decides about its Cards page without Qt: the card
// metadata of ownership views, the dust cabinet's deck name and deck cards,
// and whether a cached card universe may retry failed captures.

#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::collection {

inline constexpr std::string_view DUST_DEFAULT_DECK_NAME = "Your deck";

// The catalog's advisor view when the window has a catalog (a non-null
// pointer); otherwise the union of the resolver's metadata, the page's
// application layer and its fetched display map, the later source winning
// for the same card id. Sources that are no maps count as empty.
[[nodiscard]] Value owned_card_metadata(const Value* catalog_advisor, const Value& resolver_metadata,
                                        const Value& bundled, const Value& fetched);

// The recommendation's "deck" when it is non-empty text, else "Your deck".
[[nodiscard]] std::string dust_deck_name(const Value& recommendation);

// The card records (maps) under the deck visual's "cards", or null when it
// has no list there.
[[nodiscard]] Value deck_cards(const Value& deck_visual);

// True only when the registry's "validated" is true.
[[nodiscard]] bool should_retry_capture(const Value& registry);

}  // namespace lorvane::collection
