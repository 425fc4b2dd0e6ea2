/*
 * Checks how a statistics publication becomes a voting payload, and how archetype pair counts are
 * spread over both viewing directions. The payload tests parse a fixture or inline JSON, pass it
 * through voting_payload and compare keys, order and row sharing with the source. The same fixture
 * is split and merged again to give the five-cohort form, so both rank layouts come from one data
 * set. The table tests build MatchupTotals by repeated adds and compare entries in order, then
 * check that a one-pass build matches the two-step one and that sums beyond 64 bits are refused.
 */
#include "publications/voting_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "publications/stats_access.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::publications {
namespace {

Value voting_payload_native() { return parse_json(test::read_file(test::test_fixture("publications/stats_native_schema3.json"))); }

// The merged publication a client builds from the four components.
Value five_v1(const Value& publication) {
    // The four components are folded from the left in the order the split returns them, each merge
    // taking the result of the one before.
    const std::array<Value, 4> c = split_stats_components(publication);
    return merge_stats(merge_stats(merge_stats(c[0], c[1]), c[2]), c[3]);
}

// Names come back in the map's own iteration order, so comparing the vectors tests key order as
// well as presence.
std::vector<std::string> keys(const Value& map) {
    std::vector<std::string> names;
    for (const auto& [key, value] : map.as_map()) names.push_back(key);
    return names;
}

TEST(VotingPayload, DisjointKeysAreTheCohortsReversed) {
    std::vector<std::string_view> reversed(COHORTS.rbegin(), COHORTS.rend());
    EXPECT_EQ(std::vector<std::string_view>(DISJOINT_RANK_KEYS.begin(), DISJOINT_RANK_KEYS.end()), reversed);
}

TEST(VotingPayload, CumulativePublication) {
    const Value publication = voting_payload_native();
    const Value names = parse_json(R"({"1": "Mage", "2": "Rogue"})");
    const Value payload = voting_payload(publication, names);

    // A key that moves fails here just as a missing one does, because the vectors are compared
    // position by position.
    EXPECT_EQ(keys(payload), (std::vector<std::string>{"rank_cohorts", "names", "counts", "decks", "archetypes",
                                                       "universe_id", "classifier_version", "stats_version"}));
    EXPECT_TRUE(payload["rank_cohorts"].is_null());
    EXPECT_TRUE(payload["names"].same(names));
    EXPECT_TRUE(payload["decks"].same(publication["decks"]));
    EXPECT_TRUE(payload["archetypes"].same(publication["archetypes"]));
    EXPECT_EQ(payload["universe_id"], Value(7));
    EXPECT_EQ(payload["classifier_version"], Value(12));
    EXPECT_EQ(payload["stats_version"], Value(41));

    // Window-table order, not the publication's.
    const Value& counts = payload["counts"];
    EXPECT_EQ(keys(counts), (std::vector<std::string>{"24h", "3d"}));
    EXPECT_EQ(counts["24h"], parse_json(R"({
        "top100": {"a": [[1,2,1,1]], "d": []}, "top300": {"a": [[1,2,1,1]], "d": []},
        "top1000": {"a": [[1,2,1,1]], "d": []}, "legend": {"a": [[1,2,2,2]], "d": []}})"));
    EXPECT_EQ(keys(counts["24h"]), (std::vector<std::string>{"top100", "top300", "top1000", "legend"}));
    // The two windows differ on purpose: 24h has four blocks, while 3d has one for each entry of
    // RANK_KEYS.
    EXPECT_EQ(keys(counts["3d"]), std::vector<std::string>(RANK_KEYS.begin(), RANK_KEYS.end()));
    // A block without rows is still written, with both lists empty, rather than left out.
    EXPECT_EQ(counts["3d"]["gold"], parse_json(R"({"a": [], "d": []})"));
    // Blocks share the publication's rows.
    EXPECT_TRUE(counts["3d"]["legend"]["a"].same(publication["stats"]["3d"]["legend"]["a"]));
    EXPECT_TRUE(counts["3d"]["legend"]["d"].same(publication["stats"]["3d"]["legend"]["d"]));
}

TEST(VotingPayload, FiveCohortPublication) {
    const Value publication = five_v1(voting_payload_native());
    const Value payload = voting_payload(publication, Value::map({}));
    EXPECT_EQ(payload["rank_cohorts"], Value("five-v1"));
    // Copied into std::string because keys() returns strings and the two vector types must match
    // for the comparison.
    const std::vector<std::string> cohorts(DISJOINT_RANK_KEYS.begin(), DISJOINT_RANK_KEYS.end());
    EXPECT_EQ(keys(payload["counts"]), (std::vector<std::string>{"24h", "3d"}));
    EXPECT_EQ(keys(payload["counts"]["24h"]), cohorts);
    EXPECT_EQ(keys(payload["counts"]["3d"]), cohorts);
    EXPECT_EQ(payload["counts"]["3d"]["diamond_legend_1001_plus"]["a"],
              parse_json("[[1,2,7,6],[2,1,3,0],[5,6,1,1]]"));
}

TEST(VotingPayload, WindowsAndBlocksKept) {
    struct Case {
        const char* publication;
        const char* counts;
    };
    // In the second case legend lacks "a" and gold is a list, so both go; silver stays because its
    // "a" exists, though null, and its null "d" becomes an empty list. The mythic block has "a"
    // but is still absent from the result. In the last case "windows" is text instead of a list,
    // which gives no windows at all.
    const Case cases[] = {
        // A window that is not listed is absent; a listed one without blocks
        // is present and empty.
        {R"({"windows": ["expansion", "24h"], "stats": {"3d": {"legend": {"a": []}}}})",
         R"({"24h": {}, "expansion": {}})"},
        // Only maps with "a" are blocks; other keys of a block are dropped.
        {R"({"windows": ["3d"], "stats": {"3d": {"legend": {"d": [[0,1,1,1]]}, "gold": [[1,2,1,1]],
             "silver": {"a": null, "d": null, "x": 1}, "mythic": {"a": []}}}})",
         R"({"3d": {"silver": {"a": null, "d": []}}})"},
        // Cumulative keys are not read from a five-v1 publication.
        {R"({"stats_access": "five-v1", "windows": ["3d"], "stats": {"3d": {"legend": {"a": []},
             "legend_1_100": {"a": [[1,2,1,0]], "d": [[0,1,1,0]]}}}})",
         R"({"3d": {"legend_1_100": {"a": [[1,2,1,0]], "d": [[0,1,1,0]]}}})"},
        {R"({"windows": "3d", "stats": {"3d": {"legend": {"a": []}}}})", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publication);
        const Value payload = voting_payload(parse_json(c.publication), Value::map({}));
        EXPECT_EQ(payload["counts"], parse_json(c.counts));
        // None of the cases supplies decks, archetypes or a universe id; the first two fall back
        // to empty lists and the id to null.
        EXPECT_EQ(payload["decks"], Value::list({}));
        EXPECT_EQ(payload["archetypes"], Value::list({}));
        EXPECT_TRUE(payload["universe_id"].is_null());
    }
}

