#pragma once

// A deck's class from its cards: one rule over card rows (the deck-code
// encoder, views that colour a deck) and one over card ids with card metadata
// and a hero fallback (decoding deck codes for the local catalog).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/timeline.h"

namespace lorvane::cards {

// The 11 class keys in table order; "NEUTRAL" is no class.
using contract::CLASS_NAMES;
inline const std::set<std::string, std::less<>> CLASSES(CLASS_NAMES.begin(), CLASS_NAMES.end());

inline constexpr std::string_view UNKNOWN_CLASS = "Unknown";
// An id without a metadata record, followed by the id.
inline constexpr std::string_view NO_CARD_METADATA = "No card metadata for card ";

// The one class that every class card of the deck-building rows allows, or
// nothing when the deck has no class card or the class cards agree on no
// single class. A row's classes are its "classes" entries as they are, or
// when that is empty its "card_class" in upper case; "NEUTRAL" and anything
// that is not a class key are dropped, and a row left without classes does
// not count.
[[nodiscard]] std::optional<std::string> infer_deck_class(const Value& rows);

// Maps a card id to the canonical id of the active universe; throws for an id
// it cannot resolve.
using CanonicalCardId = std::function<std::string(std::string_view)>;

// The one class left after intersecting the classes of every non-neutral card,
// else "Unknown". Each id is resolved with `canonical` (its errors pass
// through) and looked up in `metadata` (card id → record with "classes" or
// "cardClass"); a missing record is a MissingKeyError NO_CARD_METADATA + id.
[[nodiscard]] std::string infer_catalog_class(std::span<const std::string> card_ids, const Value& metadata,
                                              const CanonicalCardId& canonical);

using CatalogClassInference = std::function<std::string(std::span<const std::string>)>;

// `infer` of the ids (a MissingKeyError or ValueError counts as "Unknown");
// when that is "Unknown", the class in `hero_classes` (hero dbf id in decimal
// → class key) of the hero; else "Unknown".
[[nodiscard]] std::string resolve_catalog_class(std::span<const std::string> card_ids, std::int64_t hero_dbf,
                                                const CatalogClassInference& infer, const Value& hero_classes);

}  // namespace lorvane::cards
