/*
 * Checks how the global pool, the personal evidence and the fealt sample merge into one vote,
 * using inputs small enough to recompute by hand. blend_pool gives each source a population,
 * averages the opinions weighted by those populations, and separately spends the games as repair
 * on the pool's citizens. The early tests isolate single sources and options, a later one combines
 * all three on a stored pool and checks the map form, and the last builds a whole index of votes.
 * The expected numbers follow from the shared helpers, so changing a helper's values moves
 * expectations in several tests.
 */
#include "engine/voting/vote_blending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "engine/voting/global_pools.h"
#include "engine/voting/matchup_estimate_index.h"
#include "support/fixtures.h"

namespace lorvane::engine {
namespace {

// The order here is global, fealt, personal, while blend_pool takes the personal evidence before
// the fealt sample; swapping two levels would still compile.
StatsBlendSettings levels(int global, int fealt, int personal) {
    return {influence_level(global), influence_level(fealt), influence_level(personal)};
}

LocalEvidence evidence(std::vector<LocalEvidenceGroup> groups) { return LocalEvidence{std::move(groups)}; }

const SourceEvidence NO_EVIDENCE = LocalEvidence{};

std::shared_ptr<const VotingPool> half_healthy_pool() {
    // 150 citizens at opinion 0.7 and health 1.0, 150 neutral: opinion 0.6, health 0.5.
    return std::make_shared<const VotingPool>(
        300, std::vector<VoterGroup>{{.count = 150, .opinion = 0.7, .health = 1.0, .rank = "Top 100", .window = "Today",
                                      .available_matches = 150},
                                     {.count = 150}});
}

TEST(VoteBlending, ThePopulationsOfTheThreeSources) {
    // Global at level 3, an empty pool and no evidence.
    const auto empty = blend_pool(EMPTY_POOL, NO_EVIDENCE, MatchupSample(), levels(3, 3, 3));
    // At level 3 the global population is 10 + 50 * pool health. An empty pool has health 0, so it
    // still votes with 10 at the neutral 0.5, while the presence reports the full 60.
    EXPECT_EQ(empty->opinion, 0.5);
    EXPECT_EQ(empty->population, 10.0);
    EXPECT_EQ(empty->total_health, 0.0);
    EXPECT_EQ(empty->global_presence, 60);

    // A half-healthy pool and 10 personal games at health 1.0 with 7 wins.
    const auto pool = half_healthy_pool();
    EXPECT_DOUBLE_EQ(pool->opinion(), 0.6);
    EXPECT_DOUBLE_EQ(pool->health(), 0.5);
    const SourceEvidence personal = evidence({{.wins = 7, .losses = 3, .health = 1.0, .rank = "Top 100", .window = "Today"}});
    const auto blended = blend_pool(pool, personal, MatchupSample(), levels(3, 3, 3));
    // Global: 10 + 50 * 0.5 = 35 voters at 0.6, which is 21 in favour. Personal: 10 games * 3 *
    // health 1.0 = 30 voters at 0.7, also 21. Together that is 42 of 65.
    EXPECT_EQ(blended->global_pop, 35.0);
    EXPECT_EQ(blended->personal_pop, 30.0);
    EXPECT_EQ(blended->opinion, 42.0 / 65.0);
    // The quotient and the literal are both compared exactly, so even a change in the order of the
    // floating-point operations can show up here.
    EXPECT_EQ(blended->opinion, 0.6461538461538462);
    // The 10 games at level 3 become 30 full-health copies that replace neutral citizens: (150 +
    // 30) / 300 = 0.6.
    EXPECT_DOUBLE_EQ(blended->total_health, 0.6);
    EXPECT_EQ(blended->repaired_citizens, 30);

    // Global off: only the personal evidence speaks.
    const SourceEvidence four_one = evidence({{.wins = 4, .losses = 1, .health = 0.8, .rank = "Top 100", .window = "Today"}});
    const auto off = blend_pool(pool, four_one, MatchupSample(), levels(3, 3, 5), {.global_enabled = false});
    // 5 games * 5 * health 0.8 = 20. The pool is passed in but adds neither population nor opinion
    // while global is disabled, and its warnings are dropped too.
    EXPECT_DOUBLE_EQ(off->population, 20.0);
    EXPECT_DOUBLE_EQ(off->opinion, 0.8);
    EXPECT_EQ(off->global_presence, 0);
    EXPECT_EQ(off->global_games, 0);
    EXPECT_EQ(off->global_pop, 0.0);
    EXPECT_TRUE(off->warnings().empty());
    const auto silent = blend_pool(pool, NO_EVIDENCE, MatchupSample(), levels(3, 3, 3), {.global_enabled = false});
    // Without any population there is nothing to average, so the opinion falls back to 0.5.
    EXPECT_EQ(silent->opinion, 0.5);
    EXPECT_EQ(silent->population, 0.0);

    // A fealt sample is one group of full health without rank or window.
    const auto fealt = blend_pool(EMPTY_POOL, NO_EVIDENCE, MatchupSample(3, 2), levels(3, 2, 3));
    // 5 games * level 2 * full health = 10 voters, with 3 of 5 games won.
    EXPECT_EQ(fealt->fealt_pop, 10.0);
    EXPECT_EQ(fealt->fealt_opinion, 0.6);
    ASSERT_EQ(fealt->fealt_groups.size(), 1U);
    EXPECT_EQ(fealt->fealt_groups[0].rank, "Rank unavailable");
    EXPECT_EQ(fealt->fealt_groups[0].window, "All history");
    EXPECT_EQ(fealt->fealt_groups[0].amplified_copies, 10);

    // The repair budget counts both sources' games times their levels.
    const SourceEvidence ten = evidence({{.wins = 6, .losses = 4, .health = 0.5, .rank = "Top 300", .window = "Today"}});
    // 10 games * 3 + 5 games * 1 = 35. The health of 0.5 halves the personal population but leaves
    // the budget alone.
    EXPECT_EQ(blend_pool(EMPTY_POOL, ten, MatchupSample(3, 2), levels(3, 1, 3))->repair_budget, 35);
}

TEST(VoteBlending, MirrorsAndRepairEvidence) {
    const auto pool = half_healthy_pool();
    const auto on = blend_pool(pool, NO_EVIDENCE, MatchupSample(), levels(3, 3, 3), {.mirror = true});
    // A mirror counts as fully healthy and even whatever the pool says (0.5 and 0.6 here), so the
    // global population reaches its maximum of 10 + 50 = 60.
    EXPECT_EQ(on->total_health, 1.0);
    EXPECT_EQ(on->global_opinion, 0.5);
    EXPECT_EQ(on->global_pop, 60.0);
    const auto off =
        blend_pool(pool, MatchupSample(2, 1), MatchupSample(), levels(3, 3, 3), {.global_enabled = false, .mirror = true});
    // With global disabled the mirror option does not lift the health to 1. Only the 3 games * 3 =
    // 9 repaired citizens out of 300 count.
    EXPECT_DOUBLE_EQ(off->total_health, 9.0 / 300.0);

    // Repair evidence replaces the source's own cohorts for the repair only.
    const SourceEvidence own = evidence({{.wins = 1, .losses = 0, .health = 1.0, .rank = "Top 100", .window = "Today"}});
    const SourceEvidence wider = evidence({{.wins = 10, .losses = 10, .health = 1.0, .rank = "Top 100", .window = "Today"}});
    const auto repaired = blend_pool(EMPTY_POOL, own, MatchupSample(), levels(3, 3, 3), {.personal_repair = &wider});
    // The wider evidence sets the repair, 20 games * 3 = 60, while the population still comes from
    // the single own game, 1 * 3 * 1.0 = 3.
    EXPECT_EQ(repaired->repaired_citizens, 60);
    EXPECT_EQ(repaired->repair_budget, 60);
    EXPECT_EQ(repaired->personal_pop, 3.0);
}

TEST(VoteBlending, FullVoteOnTheHandComputedPool) {
    const auto index = PublishedVotingIndex::from_payload(
        parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/pool_example.json"))));
    const auto pool = build_global_voting_pool(*index, {1, 2});
    const SourceEvidence personal =
        evidence({{.wins = 7, .losses = 3, .health = 1.0, .rank = "Top 100", .window = "Today"},
                  {.wins = 2, .losses = 2, .health = 0.35, .rank = "Diamond + Legend", .window = "Last 3 Days"}});
    const auto vote = blend_pool(pool, personal, MatchupSample(3, 2), levels(3, 2, 3));
    // The pool's health is 0.0605, so 10 + 50 * 0.0605 = 13.025. Personal is 10 * 3 * 1.0 + 4 * 3
    // * 0.35 = 34.2, and fealt is 5 * 2 = 10.
    EXPECT_DOUBLE_EQ(vote->global_pop, 13.025);
    EXPECT_DOUBLE_EQ(vote->personal_pop, 34.2);
    EXPECT_DOUBLE_EQ(vote->fealt_pop, 10.0);
    EXPECT_DOUBLE_EQ(vote->population, 57.225);
    // In favour: 13.025 * 0.51 + 30 * 0.7 + 4.2 * 0.5 + 10 * 0.6 = 35.74275, divided by 57.225.
    EXPECT_EQ(vote->opinion, 0.6246002621231979);
    // The pool starts with 0.0605 * 300 = 18.15 of health. The 30 + 12 + 10 = 52 copies take the
    // place of zero-health citizens and add 30 + 4.2 + 10, giving 62.35 / 300.
    EXPECT_EQ(vote->total_health, 0.20783333333333334);
    EXPECT_EQ(vote->repaired_citizens, 52);
    EXPECT_EQ(vote->repair_budget, 52);
    // Personal health is weighted by games, (10 * 1.0 + 4 * 0.35) / 14, but personal opinion by
    // population, 23.1 / 34.2.
    EXPECT_EQ(vote->personal_health, 0.8142857142857144);
    EXPECT_EQ(vote->personal_opinion, 0.6754385964912281);
    EXPECT_EQ(vote->global_wins, 18.0);
    EXPECT_EQ(vote->global_losses, 12.0);
    EXPECT_EQ(vote->global_games, 30);
    EXPECT_EQ(vote->global_groups().size(), 10U);
    EXPECT_EQ(vote->warnings().size(), 6U);

    // The map form: the keys in order, the groups with their derived values.
    const Value map = vote->to_value();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.as_map()) keys.push_back(key);
    // Key order is part of the contract: the comparison fails on a reordered key as well as on a
    // missing or added one.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "opinion", "total_health", "population", "global_pop", "personal_pop", "fealt_pop",
                        "global_opinion", "global_health", "global_presence", "global_games", "personal_games",
                        "fealt_games", "global_wins", "global_losses", "personal_wins", "personal_losses",
                        "fealt_wins", "fealt_losses", "personal_amplification", "fealt_amplification",
                        "personal_health", "fealt_health", "personal_opinion", "fealt_opinion", "personal_groups",
                        "fealt_groups", "repaired_citizens", "repair_budget", "pool_size", "global_groups",
                        "warnings"}));
    const Value& weaker = map["personal_groups"].at(1);
    EXPECT_EQ(weaker["wins"], Value(2));
    EXPECT_EQ(weaker["health"], Value(0.35));
    EXPECT_EQ(weaker["window"], Value("Last 3 Days"));
    EXPECT_EQ(weaker["count"], Value(4));
    // Population is scaled by health, 4 * 3 * 0.35 = 4.2, whereas the amplified copies are the
    // plain 4 * 3 = 12.
    EXPECT_DOUBLE_EQ(weaker["pop"].as_double(), 4.2);
    EXPECT_EQ(weaker["amplified_copies"], Value(12));
    // The last group holds the neutral citizens that fill the pool up to 300: 30 real games leave
    // 270.
    EXPECT_EQ(write_json(map["global_groups"].at(9), JsonFormat::compact()),
              R"({"count":270,"opinion":0.5,"health":0.0,"rank":"","window":"","available_matches":0})");
    EXPECT_EQ(map["warnings"].at(1), Value("Top 300 / Last 3 Days: inconsistent cumulative counts"));

    // The exact-deck fields become keys only once they are set, and they follow the regular ones.
    // A field left unset, such as mirror_health_override here, adds no key.
    MatchupVote flagged = *vote;
    flagged.exact_deck = true;
    flagged.exact_games = 3;
    const Value extended = flagged.to_value();
    EXPECT_EQ(extended.as_map().entries().back().first, "exact_games");
    EXPECT_EQ(extended["exact_deck"], Value(true));
    EXPECT_FALSE(extended.contains("mirror_health_override"));
}

