/*
 * Checks how published win and loss counts of an archetype pair become a pool of voters, and how
 * further evidence then raises the health of that pool. PublishedVotingIndex parses a payload,
 * cumulative_cohort_differences cuts its nested rank groups and windows into slices that do not
 * overlap, and build_global_voting_pool seats these slices from the top rank and newest window
 * down. Seats left over go to neutral voters. Repair works on a finished pool and needs no index.
 * Small payloads are built in place, while the longer worked example comes from a JSON fixture.
 */
#include "engine/voting/global_pools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/voting/voting_payloads.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::engine {
namespace {

using lorvane::test::expect_error;
using test::block;
using test::numbered_names;
using test::payload;
using test::rows;

Value pool_example() { return parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/pool_example.json"))); }

// count, opinion, health, rank, window, available matches.
struct GlobalPoolsExpected {
    std::int64_t count;
    double opinion;
    double health;
    std::string rank;
    std::string window;
    std::int64_t available;
};

void global_pools_expect_groups(const VotingPool& pool, const std::vector<GlobalPoolsExpected>& expected) {
    ASSERT_EQ(pool.groups().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const VoterGroup& group = pool.groups()[i];
        EXPECT_EQ(group.count, expected[i].count);
        EXPECT_DOUBLE_EQ(group.opinion, expected[i].opinion);
        EXPECT_EQ(group.health, expected[i].health);
        EXPECT_EQ(group.rank, expected[i].rank);
        EXPECT_EQ(group.window, expected[i].window);
        EXPECT_EQ(group.available_matches, expected[i].available);
    }
}

const std::string T100 = "Top 100", T300 = "Top 300", T1000 = "Top 1000", DL = "Diamond + Legend",
                  PGSB = "Platinum + Gold + Silver + Bronze", TODAY = "Today", DAYS3 = "Last 3 Days",
                  EXPANSION = "Expansion";

TEST(GlobalVotingPool, HandComputedCumulativePool) {
    const auto index = PublishedVotingIndex::from_payload(pool_example());
    const auto pool = build_global_voting_pool(*index, {1, 2});
    // Seats and available matches are equal here because only 30 games compete for 300 seats. Top
    // 300 has no group for Last 3 Days: its counts do not fit together, so that slice is left out
    // and reported among the warnings.
    global_pools_expect_groups(*pool, {
                             {6, 2.0 / 3.0, 1.00, T100, TODAY, 6},
                             {4, 0.5, 0.95, T100, DAYS3, 4},
                             {1, 1.0, 0.80, T300, TODAY, 1},
                             {2, 0.5, 0.60, T1000, TODAY, 2},
                             {3, 2.0 / 3.0, 0.55, T1000, DAYS3, 3},
                             {7, 4.0 / 7.0, 0.40, DL, TODAY, 7},
                             {4, 0.5, 0.35, DL, DAYS3, 4},
                             {1, 1.0, 0.20, PGSB, TODAY, 1},
                             {2, 0.5, 0.15, PGSB, DAYS3, 2},
                             {270, 0.5, 0.0, "", "", 0},
                         });
    EXPECT_EQ(pool->size(), 300);
    EXPECT_EQ(pool->filled(), 30);
    // The 30 games hold 18 wins, and the 270 neutral seats add 135, which makes 153 / 300. Health
    // is the sum of count times health, 18.15, over all 300 seats.
    EXPECT_DOUBLE_EQ(pool->opinion(), 0.51);
    EXPECT_DOUBLE_EQ(pool->health(), 0.0605);
    EXPECT_EQ(pool->warnings(), (std::vector<std::string>{
                                    "Top 100 / Expansion: unavailable",
                                    "Top 300 / Last 3 Days: inconsistent cumulative counts",
                                    "Top 300 / Expansion: unavailable",
                                    "Top 1000 / Expansion: unavailable",
                                    "Diamond + Legend / Expansion: unavailable",
                                    "Platinum + Gold + Silver + Bronze / Expansion: unavailable",
                                }));
    EXPECT_EQ(pool->citizens().size(), 300U);
    // Citizens stand in the order of the groups. The first six belong to Today, so index 6 is the
    // first one of Last 3 Days.
    EXPECT_EQ(pool->citizens()[6].health, 0.95);

    // Target "Top 300": the two top groups are at full health.
    const auto top300 = build_global_voting_pool(*index, {1, 2}, "Top 300");
    std::vector<double> healths;
    for (const VoterGroup& group : top300->groups()) healths.push_back(group.health);
    // Health falls by 0.2 for each rank group below the target and by 0.05 for each older window.
    // Groups above the target lose nothing for rank, so Top 100 keeps 1.0 and 0.95, and each lower
    // group gains 0.2 over the first build.
    EXPECT_EQ(healths, (std::vector<double>{1.0, 0.95, 1.0, 0.8, 0.75, 0.6, 0.55, 0.4, 0.35, 0.0}));
    EXPECT_DOUBLE_EQ(top300->health(), 0.07383333333333333);

    // The reverse pair: the same counts and healths, opinions mirrored.
    const auto reverse = build_global_voting_pool(*index, {2, 1});
    ASSERT_EQ(reverse->groups().size(), pool->groups().size());
    for (std::size_t i = 0; i < pool->groups().size(); ++i) {
        EXPECT_EQ(reverse->groups()[i].count, pool->groups()[i].count);
        EXPECT_EQ(reverse->groups()[i].health, pool->groups()[i].health);
        // The trailing neutral group takes part in this loop too, and 1 - 0.5 leaves it unchanged.
        EXPECT_DOUBLE_EQ(reverse->groups()[i].opinion, 1.0 - pool->groups()[i].opinion);
    }
    EXPECT_DOUBLE_EQ(reverse->opinion(), 0.49);
    EXPECT_EQ(reverse->warnings(), pool->warnings());
}

// A cumulative payload from window key to {rank key: rows}.
Value cumulative(std::vector<std::pair<std::string, std::vector<std::pair<std::string, Value>>>> windows) {
    // The rows are moved out of the argument, which is taken by value for that reason. A window or
    // rank that the caller leaves out is absent from the payload, which is not the same as a block
    // without rows: the first is reported as unavailable, the second just has no games.
    std::vector<Value::Entry> counts;
    for (auto& [window, blocks] : windows) {
        std::vector<Value::Entry> entries;
        for (auto& [rank, a_rows] : blocks) entries.emplace_back(rank, block(std::move(a_rows)));
        counts.emplace_back(window, Value::map(std::move(entries)));
    }
    return payload(numbered_names(3), Value::map(std::move(counts)));
}

std::vector<std::string> cohort_texts(const PublishedVotingIndex& index, ArchetypePair pair) {
    std::vector<std::string> out;
    // Slices and warnings arrive through one callback in the order of the walk, so the texts also
    // show where a warning falls between two slices. An item that is not a DisjointCohort has to
    // be a CohortWarning, or std::get throws.
    cumulative_cohort_differences(index, pair, [&](const CohortItem& item) {
        if (const auto* cohort = std::get_if<DisjointCohort>(&item)) {
            out.push_back(std::string(cohort->rank) + " / " + std::string(cohort->window) + " " +
                          std::to_string(cohort->wins) + "-" + std::to_string(cohort->losses));
        } else {
            out.push_back(std::get<CohortWarning>(item).text());
        }
        // The walk goes on as long as the callback returns true. Returning false would cut the
        // list short and hide later slices from the checks.
        return true;
    });
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(GlobalVotingPool, DisjointSlicesOfCumulativeCounts) {
    // "top300" includes "top100": its own slice is the difference.
    const auto nested = PublishedVotingIndex::from_payload(
        cumulative({{"24h", {{"top100", rows({{1, 2, 3, 1}})}, {"top300", rows({{1, 2, 5, 2}})}}}}));
    // The games of Top 100 lie within those of Top 300, so 5-2 minus 3-1 leaves 2-1.
    EXPECT_TRUE(contains(cohort_texts(*nested, {1, 2}), "Top 300 / Today 2-1"));

    // "3d" below "24h": inconsistent, and Expansion is compared with Today.
    const auto shrinking = PublishedVotingIndex::from_payload(cumulative({
        {"24h", {{"top100", rows({{1, 2, 5, 5}})}}},
        {"3d", {{"top100", rows({{1, 2, 4, 6}})}}},
        {"expansion", {{"top100", rows({{1, 2, 7, 6}})}}},
    }));
    const std::vector<std::string> texts = cohort_texts(*shrinking, {1, 2});
    // Both windows hold ten games, so a comparison of totals would find no fault. Wins and losses
    // are checked apart, and wins fall from 5 to 4. Expansion then subtracts the last good window:
    // 7-6 minus 5-5 is 2-1, where the rejected 4-6 would have given 3-0.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
              (std::vector<std::string>{"Top 100 / Today 5-5", "Top 100 / Last 3 Days: inconsistent cumulative counts",
                                        "Top 100 / Expansion 2-1"}));

    // A missing "top300" "3d" block: unavailable, and the group below cannot
    // check its overlap.
    const auto gap = PublishedVotingIndex::from_payload(cumulative({
        {"24h", {{"top100", rows({{1, 2, 1, 0}})}, {"top300", rows({{1, 2, 1, 0}})}, {"top1000", rows({{1, 2, 1, 0}})}}},
        {"3d", {{"top100", rows({{1, 2, 1, 0}})}, {"top1000", rows({{1, 2, 2, 0}})}}},
    }));
    const auto gap_pool = build_global_voting_pool(*gap, {1, 2});
    EXPECT_TRUE(contains(gap_pool->warnings(), "Top 300 / Last 3 Days: unavailable"));
    // Top 1000 has its own "3d" block, but it contains the games of Top 300, whose block is
    // missing. How many to take out is unknown, so the slice is withheld instead of counting those
    // games again.
    EXPECT_TRUE(contains(gap_pool->warnings(), "Top 1000 / Last 3 Days: overlap cannot be checked"));

    // Without "3d" every group reports it unavailable.
    const auto no_3d = PublishedVotingIndex::from_payload(cumulative({{"24h", {{"top100", rows({{1, 2, 1, 0}})}}}}));
    const auto no_3d_pool = build_global_voting_pool(*no_3d, {1, 2});
    for (const std::string_view group : RANKS) {
        EXPECT_TRUE(contains(no_3d_pool->warnings(), std::string(group) + " / Last 3 Days: unavailable")) << group;
    }
}

TEST(GlobalVotingPool, SeatsHealthAndMirrors) {
    // 1000 games at the top fill every seat; later warnings are not collected.
    const auto full = build_global_voting_pool(
        *PublishedVotingIndex::from_payload(cumulative({{"24h", {{"top100", rows({{1, 2, 600, 400}})}}}})), {1, 2});
    // Seats are capped at 300 but keep the true share of 600 wins in 1000 games. available_matches
    // still reports how many games stood behind them.
    global_pools_expect_groups(*full, {{300, 0.6, 1.0, T100, TODAY, 1000}});
    // Every other window and rank is missing from this payload, yet no warning appears: the walk
    // ends once the last seat is taken.
    EXPECT_TRUE(full->warnings().empty());
    EXPECT_EQ(full->filled(), 300);

    // No games: one neutral group.
    const auto index = PublishedVotingIndex::from_payload(pool_example());
    const auto empty = build_global_voting_pool(*index, {1, 3});
    global_pools_expect_groups(*empty, {{300, 0.5, 0.0, "", "", 0}});
    EXPECT_EQ(empty->opinion(), 0.5);
    EXPECT_EQ(empty->health(), 0.0);
    EXPECT_EQ(empty->filled(), 0);

    // A mirror pair: opinion 0.5 and health 1.0 whatever its counts.
    const auto mirror_index =
        PublishedVotingIndex::from_payload(cumulative({{"24h", {{"top100", rows({{2, 2, 9, 1}})}}}}));
    const auto mirror = build_global_voting_pool(*mirror_index, {2, 2});
    // Nine wins in ten games would read as 0.9 for two different archetypes. In a mirror each game
    // is a win and a loss for the same archetype, so the recorded side says nothing.
    EXPECT_EQ(mirror->opinion(), 0.5);
    EXPECT_EQ(mirror->health(), 1.0);
    EXPECT_EQ(mirror->groups().front().available_matches, 10);

    // The health schedule across the whole distance to the target.
    const auto lowest = PublishedVotingIndex::from_payload(
        cumulative({{"expansion",
                     {{"platinum", rows({{1, 2, 1, 0}})}, {"gold", rows({})}, {"silver", rows({})}, {"bronze", rows({})}}},
                    {"24h", {{"top100", rows({{1, 2, 1, 0}})}}}}));
    // The lowest group is four steps below Top 100 and Expansion is two windows old: 1.0 - 0.8 -
    // 0.10 = 0.10. With the lowest group itself as the target, only the 0.10 for age remains to be
    // taken off.
    EXPECT_EQ(build_global_voting_pool(*lowest, {1, 2}, "Top 100")->groups()[1].health, 0.10);
    // A single rank such as "Bronze" is accepted as a target as well as the name of the group that
    // holds it. The first group is Top 100, which lies above it and so has full health.
    EXPECT_EQ(build_global_voting_pool(*lowest, {1, 2}, "Bronze")->groups()[0].health, 1.0);
    EXPECT_EQ(build_global_voting_pool(*lowest, {1, 2}, PGSB)->groups()[1].health, 0.90);

    expect_error<ValueError>([&] { (void)build_global_voting_pool(*index, {1, 2}, "Top 100", 0); },
                             INVALID_POOL_SIZE);
    expect_error<ValueError>([&] { (void)build_global_voting_pool(*index, {1, 2}, "Grandmaster"); },
                             UNKNOWN_TARGET_RANK_GROUP);
}

TEST(VotingPoolRepair, StrongestEvidenceLiftsTheWeakestCitizensFirst) {
    // This pool has 300 citizens of health zero, so each expected health below is just the lifted
    // sum divided by 300.
    const VotingPool& neutral = *EMPTY_POOL;
    struct Case {
        std::vector<RepairCohort> cohorts;
        RepairResult expected;
    };
    // A cohort is a health and a number of citizens it may lift. 30 citizens at 0.9 give 27 / 300
    // = 0.09, and 50 at 0.5 with 10 at 1.0 give 25 + 10 = 35 over 300. Cohorts with no size, or a
    // health at or below zero, lift nobody.
    const std::vector<Case> cases{
        {{{0.9, 30}}, {0.09, 30}},
        {{{0.5, 50}, {1.0, 10}}, {35.0 / 300.0, 60}},
        {{{0.0, 30}, {0.5, 0}, {-1.0, 5}}, {0.0, 0}},
        // More budget than citizens: every citizen lifted once.
        {{{1.0, 1000}}, {1.0, 300}},
    };
    for (const Case& c : cases) {
        const RepairResult result = neutral.repaired_by_evidence(c.cohorts);
        EXPECT_DOUBLE_EQ(result.health, c.expected.health);
        EXPECT_EQ(result.repaired, c.expected.repaired);
    }
    // The same two cohorts in the opposite order give the same health, since they are ranked by
    // strength before use.
    EXPECT_EQ(neutral.repaired_by_evidence(std::vector<RepairCohort>{{1.0, 10}, {0.5, 50}}).health,
              0.11666666666666667);

    // Citizens already at or above a cohort's health are never lowered or moved.
    const VotingPool mixed(300, {{.count = 100, .opinion = 0.6, .health = 0.8, .rank = "Top 100", .window = "Today"},
                                 {.count = 200}});
    // The second group names only its count and relies on the defaults of VoterGroup, among them
    // health zero. The cohort could lift 250, but only these 200 are below 0.5, and the remaining
    // 50 lifts are not spent on anyone.
    const RepairResult lifted = mixed.repaired_by_evidence(std::vector<RepairCohort>{{0.5, 250}});
    EXPECT_EQ(lifted.repaired, 200);
    EXPECT_DOUBLE_EQ(lifted.health, (80.0 + 100.0) / 300.0);
    // A cohort visits only the values present when it starts.
    const RepairResult stepwise = mixed.repaired_by_evidence(std::vector<RepairCohort>{{1.0, 50}, {0.9, 400}});
    // The stronger cohort takes 50 citizens from zero to 1.0. The weaker one then lifts the other
    // 150 from zero to 0.9 and the 100 from 0.8 to 0.9, which is 250 of its 400.
    EXPECT_EQ(stepwise.repaired, 50 + 250);
    EXPECT_DOUBLE_EQ(stepwise.health, (80.0 + 50.0 + 150.0 * 0.9 + 100.0 * 0.1) / 300.0);
}

}  // namespace
}  // namespace lorvane::engine
