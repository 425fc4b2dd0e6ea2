/*
 * Checks ranks that arrive as loose maps and records them for a queue and, through the queue, for
 * its game. assign_queue_rank reduces the map to a pair with rank_tuple, writes pair and level
 * under the token, and then follows queue_games to a game without a known rank. Pair and level are
 * written together so that both maps describe the same reading.
 */
#include "tracking/live/rank_book.h"

#include <algorithm>

#include "tracking/rank/rank_payload.h"

namespace lorvane::tracking {

namespace {

// Without a level the old entry is erased; otherwise a Legend rank that carries none would keep
// the level of the Diamond rank before it.
void set_level(RankLevelMap& levels, std::string_view key, std::optional<std::int64_t> level) {
    if (level) {
        levels.insert_or_assign(std::string(key), *level);
    } else if (const auto found = levels.find(key); found != levels.end()) {
        levels.erase(found);
    }
}

}  // namespace

RankPair rank_tuple(const Value& rank) {
    if (!rank.is_map()) return {};
    const Value* name = rank.find("rank");
    if (name == nullptr || !name->is_string()) return {};
    const std::string& text = name->as_string();
    if (text == LEGEND_RANK_NAME) {
        const Value* position = rank.find("legend_rank");
        if (position == nullptr || !position->is_int() || position->as_int() <= 0) return {};
        return {text, position->as_int()};
    }
    const bool ladder = std::find(RANK_NAMES.begin(), RANK_NAMES.end(), text) != RANK_NAMES.end();
    if (!ladder) return {};
    return {text, std::nullopt};
}

std::optional<std::int64_t> rank_level_of(const Value& rank) {
    if (!rank.is_map()) return std::nullopt;
    const Value* level = rank.find("rank_level");
    if (level == nullptr || !level->is_int()) return std::nullopt;
    return level->as_int();
}

bool assign_queue_rank(RankBook& book, std::string_view queue_token, const Value& rank) {
    if (queue_token.empty()) return false;
    RankPair pair = rank_tuple(rank);
    // Checked before the first write, so a refused map leaves the book as it was.
    if (!pair.known()) return false;
    const auto level = rank_level_of(rank);
    book.queue_ranks.insert_or_assign(std::string(queue_token), pair);
    set_level(book.rank_levels, queue_token, level);
    const auto bound = book.queue_games.find(queue_token);
    if (bound == book.queue_games.end() || bound->second.empty()) return true;
    const std::string& game = bound->second;
    const auto given = book.capture_ranks.find(game);
    // The queue's own rank is stored by now, hence true, but a rank the game already has is not
    // overwritten.
    if (given != book.capture_ranks.end() && given->second.known()) return true;
    book.capture_ranks.insert_or_assign(game, pair);
    set_level(book.rank_levels, game, level);
    return true;
}

}  // namespace lorvane::tracking
