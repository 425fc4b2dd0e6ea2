#pragma once

// The voting vocabulary of the engine: the five voting groups into which the
// Global counts are folded, the publication windows, the rank labels of the
// player's own rank, the target group whose health schedule applies to a
// label, and the rank filter that picks the Observer encounters of the
// player's rank. The parts the statistics decoder needs too live in
// publications/ and are re-exported here.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "publications/rank_context.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {

using publications::DISJOINT_RANK_KEYS;
using publications::GLOBAL_RANKS;
using publications::make_rank_context;
using publications::PublicationWindow;
using publications::RANK_KEYS;
using publications::RankContext;
using publications::WINDOWS;

// ValueError: a label that names no voting group.
inline constexpr std::string_view UNKNOWN_TARGET_RANK_GROUP = "Unknown target rank group";

// The citizens of every voting pool.
inline constexpr std::size_t POOL_SIZE = 300;

// The voting groups from the highest down; a group's position is its rank index.
inline constexpr std::array<std::string_view, 5> RANKS{
    "Top 100", "Top 300", "Top 1000", "Diamond + Legend", "Platinum + Gold + Silver + Bronze",
};

// The rank keys of each group in the cumulative layout of the Global counts,
// in RANKS order (RANK_KEYS is their concatenation). Within the Legend ladder
// a key's counts include those of the keys above it.
inline constexpr std::array<std::span<const std::string_view>, 5> GROUP_KEYS{
    std::span<const std::string_view>(RANK_KEYS.data(), 1),
    std::span<const std::string_view>(RANK_KEYS.data() + 1, 1),
    std::span<const std::string_view>(RANK_KEYS.data() + 2, 1),
    std::span<const std::string_view>(RANK_KEYS.data() + 3, 2),
    std::span<const std::string_view>(RANK_KEYS.data() + 5, 4),
};

// The window labels of the recorded-results tables and the Global Stats page.
inline constexpr std::array<std::string_view, 5> GLOBAL_WINDOWS{
    "Today", "Last 3 Days", "Last 7 Days", "Last 30 Days", "Expansion",
};

// The position of a voting group in RANKS, or nothing.
[[nodiscard]] std::optional<std::size_t> rank_index(std::string_view group) noexcept;
// The position (window step) of a window label in WINDOWS, or nothing.
[[nodiscard]] std::optional<std::size_t> window_step(std::string_view label) noexcept;

// The voting group of a label: "All" gives "Top 100", a RANKS label itself,
// "Top 500" gives "Top 1000", "Legend" and "Diamond" give "Diamond + Legend",
// "Platinum", "Gold", "Silver" and "Bronze" the lowest group. Labels are
// case-sensitive; anything else is UNKNOWN_TARGET_RANK_GROUP.
[[nodiscard]] std::string_view target_group(std::string_view label);
// The same rule without the error: nothing for an unknown label.
[[nodiscard]] std::optional<std::string_view> find_target_group(std::string_view label) noexcept;

// The Observer rank keys a filter admits: none (every rank), a set of keys
// (by membership; an empty set admits every rank too) or one key.
using ObserverRankKeys = std::set<std::string, std::less<>>;
using ObserverRankFilter = std::variant<std::monostate, ObserverRankKeys, std::string>;

// The filter of the context's first bucket: none for "All", the Legend
// intervals of "Top 100", "Top 300" and "Top 1000", else the bucket's key
// ("legend", "diamond", ..., "bronze").
[[nodiscard]] ObserverRankFilter observer_rank(const RankContext& context);

// Whether an Observer row of that rank key passes the filter. A single key
// admits itself, and "legend" also every key that begins with "legend_".
[[nodiscard]] bool rank_matches(std::string_view observed, const ObserverRankFilter& filter) noexcept;

}  // namespace lorvane::engine
