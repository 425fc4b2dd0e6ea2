#pragma once

// The rank bookkeeping of live capture: which rank each running game and each
// queue was given, and the rank level, region and verification of each. The
// window's capture control and its rank reactions share one RankBook on the
// GUI thread; each capture step gets frozen copies of its maps (see
// CaptureReadContext), so no worker ever sees them change.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::tracking {

inline constexpr std::string_view UNKNOWN_RANK = "Unknown";

// A rank and, only for "Legend", its Legend position.
struct RankPair {
    std::string rank{UNKNOWN_RANK};
    std::optional<std::int64_t> legend_rank;

    [[nodiscard]] bool known() const noexcept { return rank != UNKNOWN_RANK; }
    friend bool operator==(const RankPair&, const RankPair&) = default;
};

using RankPairMap = std::map<std::string, RankPair, std::less<>>;
using RankLevelMap = std::map<std::string, std::int64_t, std::less<>>;
using TextMap = std::map<std::string, std::string, std::less<>>;

struct RankBook {
    RankPairMap capture_ranks;        // game key -> rank given to the game
    RankLevelMap rank_levels;         // game key or queue token -> rank level
    TextMap capture_regions;          // game key -> region
    RankPairMap queue_ranks;          // queue token -> rank read while queuing
    TextMap queue_games;              // queue token -> game key
    TextMap game_queue_tokens;        // game key -> queue token
    std::set<std::string, std::less<>> verified_rank_games;  // game keys whose rank was verified
    std::int64_t rank_epoch = 0;      // raised whenever rank reads in flight must be dropped
};

// The validated pair of a rank map (or of anything else): its "rank" text and,
// only for "Legend", its "legend_rank". Valid are "Bronze", "Silver", "Gold",
// "Platinum" and "Diamond", and "Legend" with a whole-number position above 0
// (a boolean is no number); anything else is ("Unknown", none).
[[nodiscard]] RankPair rank_tuple(const Value& rank);

// The whole-number "rank_level" of a rank map, or none (a boolean is none).
[[nodiscard]] std::optional<std::int64_t> rank_level_of(const Value& rank);

// Gives a queue the rank read while it ran. False for an empty token or an
// "Unknown" pair; otherwise stores the pair and the map's "rank_level" for
// the token and, when the token is already bound to a game whose rank is
// still "Unknown" (or unset), gives that game the same pair and level.
bool assign_queue_rank(RankBook& book, std::string_view queue_token, const Value& rank);

}  // namespace lorvane::tracking
