#pragma once

// Deck affinities: a display allocation that gives each of an archetype's
// published lists at most one opponent class (shown as that class's
// constellation) and each class to at most one list, by how well the list's
// own Global votes fare against the class; and the same badges projected onto
// the player's own lists by exact identity. Affinities never change a ranking.

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::engine {

class VotingPool;

// The classes that can be allocated, in order.
inline constexpr std::array<std::string_view, 11> AFFINITY_CLASSES{
    "WARRIOR", "PALADIN", "HUNTER",      "ROGUE",       "PRIEST", "SHAMAN",
    "MAGE",    "WARLOCK", "DEMONHUNTER", "DEATHKNIGHT", "DRUID",
};

// The constellation of each class; MONK is never allocated.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> AFFINITY_NAMES{{
    {"WARRIOR", "Sword constellation"},
    {"PALADIN", "Hammer constellation"},
    {"HUNTER", "Bow constellation"},
    {"ROGUE", "Daggers constellation"},
    {"PRIEST", "Hand constellation"},
    {"SHAMAN", "Mask constellation"},
    {"MAGE", "Prism constellation"},
    {"WARLOCK", "Skull constellation"},
    {"DEMONHUNTER", "Crescents constellation"},
    {"DEATHKNIGHT", "Axe constellation"},
    {"DRUID", "Antlers constellation"},
    {"MONK", "Lotus constellation"},
}};

// At most this many lists of one archetype compete, in catalog order.
inline constexpr std::size_t AFFINITY_LISTS_PER_ARCHETYPE = 20;

// Archetype name → list label → class key.
using AffinityAllocation = std::map<std::string, std::map<std::string, std::string>>;

// The snapshot whose publication the affinities vote on: {"publication_id":
// the snapshot's and ":affinities", "voting": the payload with one synthetic
// archetype index per affinity class (after the largest published index, in
// class order) named by its class key, and every block's rows of
// [pilot, opponent, wins, losses] ("a" in both perspectives, "d" as
// published; a repeated pair keeps its last row) summed per (pilot, class)
// of the opponent's name; opponents without a class are dropped}.
[[nodiscard]] Value affinity_snapshot(const Value& snapshot);

// 0.5 + (w - 0.5) x health, w being the exact sum of count x opinion over the
// pool's ranked groups divided by its filled count; nothing when the pool's
// health is not above 0.
[[nodiscard]] std::optional<double> affinity_score(const VotingPool& pool);

// The Global allocation of a statistics snapshot's published lists, by the
// lists' Global votes ("Top 100", Global only) against each class in order
// of the classes' recorded popularity. Empty unless the payload is "five-v1".
[[nodiscard]] AffinityAllocation published_affinities(const Value& snapshot, std::chrono::sys_days today);
// With today's local date.
[[nodiscard]] AffinityAllocation published_affinities(const Value& snapshot);

// The allocation of the player's own lists ("<deck> · #<n>" as the player's
// list results label them): a list of the publication's universe whose
// identity carries a Global badge gets that class.
[[nodiscard]] AffinityAllocation player_deck_affinities(const Value& snapshot, std::span<const Value> records,
                                                        const AffinityAllocation& allocation);

}  // namespace lorvane::engine