TEST(MatchupEstimateIndex, PairsNeutralVotesAndMirrors) {
    const std::map<KeyPair, LocalEvidence> personal{
        {{"aggro rogue", "big druid"}, evidence({{.wins = 2, .losses = 1, .health = 1.0, .rank = "Top 100", .window = "Today"}})}};
    const std::map<KeyPair, MatchupSample> fealt{{{"big druid", "control mage"}, MatchupSample(1, 1)}};
    const std::map<KeyPair, std::shared_ptr<const VotingPool>> pools{{{"aggro rogue", "control mage"}, half_healthy_pool()}};
    // "zoo warlock" appears in no source, so any entry it gets comes from this candidate list
    // alone.
    const std::vector<std::string> candidates{"aggro rogue", "zoo warlock"};

    const SparseMatchupEstimateIndex on = build_matchup_estimate_index(personal, fealt, pools, levels(3, 3, 3), true, candidates);
    std::vector<KeyPair> pairs;
    for (const auto& [pair, vote] : on.matrix) pairs.push_back(pair);
    // Pairs found in any one source are enough for an entry. With global enabled, each candidate
    // also gets its mirror, even without games.
    EXPECT_EQ(pairs, (std::vector<KeyPair>{{"aggro rogue", "aggro rogue"},
                                           {"aggro rogue", "big druid"},
                                           {"aggro rogue", "control mage"},
                                           {"big druid", "control mage"},
                                           {"zoo warlock", "zoo warlock"}}));
    const auto& mirror = on.matrix.at({"aggro rogue", "aggro rogue"});
    EXPECT_EQ(mirror->mirror_health_override, true);
    EXPECT_EQ(mirror->total_health, 1.0);
    EXPECT_EQ(on.matrix.at({"aggro rogue", "big druid"})->mirror_health_override, false);
    EXPECT_EQ(on.matrix.at({"aggro rogue", "control mage"})->global_pop, 35.0);
    EXPECT_EQ(on.neutral->opinion, 0.5);
    EXPECT_EQ(on.neutral->population, 10.0);
    EXPECT_EQ(on.neutral->total_health, 0.0);
    EXPECT_EQ(on.neutral_mirror->opinion, 0.5);
    EXPECT_EQ(on.neutral_mirror->population, 60.0);
    EXPECT_EQ(on.neutral_mirror->total_health, 1.0);
    // A pair without an entry yields the shared neutral vote itself, hence the comparison of
    // pointers.
    EXPECT_EQ(on.lookup({"zoo warlock", "big druid"}).get(), on.neutral.get());
    EXPECT_EQ(on.lookup({"big druid", "control mage"})->fealt_games, 2);

    const SparseMatchupEstimateIndex off =
        build_matchup_estimate_index(personal, fealt, pools, levels(3, 3, 3), false, candidates);
    // With global disabled the candidates' mirrors are not added, leaving the three pairs that
    // have data. The pair known only from a pool keeps its entry, though its global population is
    // 0.
    EXPECT_EQ(off.matrix.size(), 3U);
    for (const auto& neutral : {off.neutral, off.neutral_mirror}) {
        EXPECT_EQ(neutral->opinion, 0.5);
        EXPECT_EQ(neutral->population, 0.0);
        EXPECT_EQ(neutral->total_health, 0.0);
    }
    EXPECT_EQ(off.matrix.at({"aggro rogue", "control mage"})->global_pop, 0.0);
}

}  // namespace
}  // namespace lorvane::engine
