/*
 * Checks how a rank and an optional Legend position become an ordered list of buckets, from the
 * narrowest that applies down to "All". The effective rank is the first entry of that list, and
 * the tests hold the two together. The map form and equality work on the values given to the
 * constructor, not on the bucket they lead to.
 */
#include "publications/rank_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "support/expect_error.h"

namespace lorvane::publications {
namespace {

std::vector<std::string_view> labels(const RankContext& context) {
    const auto buckets = context.buckets();
    return {buckets.begin(), buckets.end()};
}

TEST(RankContext, BucketsFromTheEffectiveRank) {
    struct Case {
        RankContext context;
        std::string_view first;
        std::size_t count;
    };
    // Upper bounds are inclusive: position 100 is still "Top 100" and 101 is "Top 300", while 1001
    // falls back to plain "Legend". The count is the number of labels from the first one through
    // "All".
    const Case cases[] = {
        {RankContext(), "Legend", 7},
        {RankContext("Legend", 1), "Top 100", 10},
        {RankContext("Legend", 100), "Top 100", 10},
        {RankContext("Legend", 101), "Top 300", 9},
        {RankContext("Legend", 250), "Top 300", 9},
        {RankContext("Legend", 1000), "Top 1000", 8},
        {RankContext("Legend", 1001), "Legend", 7},
        {RankContext("Top 300"), "Top 300", 9},
        {RankContext("Diamond"), "Diamond", 6},
        {RankContext("Bronze"), "Bronze", 2},
        {RankContext("All"), "All", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(c.context.to_dict()));
        const std::vector<std::string_view> buckets = labels(c.context);
        // This must stop the case on a mismatch, since front() and back() of an empty vector are
        // undefined.
        ASSERT_EQ(buckets.size(), c.count);
        EXPECT_EQ(buckets.front(), c.first);
        EXPECT_EQ(buckets.back(), "All");
        EXPECT_EQ(c.context.effective_rank(), c.first);
    }
    EXPECT_EQ(labels(RankContext("Legend", 250)),
              (std::vector<std::string_view>{"Top 300", "Top 1000", "Legend", "Diamond", "Platinum", "Gold",
                                             "Silver", "Bronze", "All"}));
    EXPECT_EQ(labels(RankContext("All")), std::vector<std::string_view>{"All"});
    // A label outside the ten makes no context.
    test::expect_error<ValueError>([] { (void)RankContext("Top 500"); }, UNKNOWN_RANK_BUCKET);
}

TEST(RankContext, MapFormAndEquality) {
    EXPECT_EQ(write_json(RankContext().to_dict()), R"({"rank": "Legend", "legend_position": null})");
    EXPECT_EQ(write_json(RankContext("Legend", 250).to_dict()), R"({"rank": "Legend", "legend_position": 250})");
    // The "preferred_floor" key appears only when a floor is given, whereas "legend_position" is
    // written even as null.
    EXPECT_EQ(write_json(RankContext("Gold", std::nullopt, "Bronze").to_dict()),
              R"({"rank": "Gold", "legend_position": null, "preferred_floor": "Bronze"})");

    EXPECT_EQ(RankContext(), RankContext("Legend"));
    // Both positions fall in "Top 300", yet the contexts differ.
    EXPECT_NE(RankContext("Legend", 250), RankContext("Legend", 251));
    EXPECT_NE(RankContext("Gold"), RankContext("Gold", std::nullopt, "Gold"));
}

}  // namespace
}  // namespace lorvane::publications
