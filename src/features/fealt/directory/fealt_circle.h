#pragma once

// Projections of the own account's entry in the Fealt directory: the entry
// itself, its locally observed Standard rank and its most played decks. The
// observed rank is for display only and never becomes evidence. None fails
// on content.

#include <optional>
#include <string_view>

#include "base/value.h"

namespace lorvane::fealt {

// Appends the own entry (dropping any other entry with the user's id) unless
// an entry with the user's id and the own flag exists already.
[[nodiscard]] Value with_current_player(const Value& entries, const Value& user);

// Copies the observation ("last_standard_rank": rank, rank_level,
// legend_rank, region, captured_at) into the own entry when it is of the
// active region (or the active region is unknown), captured this season up
// to `now` (default: the wall clock), and a valid Legend position or league
// level 1 to 10.
[[nodiscard]] Value with_self_rank(const Value& entries, const Value& observation, std::string_view user_id,
                                   std::string_view active_region, std::optional<double> now = std::nullopt);

// The own account's three most played identified archetypes of the card
// universe among the personal records.
[[nodiscard]] Value self_deck_summaries(const Value& records, const Value& universe_id,
                                        const Value& timeline = Value(), std::optional<double> now = std::nullopt);

// The own entry gets the summaries as "archetypes" and deck_display_source
// "local-history".
[[nodiscard]] Value with_self_decks(const Value& entries, const Value& summaries, std::string_view user_id);

}  // namespace lorvane::fealt
