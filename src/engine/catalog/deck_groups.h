#pragma once

// The Global deck groups: every published exact list with recorded games
// under a minimum rank and window, grouped by archetype, each list with its
// recorded results and up to three best-against badges, and the lists per
// archetype that earn the strongest badges.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::engine {

// The section and default filters of the Global decks page.
inline constexpr std::string_view DECK_GROUPS_SECTION = "catalog-votes";
inline constexpr std::string_view DECK_GROUPS_DEFAULT_RANK = "diamond_legend_1001_plus";
inline constexpr std::string_view DECK_GROUPS_DEFAULT_WINDOW = "3d";
// The source of every badge of a deck group.
inline constexpr std::string_view GLOBAL_RECORDED_SOURCE = "GLOBAL_RECORDED";
// At most this many lists of a group are its best.
inline constexpr std::size_t DECK_GROUP_BEST = 3;

// The groups of the snapshot's "voting" payload, a frozen list of maps
// {"key" (class key, status, archetype id), "name", "class_name", "leader",
// "choices", "best", "games"}; a choice is a tuple (data, visual): data
// {"deck", "archetype", "deck_identity", "class_name", "wins", "losses",
// "games", "winrate", "matchups", "own_mask", "display_name",
// "best_against"}, visual {"cards", "deck_code", "anchor"}.
//
// Empty for a rank key outside the recorded ranks, a payload that is not
// "five-v1", a universe other than the registry's, or a window lacking any
// cohort from the rank upward.
[[nodiscard]] Value global_deck_groups(const Value& snapshot, const Value& registry, const Value& metadata,
                                       const std::map<std::string, std::int64_t>& heroes_by_class,
                                       std::string_view rank_key, std::string_view window_key);

// The deck record of one choice's data: {"name", "class_name", "games",
// "wins", "losses", "winrate", "matchups" ({"name", "class_name", "wins",
// "losses"} with the opponent's class by its label)}.
[[nodiscard]] Value global_deck_record(const Value& choice_data);

}  // namespace lorvane::engine