// Rows go through add, so a repeated pair is summed into one entry and an overflowing sum throws
// while the table is being built.
MatchupTotals totals(std::initializer_list<std::pair<ArchetypePair, WinLoss>> rows) {
    MatchupTotals table;
    for (const auto& [pair, counts] : rows) table.add(pair, counts);
    return table;
}

TEST(ArchetypePerspectives, BothSidesInFirstSeenOrder) {
    struct Case {
        MatchupTotals observations;
        MatchupTotals expected;
    };
    // In the second case {3,7} gets 5+1 and 2+1, giving {6,3}, and {7,3} gets 1+2 and 1+5, giving
    // {3,6}. A pair of equal indices is its own reverse and must not be counted twice, so {6,6}
    // stays. In the fourth case {2,1} comes before {3,4}, because a reverse is entered right after
    // the pair that first brought it in.
    const Case cases[] = {
        {totals({{{3, 7}, {5, 2}}}), totals({{{3, 7}, {5, 2}}, {{7, 3}, {2, 5}}})},
        {totals({{{3, 7}, {5, 2}}, {{7, 3}, {1, 1}}}), totals({{{3, 7}, {6, 3}}, {{7, 3}, {3, 6}}})},
        {totals({{{4, 4}, {6, 6}}}), totals({{{4, 4}, {6, 6}}})},
        {totals({{{1, 2}, {1, 0}}, {{3, 4}, {0, 2}}, {{2, 1}, {4, 4}}}),
         totals({{{1, 2}, {5, 4}}, {{2, 1}, {4, 5}}, {{3, 4}, {0, 2}}, {{4, 3}, {2, 0}}})},
        {MatchupTotals(), MatchupTotals()},
    };
    for (const Case& c : cases) {
        const MatchupTotals result = archetype_perspectives(c.observations);
        EXPECT_EQ(result, c.expected);
        // Stops the test on a size mismatch, since the loop below indexes both entry lists with
        // the same i.
        ASSERT_EQ(result.entries().size(), c.expected.entries().size());
        for (std::size_t i = 0; i < result.entries().size(); ++i) {
            EXPECT_EQ(result.entries()[i].first, c.expected.entries()[i].first) << i;
        }
    }
    const MatchupTotals same = totals({{{1, 2}, {3, 4}}, {{1, 2}, {1, 1}}});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(*same.find({1, 2}), (WinLoss{4, 5}));
    // Adding alone does not create the reverse pair; that is the work of archetype_perspectives.
    EXPECT_EQ(same.find({2, 1}), nullptr);
}

