#pragma once

// Carries a queued match over to a new card universe that extends its own by
// appending cards. Pure: returns a new record and never writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::string_view MISSING_STALE_WIDTH = "Missing card-universe width for stale queued match";
inline constexpr std::string_view INCOMPATIBLE_UNIVERSE =
    "Queued match belongs to an incompatible card universe (new-year reset); keep it local instead of rewriting it";
inline constexpr std::string_view NARROWER_UNIVERSE = "New card universe is narrower than the queued match universe";
inline constexpr std::string_view MASK_NOT_REPRESENTABLE = "Queued mask cannot be represented in the new card universe";

// The card ids of the registry's universe table in row order; empty without a
// "card_id" column or when any row lacks that cell.
[[nodiscard]] std::vector<std::string> universe_ids(const Value& registry);

// The hex mask decoded at the source width and written at the target width.
[[nodiscard]] std::string widen_hex_mask(std::string_view mask, std::int64_t source_bits, std::int64_t target_bits);

// The record in the registry's universe: same mapping and width, or an old
// card list that is an exact prefix of the new one. ValueError with the texts
// above (or the copy-mask codec's) otherwise.
[[nodiscard]] Value migrate_record(const Value& record, const Value& registry);

}  // namespace lorvane::store
