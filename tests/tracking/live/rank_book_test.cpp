/*
 * Checks how a rank map is reduced to a RankPair and how assign_queue_rank writes that pair into a
 * RankBook. Both tests walk a table of rows and print the row name on failure. The second builds a
 * fresh book for each row, optionally binds queue "q" to game "g", makes one call, and then reads
 * the queue's and the game's entries back separately. Levels of queues and games share the map
 * rank_levels, keyed by token or by game key.
 */
#include "tracking/live/rank_book.h"

#include <gtest/gtest.h>

namespace lorvane::tracking {
namespace {

// The three keys are passed even when an argument is left out, so "legend without position" tests
// an empty position, not a missing key.
Value rank_map(Value rank, Value legend = {}, Value level = {}) {
    return Value::map({{"rank", std::move(rank)}, {"legend_rank", std::move(legend)}, {"rank_level", std::move(level)}});
}

TEST(RankTuple, OnlyLadderRanksAndPositiveLegendPositionsAreValid) {
    struct Case {
        const char* name;
        Value input;
        RankPair expected;
    };
    // An expected {} is the default RankPair, whose rank is "Unknown". A position must be a
    // positive integer: true and 7.0 are refused although they resemble numbers, and the whole
    // rank is lost with them. Under Diamond the position 12 is merely dropped and the rank stays
    // valid.
    const Case cases[] = {
        {"gold", rank_map("Gold", {}, 5), {"Gold", std::nullopt}},
        {"diamond ignores a position", rank_map("Diamond", 12), {"Diamond", std::nullopt}},
        {"legend 7", rank_map("Legend", 7), {"Legend", 7}},
        {"legend 0", rank_map("Legend", 0), {}},
        {"legend true", rank_map("Legend", true), {}},
        {"legend 7.0", rank_map("Legend", 7.0), {}},
        {"legend without position", rank_map("Legend"), {}},
        {"lower-case gold", rank_map("gold"), {}},
        {"unknown", rank_map("Unknown"), {}},
        {"not a map", Value("Gold"), {}},
        {"null", Value(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rank_tuple(c.input), c.expected) << c.name;
    EXPECT_EQ(RankPair{}.rank, "Unknown");
    EXPECT_EQ(UNKNOWN_RANK, "Unknown");
}

TEST(AssignQueueRank, StoresTheQueueRankAndFillsOnlyAnUnrankedBoundGame) {
    struct Case {
        const char* name;
        std::string token;
        Value rank;
        std::optional<RankPair> game_rank;  // the bound game's rank before
        bool answer;
        std::optional<RankPair> queue_after;
        std::optional<std::int64_t> token_level;
        std::optional<RankPair> game_after;
        std::optional<std::int64_t> game_level;
    };
    const RankPair gold{"Gold", std::nullopt};
    const RankPair legend7{"Legend", 7};
    const RankPair silver{"Silver", std::nullopt};
    // The level follows the rank it came with. Gold 5 on an unset game stores 5 under both "q" and
    // "g"; with Silver already there, "g" gets neither Gold nor the 5, so no level ends up beside
    // a foreign rank.
    const Case cases[] = {
        {"empty token", "", rank_map("Gold", {}, 5), std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"legend with 0", "q", rank_map("Legend", 0), std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"legend with true", "q", rank_map("Legend", true), std::nullopt, false, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"legend with 7, unbound", "q", rank_map("Legend", 7), std::nullopt, true, legend7, std::nullopt,
         std::nullopt, std::nullopt},
        {"gold 5 fills an unset game", "q", rank_map("Gold", {}, 5), RankPair{}, true, gold, 5, gold, 5},
        {"game already ranked", "q", rank_map("Gold", {}, 5), silver, true, gold, 5, silver, std::nullopt},
    };
    for (const auto& c : cases) {
        RankBook book;
        // nullopt leaves the queue unbound. RankPair{} binds the game in both directions but
        // writes no capture_ranks entry, so an unranked game is one whose key is absent.
        if (c.game_rank) {
            book.queue_games["q"] = "g";
            book.game_queue_tokens["g"] = "q";
            if (c.game_rank->known()) book.capture_ranks["g"] = *c.game_rank;
        }
        EXPECT_EQ(assign_queue_rank(book, c.token, c.rank), c.answer) << c.name;
        const auto queued = book.queue_ranks.find("q");
        // A missing key is turned into nullopt, so one comparison catches an entry that is absent,
        // unexpected or wrong.
        EXPECT_EQ(queued == book.queue_ranks.end() ? std::nullopt : std::optional(queued->second), c.queue_after)
            << c.name;
        const auto level = book.rank_levels.find("q");
        EXPECT_EQ(level == book.rank_levels.end() ? std::nullopt : std::optional(level->second), c.token_level)
            << c.name;
        const auto game = book.capture_ranks.find("g");
        EXPECT_EQ(game == book.capture_ranks.end() ? std::nullopt : std::optional(game->second), c.game_after)
            << c.name;
        const auto game_level = book.rank_levels.find("g");
        EXPECT_EQ(game_level == book.rank_levels.end() ? std::nullopt : std::optional(game_level->second),
                  c.game_level)
            << c.name;
    }
}

}  // namespace
}  // namespace lorvane::tracking
