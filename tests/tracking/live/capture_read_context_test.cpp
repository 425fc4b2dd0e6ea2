/*
 * Checks which rank, level and region a game is given when it starts and when it ends. Contexts
 * are built around a fixed clock value, so the age of the last successful rank request is exact to
 * the second. A game's start is looked up by its queue, and its end by the game itself with the
 * started context as the fallback. The last test checks that a context keeps its own maps and that
 * copies of it share them.
 */
#include "tracking/live/capture_read_context.h"

#include <gtest/gtest.h>

namespace lorvane::tracking {
namespace {

using capture::CaptureContext;

constexpr double NOW = 10'000;
const RankPair GOLD{"Gold", std::nullopt};
const RankPair LEGEND_12{"Legend", 12};

// The game "g-ranked" has its own rank, level and region in every context made here. The queue "q"
// is known only when queue_rank is set; otherwise just the recent rank, Legend 12 with level 1, is
// left to fall back on.
CaptureReadContext context(double last_success_at, bool queue_rank) {
    RankPairMap queue_ranks;
    RankLevelMap levels{{"g-ranked", 3}};
    if (queue_rank) {
        queue_ranks["q"] = GOLD;
        levels["q"] = 5;
    }
    return CaptureReadContext::create({{"g-ranked", {"Diamond", std::nullopt}}}, std::move(levels),
                                      {{"g-ranked", "US"}}, std::move(queue_ranks), LEGEND_12, 1, last_success_at,
                                      "EU", [] { return NOW; });
}

TEST(CaptureReadContext, StartedTakesTheQueueRankElseOnlyAFreshRecentRank) {
    struct Case {
        const char* name;
        bool queue_rank;
        double last_success_at;
        CaptureContext expected;
    };
    // The age limit is inclusive: 60 seconds still counts and 61 does not. A success one second
    // after the request has an age of -1 and is refused too, not taken as very fresh.
    const Case cases[] = {
        {"queue rank", true, NOW - 5, {"Gold", std::nullopt, 5, "EU"}},
        {"recent 45 s", false, NOW - 45, {"Legend", 12, 1, "EU"}},
        {"recent 60 s", false, NOW - 60, {"Legend", 12, 1, "EU"}},
        {"61 s is too old", false, NOW - 61, {"Unknown", std::nullopt, std::nullopt, "EU"}},
        {"a success after the request", false, NOW + 1, {"Unknown", std::nullopt, std::nullopt, "EU"}},
        {"no success yet", false, 0, {"Unknown", std::nullopt, std::nullopt, "EU"}},
    };
    for (const auto& c : cases) {
        const auto made = context(c.last_success_at, c.queue_rank);
        EXPECT_EQ(made.requested_at(), NOW);
        EXPECT_EQ(made.started("g-new", "q"), c.expected) << c.name;
    }
}

TEST(CaptureReadContext, CompletedPrefersTheGivenRankThenTheStartedContextThenTheDefault) {
    const auto made = context(0, true);
    const CaptureContext started{"Gold", std::nullopt, 5, "EU"};
    // The game's own entry replaces the started context as a whole, so the region becomes US and
    // the level 3 rather than a mix of both.
    EXPECT_EQ(made.completed("g-ranked", started), (CaptureContext{"Diamond", std::nullopt, 3, "US"}));
    EXPECT_EQ(made.completed("g-new", started), started);
    EXPECT_EQ(made.completed("g-new", std::nullopt), CaptureContext{});
    EXPECT_EQ(CaptureContext{}, (CaptureContext{"Unknown", std::nullopt, std::nullopt, "UNKNOWN"}));

    // A ranked game without a region or level.
    const auto bare = CaptureReadContext::create({{"g", LEGEND_12}}, {}, {}, {}, {}, std::nullopt, 0, "EU",
                                                 [] { return NOW; });
    // The missing region becomes UNKNOWN; the EU handed to create is not used for a completed
    // game.
    EXPECT_EQ(bare.completed("g", std::nullopt), (CaptureContext{"Legend", 12, std::nullopt, "UNKNOWN"}));
}

TEST(CaptureReadContext, TheMapsAreFrozenCopies) {
    RankPairMap ranks{{"g", GOLD}};
    const auto made = CaptureReadContext::create(ranks, {}, {}, {}, {}, std::nullopt, 0, "EU", [] { return NOW; });
    ranks["g"] = LEGEND_12;
    ranks["h"] = GOLD;
    EXPECT_EQ(made.ranks().size(), 1U);
    EXPECT_EQ(made.ranks().at("g"), GOLD);
    const CaptureReadContext copy = made;
    EXPECT_EQ(&copy.ranks(), &made.ranks());  // shared, not copied
}

}  // namespace
}  // namespace lorvane::tracking
