// Rank contexts with their buckets, target groups and Observer filters, the
// refusals of outside input, and the Observer rank rule.
#include "engine/estimation/rank_targets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "publications/stats_access.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

// Follows a player's rank from outside input to the evidence it may use. A rank context checks its
// input and yields an ordered list of buckets, from the narrowest that fits down to "All". The
// first bucket then selects the target group, and the context selects an Observer filter, which
// rank_matches() applies to observed rank keys. The tests pin each of these steps, the fixed label
// tables behind them and the order in which bad input is refused. The helper here copies a
// context's buckets into a vector so that they can be compared with a list.
std::vector<std::string_view> labels(const RankContext& context) {
    const auto buckets = context.buckets();
    return {buckets.begin(), buckets.end()};
}

TEST(RankTargets, Vocabulary) {
    std::vector<std::string_view> flattened;
    // Joining the groups in order must give RANK_KEYS exactly, so a key that is missing, repeated
    // or out of place in a group fails here.
    for (const auto& keys : GROUP_KEYS) flattened.insert(flattened.end(), keys.begin(), keys.end());
    EXPECT_EQ(flattened, std::vector<std::string_view>(RANK_KEYS.begin(), RANK_KEYS.end()));
    EXPECT_EQ(std::vector<std::string_view>(GROUP_KEYS[3].begin(), GROUP_KEYS[3].end()),
              (std::vector<std::string_view>{"legend", "diamond"}));
    // The disjoint layout is the statistics cohorts from the top down.
    EXPECT_EQ(std::vector<std::string_view>(DISJOINT_RANK_KEYS.begin(), DISJOINT_RANK_KEYS.end()),
              std::vector<std::string_view>(publications::COHORTS.rbegin(), publications::COHORTS.rend()));
    // The lookup takes whole group labels. Index 3 is the same position as the legend and diamond
    // entry of GROUP_KEYS above, while "Diamond" alone names no group and gives no index.
    EXPECT_EQ(rank_index("Diamond + Legend"), 3u);
    EXPECT_EQ(rank_index("Diamond"), std::nullopt);
    EXPECT_EQ(window_step("Last 3 Days"), 1u);
    EXPECT_EQ(window_step("Last 7 Days"), std::nullopt);
    EXPECT_EQ(WINDOWS[2].key, "expansion");

    struct Case {
        std::string_view label;
        std::optional<std::string_view> group;
    };
    // Bucket labels map onto fewer target groups: "Top 500" has no group of its own and goes to
    // "Top 1000", and "All" goes to "Top 100". Matching is exact, so a different case or a
    // trailing space finds nothing.
    const Case cases[] = {
        {"All", "Top 100"},
        {"Top 100", "Top 100"},
        {"Top 300", "Top 300"},
        {"Top 500", "Top 1000"},
        {"Top 1000", "Top 1000"},
        {"Legend", "Diamond + Legend"},
        {"Diamond", "Diamond + Legend"},
        {"Diamond + Legend", "Diamond + Legend"},
        {"Platinum", "Platinum + Gold + Silver + Bronze"},
        {"Gold", "Platinum + Gold + Silver + Bronze"},
        {"Silver", "Platinum + Gold + Silver + Bronze"},
        {"Bronze", "Platinum + Gold + Silver + Bronze"},
        {"Platinum + Gold + Silver + Bronze", "Platinum + Gold + Silver + Bronze"},
        {"", std::nullopt},
        {"top 100", std::nullopt},
        {"Top 100 ", std::nullopt},
        {"Master", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        if (c.group) {
            EXPECT_EQ(target_group(c.label), *c.group);
        } else {
            lorvane::test::expect_error<ValueError>([&] { (void)target_group(c.label); }, UNKNOWN_TARGET_RANK_GROUP);
        }
        // The lookup that does not throw must agree with the throwing one on each label, giving an
        // empty result where the other raises.
        EXPECT_EQ(find_target_group(c.label), c.group);
    }
    lorvane::test::expect_error<ValueError>([] { (void)target_group(""); }, "Unknown target rank group");
}

TEST(RankTargets, ContextsTargetsAndFilters) {
    using Keys = ObserverRankKeys;
    // The bucket list may be just the start of what the context yields, which keeps the table
    // short.
    struct Case {
        RankContext context;
        std::vector<std::string_view> buckets;  // the first ones
        std::string_view target;
        ObserverRankFilter filter;
    };
    // A Legend position picks the narrowest bucket that holds it: 100 stays in "Top 100", 101
    // moves to "Top 300", and 1001 is past the numbered buckets and becomes plain "Legend". The
    // filter follows the bucket. "Top 300" lists the two bands that make it up, 1 to 100 and 101
    // to 300, a plain rank is one string, and "All" sets no filter.
    const Case cases[] = {
        {make_rank_context("Legend", 250),
         {"Top 300", "Top 1000", "Legend", "Diamond", "Platinum", "Gold", "Silver", "Bronze", "All"},
         "Top 300",
         Keys{"legend_1_100", "legend_101_300"}},
        {make_rank_context("Legend", 100), {"Top 100"}, "Top 100", Keys{"legend_1_100"}},
        {make_rank_context("Legend", 101), {"Top 300"}, "Top 300", Keys{"legend_1_100", "legend_101_300"}},
        {make_rank_context("Legend", 300), {"Top 300"}, "Top 300", Keys{"legend_1_100", "legend_101_300"}},
        {make_rank_context("Legend", 1000),
         {"Top 1000"},
         "Top 1000",
         Keys{"legend_1_100", "legend_101_300", "legend_301_500", "legend_501_1000"}},
        {make_rank_context("Legend", 1001), {"Legend", "Diamond"}, "Diamond + Legend", std::string("legend")},
        {make_rank_context("Legend"), {"Legend"}, "Diamond + Legend", std::string("legend")},
        {make_rank_context("All"), {"All"}, "Top 100", std::monostate{}},
        {make_rank_context("Top 300"), {"Top 300"}, "Top 300", Keys{"legend_1_100", "legend_101_300"}},
        {make_rank_context("Diamond"), {"Diamond"}, "Diamond + Legend", std::string("diamond")},
        {make_rank_context("Platinum"), {"Platinum"}, "Platinum + Gold + Silver + Bronze", std::string("platinum")},
        {make_rank_context("Bronze"), {"Bronze", "All"}, "Platinum + Gold + Silver + Bronze", std::string("bronze")},
        {make_rank_context("Legend", 250, "Diamond"), {"Top 300"}, "Top 300", Keys{"legend_1_100", "legend_101_300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(c.context.to_dict()));
        const std::vector<std::string_view> buckets = labels(c.context);
        // This must stop the test on failure, because the next line builds a range of that length
        // and would run past the end of a shorter list.
        ASSERT_GE(buckets.size(), c.buckets.size());
        EXPECT_EQ(std::vector<std::string_view>(buckets.begin(), buckets.begin() + c.buckets.size()), c.buckets);
        // Each context ends in "All", so a search down the buckets has a last resort whatever the
        // rank.
        EXPECT_EQ(buckets.back(), "All");
        EXPECT_EQ(c.context.first_bucket(), c.buckets.front());
        // The target group comes from the first bucket and not from the rank: Legend at 250 goes
        // to "Top 300", Legend without a position to "Diamond + Legend".
        EXPECT_EQ(target_group(c.context.first_bucket()), c.target);
        EXPECT_EQ(observer_rank(c.context), c.filter);
    }
    EXPECT_EQ(labels(make_rank_context("All")), std::vector<std::string_view>{"All"});
    // The table compares prefixes and would miss surplus buckets; the size closes that gap for the
    // full list of nine in its first case.
    EXPECT_EQ(labels(make_rank_context("Legend", 250)).size(), 9u);

    // An unset position is written as null, whereas an unset floor is left out of the map
    // altogether.
    EXPECT_EQ(RankContext().to_dict(), parse_json(R"({"rank": "Legend", "legend_position": null})"));
    EXPECT_FALSE(RankContext().to_dict().contains("preferred_floor"));
    EXPECT_EQ(make_rank_context("Legend", 250, "Diamond").to_dict(),
              parse_json(R"({"rank": "Legend", "legend_position": 250, "preferred_floor": "Diamond"})"));
    EXPECT_EQ(make_rank_context("Legend", 250), RankContext("Legend", 250));
    // Null values count as not given, so this equals the default context, Legend without a
    // position.
    EXPECT_EQ(make_rank_context("Legend", Value(), Value()), RankContext());
}

TEST(RankTargets, ContextRefusals) {
    using publications::INVALID_LEGEND_POSITION;
    using publications::INVALID_PREFERRED_FLOOR;
    using publications::UNKNOWN_RANK_BUCKET;
    struct Case {
        std::string_view rank;
        Value position;
        Value floor;
        std::string_view error;
    };
    // A position must be an integer of at least 1 and belongs to Legend alone. The floor must be a
    // known bucket label that does not lie above the context's first bucket. For position 250 that
    // bucket is "Top 300", so "Top 100" is too high, just as "Platinum" is for a Gold player.
    const Case cases[] = {
        {"Master", {}, {}, UNKNOWN_RANK_BUCKET},
        {"legend", {}, {}, UNKNOWN_RANK_BUCKET},
        {"Diamond + Legend", {}, {}, UNKNOWN_RANK_BUCKET},
        // The rank is checked before the position.
        {"Master", true, {}, UNKNOWN_RANK_BUCKET},
        {"Diamond", 250, {}, INVALID_LEGEND_POSITION},
        {"All", 5, {}, INVALID_LEGEND_POSITION},
        {"Legend", 0, {}, INVALID_LEGEND_POSITION},
        {"Legend", -4, {}, INVALID_LEGEND_POSITION},
        {"Legend", true, {}, INVALID_LEGEND_POSITION},
        {"Legend", 250.0, {}, INVALID_LEGEND_POSITION},
        {"Legend", "250", {}, INVALID_LEGEND_POSITION},
        // The position is checked before the floor.
        {"Diamond", 250, 7, INVALID_LEGEND_POSITION},
        {"Legend", 250, "Top 100", INVALID_PREFERRED_FLOOR},
        {"Legend", 250, "X", INVALID_PREFERRED_FLOOR},
        {"Legend", 250, 7, INVALID_PREFERRED_FLOOR},
        {"Legend", 250, "top 300", INVALID_PREFERRED_FLOOR},
        {"Gold", {}, "Platinum", INVALID_PREFERRED_FLOOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rank) + " " + write_json(c.position) + " " + write_json(c.floor));
        lorvane::test::expect_error<ValueError>([&] { (void)make_rank_context(c.rank, c.position, c.floor); }, c.error);
    }
    lorvane::test::expect_error<ValueError>([] { (void)make_rank_context("Master"); }, "Unknown rank bucket");
    lorvane::test::expect_error<ValueError>([] { (void)make_rank_context("Legend", 0); },
                                   "A Legend position must be a positive integer");
    lorvane::test::expect_error<ValueError>([] { (void)make_rank_context("Legend", 250, "Top 100"); },
                                   "Preferred floor must be at or below the target rank");
    // Typed contexts keep the same rules.
    lorvane::test::expect_error<ValueError>([] { (void)RankContext("Diamond", 5); }, INVALID_LEGEND_POSITION);
    // The constructor takes typed arguments, so it can be reached without make_rank_context() and
    // has to refuse the same floor itself.
    lorvane::test::expect_error<ValueError>([] { (void)RankContext("Legend", 250, "Top 100"); }, INVALID_PREFERRED_FLOOR);
    // A floor at the first bucket or below it, and "All", pass.
    for (const char* floor : {"Top 300", "Top 1000", "Diamond", "All"}) {
        EXPECT_NO_THROW((void)make_rank_context("Legend", 250, floor)) << floor;
    }
}

TEST(RankTargets, ObserverRankRule) {
    struct Case {
        std::string_view observed;
        ObserverRankFilter filter;
        bool admitted;
    };
    // A "legend" filter admits the plain key and keys that go on with an underscore, so
    // "legend_1_100" passes and "legendary" does not. Other ranks match exactly: "diamond_1" fails
    // for "diamond". A key list also needs an exact member, so plain "legend" fails against the
    // top band. An empty list behaves like no filter and admits any key.
    const Case cases[] = {
        {"legend", std::string("legend"), true},
        {"legend_1_100", std::string("legend"), true},
        {"legend_501_1000", std::string("legend"), true},
        {"legendary", std::string("legend"), false},
        {"diamond", std::string("legend"), false},
        {"diamond", std::string("diamond"), true},
        {"diamond_legend_1001_plus", std::string("diamond"), false},
        {"diamond_1", std::string("diamond"), false},
        {"gold", ObserverRankKeys{"legend_1_100", "legend_101_300"}, false},
        {"legend_101_300", ObserverRankKeys{"legend_1_100", "legend_101_300"}, true},
        {"legend", ObserverRankKeys{"legend_1_100"}, false},
        {"anything", ObserverRankKeys{}, true},
        {"anything", std::monostate{}, true},
        {"", std::monostate{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.observed));
        EXPECT_EQ(rank_matches(c.observed, c.filter), c.admitted);
    }
}

}  // namespace
}  // namespace lorvane::engine
