/*
 * Builds PublishedVotingIndex objects from small payloads and checks what they accept, which
 * layers they offer and what each pair reads. A payload goes through from_payload, which throws a
 * ValueError with a fixed message or yields an index; counts are then read by first looking up a
 * layer and passing it to counts. Hand-written cases cover validation, overflow and the two rank
 * layouts, one test follows the data on into the pools of a publication, and the last compares
 * seeded random rows with an independent computation of the totals.
 */
#include "engine/voting/published_voting_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/estimation/rank_targets.h"
#include "engine/voting/voting_payloads.h"
#include "engine/voting/voting_publication.h"
#include "publications/stats_access.h"

namespace lorvane::engine {
namespace {

using test::block;
using test::numbered_names;
using test::payload;
using test::rows;

// 2^62 fits in a signed 64-bit integer, but two of them make 2^63, one more than the largest
// value. Each overflow case can therefore use counts that are valid alone and fail only when
// summed.
constexpr std::int64_t BIG = std::int64_t{1} << 62;

// A cumulative payload with one "24h" block of the rank key.
Value one_block(Value a_rows, Value names = numbered_names(3), std::string rank = "top100") {
    return payload(std::move(names), Value::map({{"24h", Value::map({{rank, block(std::move(a_rows))}})}}));
}

// An absent layer gives nullopt, which differs from a layer that reads (0, 0). Comparing the
// result with WinLoss{} thus also proves that the layer exists.
std::optional<WinLoss> top100_today(const PublishedVotingIndex& index, ArchetypePair pair) {
    const auto* layer = index.layer("Top 100", "Today");
    if (layer == nullptr) return std::nullopt;
    return index.counts(*layer, pair);
}

TEST(PublishedVotingIndex, ValidatesRowsAndTotalsBothPerspectives) {
    struct Case {
        std::string name;
        Value payload;
        std::string error;  // empty: valid
        // Set for the valid cases and left empty for the failing ones. Calling an empty
        // std::function throws, so a case without an error text needs a check.
        std::function<void(const PublishedVotingIndex&)> check;
    };
    // Each block is valid alone; the overflow arises when the cumulative layout adds legend and
    // diamond into one group, 2^62 + 2^62.
    Value two_blocks_legend_diamond = payload(
        numbered_names(2),
        Value::map({{"24h", Value::map({{"legend", block(rows({{1, 2, BIG, 0}}))},
                                        {"diamond", block(rows({{1, 2, BIG, 0}}))}})}}));
    Value non_numeric_names = Value::map({{"1", "One"}, {"x", "Two"}});
    // Built by hand so that the count stays a Boolean, which must not pass as the integer 1.
    Value bool_count = Value::list({Value::list({1, 2, true, 0})});
    const std::vector<Case> cases{
        {"a row and its reverse row sum", one_block(rows({{1, 2, 5, 3}, {2, 1, 4, 6}})), "",
         [](const PublishedVotingIndex& index) {
             // A reverse row counts with its sides swapped: wins are 5 + 6 = 11 and losses 3 + 4 =
             // 7. A mirror row has no such second side, so adding it twice would turn 4-4 into
             // 8-8.
             EXPECT_EQ(top100_today(index, {1, 2}), (WinLoss{11, 7}));
             EXPECT_EQ(top100_today(index, {2, 1}), (WinLoss{7, 11}));
             EXPECT_EQ(index.pairs(), (std::vector<ArchetypePair>{{1, 2}, {2, 1}}));
         }},
        {"a mirror row counts once", one_block(rows({{3, 3, 4, 4}})), "",
         [](const PublishedVotingIndex& index) { EXPECT_EQ(top100_today(index, {3, 3}), (WinLoss{4, 4})); }},
        {"unnamed indexes are ignored", one_block(rows({{1, 9, 5, 5}, {1, 2, 1, 0}})), "",
         [](const PublishedVotingIndex& index) {
             // Index 9 has no name, so its row leaves no trace in the pairs or archetypes, and
             // asking for it reads zero rather than failing.
             EXPECT_EQ(index.pairs(), (std::vector<ArchetypePair>{{1, 2}, {2, 1}}));
             EXPECT_EQ(index.archetypes(), (std::vector<std::int64_t>{1, 2}));
             EXPECT_EQ(top100_today(index, {1, 9}), (WinLoss{}));
         }},
        {"zero-game pairs are not observed", one_block(rows({{1, 2, 0, 0}, {2, 3, 1, 0}})), "",
         [](const PublishedVotingIndex& index) {
             EXPECT_EQ(index.pairs(), (std::vector<ArchetypePair>{{2, 3}, {3, 2}}));
         }},
        {"decimal text keys and names by text form",
         one_block(rows({{7, 8, 1, 1}}), Value::map({{" 7", "Seven"}, {"8", 8}})), "",
         [](const PublishedVotingIndex& index) {
             // The space in " 7" does not stop it from parsing as 7, and the number 8 given as a
             // name becomes the text "8".
             EXPECT_EQ(index.names(), (std::map<std::int64_t, std::string>{{7, "Seven"}, {8, "8"}}));
         }},
        {"a names key that is no integer", one_block(rows({}), non_numeric_names),
         std::string(INVALID_GLOBAL_ARCHETYPE_INDEX), {}},
        {"negative losses", one_block(rows({{1, 2, 1, -1}})), std::string(INVALID_GLOBAL_VOTING_COUNTS), {}},
        {"a Boolean count", one_block(bool_count), std::string(INVALID_GLOBAL_VOTING_COUNTS), {}},
        {"a fractional count", one_block(Value::list({Value::list({1, 2, 1.0, 0})})),
         std::string(INVALID_GLOBAL_VOTING_COUNTS), {}},
        {"a short row", one_block(Value::list({Value::list({1, 2, 3})})), std::string(MALFORMED_GLOBAL_VOTING_ROW),
         {}},
        {"a row that is no list", one_block(Value::list({"1,2,3,4"})), std::string(MALFORMED_GLOBAL_VOTING_ROW), {}},
        {"counts are checked before names", one_block(rows({{1, 9, -1, 0}})),
         std::string(INVALID_GLOBAL_VOTING_COUNTS), {}},
        {"two rows of one pair", one_block(rows({{1, 2, 1, 0}, {1, 2, 0, 1}})),
         std::string(DUPLICATE_GLOBAL_VOTING_MATCHUP), {}},
        {"a row and a reverse row overflow", one_block(rows({{1, 2, BIG, 0}, {2, 1, 0, BIG}})),
         std::string(publications::STATS_COUNTS_OVERFLOW), {}},
        {"a cell's games overflow", one_block(rows({{1, 2, BIG, BIG}})),
         std::string(publications::STATS_COUNTS_OVERFLOW), {}},
        {"the legend and diamond blocks overflow", two_blocks_legend_diamond,
         std::string(publications::STATS_COUNTS_OVERFLOW), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error.empty()) {
            // The catch block compares the message, because many of the failing cases share one
            // exception type and differ only in their text. ADD_FAILURE is not fatal, so the
            // remaining cases still run.
            try {
                (void)PublishedVotingIndex::from_payload(c.payload);
                ADD_FAILURE() << "no error, expected " << c.error;
            } catch (const ValueError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
            continue;
        }
        c.check(*PublishedVotingIndex::from_payload(c.payload));
    }
}

TEST(PublishedVotingIndex, ZeroGamePairsGetNoPool) {
    const VotingPublication publication(one_block(rows({{1, 2, 0, 0}, {2, 3, 1, 0}, {3, 3, 0, 0}})));
    const auto batch = publication.pools();
    // The one row with a game gives two pools, (2, 3) and its reverse (3, 2). Stopping here on a
    // wrong size protects the access to element 0 below.
    ASSERT_EQ(batch->pools.size(), 2U);
    EXPECT_EQ(batch->pools[0].first, (ArchetypePair{2, 3}));
    EXPECT_EQ(batch->find({1, 2}), nullptr);
    EXPECT_EQ(batch->find({3, 3}), nullptr);
}

TEST(PublishedVotingIndex, LayersExistOnlyWhenEveryRankKeyOfTheGroupDoes) {
    // Cumulative: "24h" has legend and diamond, "expansion" legend only; no "3d".
    const Value counts = Value::map({
        {"24h", Value::map({{"legend", block(rows({{1, 2, 3, 1}}))}, {"diamond", block(rows({{1, 2, 1, 1}}))}})},
        {"expansion", Value::map({{"legend", block(rows({{1, 2, 5, 5}}))}, {"platinum", block(rows({}))},
                                  {"gold", block(rows({}))}, {"silver", block(rows({}))},
                                  {"bronze", block(rows({}))}})},
    });
    const auto index = PublishedVotingIndex::from_payload(payload(numbered_names(2), counts));
    EXPECT_FALSE(index->disjoint_ranks());
    // "expansion" has legend but no diamond, so it offers no "Diamond + Legend" layer, while its
    // four lower ranks are all there and make one.
    EXPECT_EQ(index->layers(), (std::vector<LayerKey>{{"Diamond + Legend", "Today"},
                                                      {"Platinum + Gold + Silver + Bronze", "Expansion"}}));
    // Legend 3-1 plus diamond 1-1 is 4-2 for (1, 2), read here from the other side as 2-4.
    EXPECT_EQ(index->counts(*index->layer("Diamond + Legend", "Today"), {2, 1}), (WinLoss{2, 4}));
    // Present without games is not absent.
    EXPECT_NE(index->layer("Platinum + Gold + Silver + Bronze", "Expansion"), nullptr);
    EXPECT_EQ(index->layer("Diamond + Legend", "Expansion"), nullptr);
    EXPECT_EQ(index->layer("Top 100", "Last 3 Days"), nullptr);
    // The legend rows alone still make the pair observed.
    EXPECT_EQ(index->pairs(), (std::vector<ArchetypePair>{{1, 2}, {2, 1}}));

    // The disjoint layout reads one cohort key per group.
    const auto disjoint = PublishedVotingIndex::from_payload(
        payload(numbered_names(2),
                Value::map({{"3d", Value::map({{"diamond_legend_1001_plus", block(rows({{1, 2, 2, 1}}))},
                                               {"legend", block(rows({{1, 2, 9, 9}}))}})}}),
                "five-v1"));
    EXPECT_TRUE(disjoint->disjoint_ranks());
    EXPECT_EQ(disjoint->layers(), (std::vector<LayerKey>{{"Diamond + Legend", "Last 3 Days"}}));
    // Only the cohort key counts: adding the legend block's 9-9, as the cumulative layout does
    // with its blocks, would give 11-10.
    EXPECT_EQ(disjoint->counts(*disjoint->layer("Diamond + Legend", "Last 3 Days"), {1, 2}), (WinLoss{2, 1}));
}

TEST(PublishedVotingIndex, DenseLayersMatchTheTwoPerspectiveTotals) {
    // Seeded rows over 12 archetypes with reverse rows, mirrors and gaps.
    std::uint64_t state = 7;
    const auto next = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Unsigned arithmetic wraps by definition. The shift takes the high bits because the low
        // bits of such a generator repeat after short periods.
        return (state >> 33) % n;
    };
    for (int round = 0; round < 20; ++round) {
        publications::MatchupTotals observations;
        Value::Items items;
        for (std::int64_t pilot = 1; pilot <= 12; ++pilot) {
            for (std::int64_t opponent = 1; opponent <= 12; ++opponent) {
                if (next(3) == 0) continue;
                // Separate statements fix the order of the two draws, which keeps the sequence the
                // same everywhere.
                const auto wins = static_cast<std::int64_t>(next(50));
                const auto losses = static_cast<std::int64_t>(next(50));
                // The same row goes to the reference totals and to the payload, so any difference
                // later comes from how the two sides add up.
                observations.add({pilot, opponent}, {wins, losses});
                items.push_back(Value::list({pilot, opponent, wins, losses}));
            }
        }
        const auto index = PublishedVotingIndex::from_payload(
            payload(numbered_names(12), Value::map({{"24h", Value::map({{"top100", block(Value::list(items))}})}})));
        const publications::MatchupTotals expected = publications::archetype_perspectives(observations);
        std::vector<ArchetypePair> observed;
        for (const auto& [pair, counts] : expected.entries()) {
            EXPECT_EQ(top100_today(*index, pair), counts);
            // Both draws can be 0. Such a pair must still read (0, 0) but may not be listed as
            // observed.
            if (counts.wins + counts.losses > 0) observed.push_back(pair);
        }
        // The index lists its pairs in ascending order, so the comparison does not depend on the
        // order of the reference entries.
        std::sort(observed.begin(), observed.end());
        EXPECT_EQ(index->pairs(), observed);
        // Every other pair reads (0, 0).
        for (std::int64_t pilot = 1; pilot <= 12; ++pilot) {
            for (std::int64_t opponent = 1; opponent <= 12; ++opponent) {
                if (expected.find({pilot, opponent}) == nullptr) {
                    EXPECT_EQ(top100_today(*index, {pilot, opponent}), (WinLoss{}));
                }
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::engine