TEST(ArchetypePerspectives, OnePassTablesAgreeWithTheTwoSteps) {
    // Rows over indices 0..11, with repeats and reverse pairs; a dense table
    // below 8 leaves some pairs to hashing.
    std::mt19937 random(28);
    std::vector<std::pair<ArchetypePair, WinLoss>> rows;
    for (int i = 0; i < 2000; ++i) {
        // The braces fix the order of the four draws, and the seed is constant, so each run gets
        // the same rows.
        rows.push_back({{static_cast<std::int64_t>(random() % 12), static_cast<std::int64_t>(random() % 12)},
                        {static_cast<std::int64_t>(random() % 5), static_cast<std::int64_t>(random() % 5)}});
    }
    MatchupTotals observations;
    for (const auto& [pair, counts] : rows) observations.add(pair, counts);
    const MatchupTotals two_steps = archetype_perspectives(observations);
    // With 12 indices there are 12 * 12 = 144 ordered pairs, so the sample reaches all of them.
    EXPECT_EQ(two_steps.size(), 144u);

    // The limits cover no dense part, a partial one, one that just fits indices 0 to 11, and one
    // larger than needed.
    for (std::size_t dense_below : {0u, 8u, 12u, 100u}) {
        SCOPED_TRACE(dense_below);
        MatchupTotals one_pass(dense_below);
        one_pass.reserve(16);
        for (const auto& [pair, counts] : rows) add_both_perspectives(one_pass, pair, counts);
        ASSERT_EQ(one_pass.size(), two_steps.size());
        for (std::size_t i = 0; i < one_pass.size(); ++i) {
            EXPECT_EQ(one_pass.entries()[i].first, two_steps.entries()[i].first) << i;
            EXPECT_EQ(one_pass.entries()[i].second, two_steps.entries()[i].second) << i;
        }
        // A negative index must simply be not found, whatever the dense limit is.
        EXPECT_EQ(one_pass.find({-1, 3}), nullptr);
        EXPECT_EQ(*one_pass.find({11, 2}), *two_steps.find({11, 2}));
    }
}

TEST(ArchetypePerspectives, SumsBeyondInt64AreRefused) {
    test::expect_error<ValueError>([] { return totals({{{1, 2}, {INT64_MAX, 0}}, {{1, 2}, {1, 0}}}); },
                                   "Statistics cell counts overflow");
    // Building this succeeds because the two directions are separate entries. Bringing them
    // together adds 1 to INT64_MAX, and that sum is refused.
    const MatchupTotals reverse = totals({{{1, 2}, {INT64_MAX, 0}}, {{2, 1}, {0, 1}}});
    test::expect_error<ValueError>([&] { return archetype_perspectives(reverse); }, STATS_COUNTS_OVERFLOW);
    // A failed add leaves the total as it was.
    for (std::size_t dense_below : {0u, 4u}) {
        MatchupTotals table(dense_below);
        table.add({1, 2}, {INT64_MAX, 5});
        // The first sum overflows while the second would fit as 5 + 1 = 6. The check below still
        // expects 5, so neither count may be written before both are known to fit.
        EXPECT_THROW(table.add({1, 2}, {1, 1}), ValueError);
        EXPECT_EQ(*table.find({1, 2}), (WinLoss{INT64_MAX, 5}));
    }
}

}  // namespace
}  // namespace lorvane::publications
