/*
 * Keeps one remembered rank key per list in a RankMemory that the caller owns. switch_mode saves
 * the key of the list being left through remember, flips lists_global and returns the new list
 * with a selection it really contains. remember writes to the list that lists_global names, so the
 * flag has to match what the selector shows.
 */
#include "features/catalog/ledger/rank_memory.h"

#include <algorithm>

namespace lorvane::catalog {

namespace {

bool rank_listed(std::span<const engine::recorded::Choice> choices, std::string_view key) {
    return std::any_of(choices.begin(), choices.end(),
                       [&](const engine::recorded::Choice& choice) { return choice.key == key; });
}

}  // namespace

RankList switch_mode(RankMemory& memory, std::string_view current_key, bool global) {
    // Runs before lists_global changes; otherwise the old list's key would overwrite the memory of
    // the other list.
    remember(memory, current_key);
    memory.lists_global = global;
    RankList list;
    if (global) {
        list.choices = engine::recorded::GLOBAL_RANKS;
        list.accessible_name = GLOBAL_RANK_ACCESSIBLE_NAME;
    } else {
        list.choices = engine::recorded::PLAYER_RANKS;
        list.accessible_name = PLAYER_RANK_ACCESSIBLE_NAME;
    }
    const std::string& wanted = global ? memory.global_rank : memory.player_rank;
    // A remembered key the list lacks stays in memory and only the selection falls back. front()
    // requires both lists to be non-empty.
    list.selected = rank_listed(list.choices, wanted) ? wanted : std::string(list.choices.front().key);
    return list;
}

void remember(RankMemory& memory, std::string_view key) {
    if (key.empty()) return;
    (memory.lists_global ? memory.global_rank : memory.player_rank) = std::string(key);
}

std::string rank_caption(std::span<const engine::recorded::Choice> choices, std::string_view key) {
    for (const engine::recorded::Choice& choice : choices) {
        if (choice.key == key) return std::string(choice.caption);
    }
    return {};
}

}  // namespace lorvane::catalog
