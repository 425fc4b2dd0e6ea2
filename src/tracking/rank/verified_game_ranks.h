#pragma once

// Durable rank evidence in the account store: the first verified Standard
// rank of each game under "verified_game_ranks" (at most 128 games, the most
// recently added last) and the stored form of the last Standard rank. Bad
// stored data never raises here: an invalid entry counts as missing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "tracking/rank/rank_state.h"

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::tracking {

inline constexpr std::string_view VERIFIED_GAME_RANKS = "verified_game_ranks";
inline constexpr std::string_view LAST_STANDARD_RANK = "last_standard_rank";
inline constexpr std::size_t MAX_VERIFIED_GAME_RANKS = 128;

// The entry's rank, legend_rank, rank_level and normalised region when it is
// a valid rank of a known region; nothing otherwise.
[[nodiscard]] std::optional<Value> validated_game_rank(const Value& entry);

// Writes the observation as the game's verified rank inside the manager's
// write scope. False, with nothing written, for an empty key, an invalid
// observation or a game that already has a valid entry (the first wins).
bool save_game_rank(store::PersistentDataManager& store, std::string_view game_key, const Value& observation,
                    double now);

// The game's valid entry, or nothing.
[[nodiscard]] std::optional<Value> game_rank(const store::PersistentDataManager& store, std::string_view game_key);

// The row with its missing rank filled from the game's verified entry when
// the row's region is unknown or the entry's; a known rank is never replaced.
[[nodiscard]] Value restore_game_rank(const store::PersistentDataManager& store, const Value& row);

// {"rank", "rank_level", "legend_rank", "label", "region", "captured_at"}.
[[nodiscard]] Value last_standard_rank(const CurrentRankSnapshot& snapshot, std::string_view active_region);

}  // namespace lorvane::tracking
