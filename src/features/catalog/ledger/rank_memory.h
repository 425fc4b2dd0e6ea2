#pragma once

// The rank selector of the Global Stats page lists the Global minimum ranks
// for the Global source and the recorded player ranks for a player; each
// list remembers its own last choice across switches.

#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/recorded_results.h"

namespace lorvane::catalog {

inline constexpr std::string_view GLOBAL_RANK_ACCESSIBLE_NAME = "Minimum rank for Global Stats";
inline constexpr std::string_view PLAYER_RANK_ACCESSIBLE_NAME = "Recorded player rank";

struct RankMemory {
    std::string global_rank = "diamond_legend_1001_plus";
    std::string player_rank = "all";
    // Whether the selector currently lists the Global ranks.
    bool lists_global = true;
};

struct RankList {
    std::span<const engine::recorded::Choice> choices;
    // The key to select: the remembered one of the list, else its first.
    std::string selected;
    std::string accessible_name;
};

// Stores `current_key` as the remembered rank of the list the selector held,
// then switches to the Global or the player list.
[[nodiscard]] RankList switch_mode(RankMemory& memory, std::string_view current_key, bool global);

// A rank the user chose becomes the remembered rank of the current list.
void remember(RankMemory& memory, std::string_view key);

// The caption of a key of the list, "" when the list has no such key.
[[nodiscard]] std::string rank_caption(std::span<const engine::recorded::Choice> choices, std::string_view key);

}  // namespace lorvane::catalog
