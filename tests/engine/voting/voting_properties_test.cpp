// Properties of pools and votes over whole generated fields.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "account/published/stats_artifact_decoder.h"
#include "engine/estimation/rank_targets.h"
#include "engine/support/real_meta.h"
#include "engine/voting/global_pools.h"
#include "engine/voting/vote_blending.h"
#include "engine/voting/voting_publication.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {
namespace {

// Generates an artifact from the seed and converts it to a voting payload, taking the archetype
// names from the decoded artifact. The flag selects the layout of the counts, so one seed with
// both flag values describes the same field in two layouts.
Value meta_payload(std::uint64_t seed, bool five_v1) {
    const Value artifact = lorvane::test::real_meta_artifact({.seed = seed, .archetypes = 8, .five_v1 = five_v1});
    std::vector<Value::Entry> names;
    const Value archetypes = account::StatsArtifactDecoder::archetypes(artifact);
    for (const auto& [index, archetype] : archetypes.as_map()) {
        names.emplace_back(index, archetype["name"]);
    }
    return publications::voting_payload(artifact, Value::map(std::move(names)));
}

// The health of a group by its labels and the target, on the schedule.
double scheduled_health(const VoterGroup& group, std::size_t target) {
    // Neutral citizens carry no rank label and have no health. The remaining labels must be known
    // ones, because both lookups below are dereferenced unchecked.
    if (group.rank.empty()) return 0.0;
    // Signed on purpose: a group ranked above the target gives a negative distance, which would
    // wrap around in an unsigned subtraction.
    const auto below = static_cast<std::int64_t>(*rank_index(group.rank)) - static_cast<std::int64_t>(target);
    // Each rank below the target costs 20 points and each window step 5. Ranks above the target
    // are capped at 100 before the window cost is taken off. Two ranks below and one window step
    // back give 100 - 40 - 5 = 55, or 0.55.
    const std::int64_t percent =
        std::min<std::int64_t>(100, 100 - 20 * below) - 5 * static_cast<std::int64_t>(*window_step(group.window));
    return static_cast<double>(percent) / 100.0;
}

const StatsBlendSettings VOTING_PROPERTIES_BALANCED{};

TEST(VotingProperties, PoolsOfGeneratedFields) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        const VotingPublication disjoint(meta_payload(seed, true));
        const VotingPublication cumulative(meta_payload(seed, false));
        // 8 archetypes give 8 * 8 ordered pairs, mirrors included. The equal pair order asserted
        // next is what allows the pools of both layouts to be compared by position.
        ASSERT_EQ(disjoint.pairs().size(), 64U);
        ASSERT_EQ(cumulative.pairs(), disjoint.pairs());
        for (const std::string_view target : {"Top 100", "Top 1000", "Bronze"}) {
            // The target may be a single rank such as "Bronze", so it is first mapped to the group
            // containing it; the groups are what the index counts.
            const std::size_t target_at = *rank_index(target_group(target));
            const auto batch = disjoint.pools(target);
            const auto same_field = cumulative.pools(target);
            for (std::size_t i = 0; i < batch->pools.size(); ++i) {
                const auto& [pair, pool] = batch->pools[i];
                EXPECT_EQ(*pool, *same_field->pools[i].second);
                std::int64_t citizens = 0;
                for (const VoterGroup& group : pool->groups()) {
                    citizens += group.count;
                    // Mirror pairs are left out of the comparison with the schedule.
                    if (pair.pilot != pair.opponent) {
                        EXPECT_EQ(group.health, scheduled_health(group, target_at));
                    }
                    // A group cannot seat more citizens than it has matches. Neutral citizens are
                    // filler with no matches behind them, so for them only zero is required.
                    EXPECT_GE(group.available_matches, group.rank.empty() ? 0 : group.count);
                }
                EXPECT_EQ(citizens, 300);
                EXPECT_LE(pool->filled(), 300);
                EXPECT_GE(pool->opinion(), 0.0);
                EXPECT_LE(pool->opinion(), 1.0);
                EXPECT_GE(pool->health(), 0.0);
                EXPECT_LE(pool->health(), 1.0);

                // The reverse pair: equal counts and healths, mirrored opinions.
                const VotingPool& reverse = **batch->find({pair.opponent, pair.pilot});
                ASSERT_EQ(reverse.groups().size(), pool->groups().size());
                for (std::size_t g = 0; g < pool->groups().size(); ++g) {
                    EXPECT_EQ(reverse.groups()[g].count, pool->groups()[g].count);
                    EXPECT_EQ(reverse.groups()[g].health, pool->groups()[g].health);
                    // The tolerance covers rounding: 1 - 2/3 computed in floating point need not
                    // equal 1/3 to the last digit.
                    EXPECT_NEAR(reverse.groups()[g].opinion, 1.0 - pool->groups()[g].opinion, 1e-15);
                }
                // The global pool is the only source with games here, so both directions carry
                // equal weight and their opinions must add up to 1. For a mirror only the reverse
                // call sets the option, which means the plain vote has to reach 0.5 without it.
                const auto forward_vote = blend_pool(pool, LocalEvidence{}, MatchupSample(), VOTING_PROPERTIES_BALANCED);
                const auto reverse_vote =
                    blend_pool(*batch->find({pair.opponent, pair.pilot}), LocalEvidence{}, MatchupSample(), VOTING_PROPERTIES_BALANCED,
                               {.mirror = pair.pilot == pair.opponent});
                EXPECT_NEAR(forward_vote->opinion + reverse_vote->opinion, 1.0, 1e-12);
            }
        }
    }
}

TEST(VotingProperties, RepairAndEvidenceMonotonicity) {
    const VotingPublication publication(meta_payload(3, true));
    const auto batch = publication.pools("Top 1000");
    for (const auto& [pair, pool] : batch->pools) {
        // Repair lifts health within [pool health, 1], more budget never less.
        double last = pool->health();
        // The budgets must stay in ascending order, since each result is compared with the one
        // before. They include 0, both sides of the pool size of 300, and a value far beyond it.
        for (const std::int64_t budget : {0, 1, 10, 50, 150, 299, 300, 1000}) {
            // The second cohort is the same for every budget, so differences between rounds come
            // from the first one alone.
            const std::vector<RepairCohort> cohorts{{0.9, budget}, {0.35, 40}};
            const RepairResult repaired = pool->repaired_by_evidence(cohorts);
            EXPECT_GE(repaired.health, pool->health() - 1e-15);
            EXPECT_LE(repaired.health, 1.0);
            EXPECT_GE(repaired.health, last - 1e-15);
            last = repaired.health;
        }

        // Only the first group varies. The second keeps three weaker games in the vote, so even
        // the 0-0 case has personal evidence to blend.
        const auto vote_of = [&](std::int64_t wins, std::int64_t losses) {
            const SourceEvidence personal = LocalEvidence{
                {{.wins = wins, .losses = losses, .health = 0.75, .rank = "Top 300", .window = "Last 3 Days"},
                 {.wins = 1, .losses = 2, .health = 0.3, .rank = "Diamond + Legend", .window = "Expansion"}}};
            return blend_pool(pool, personal, MatchupSample(2, 3), VOTING_PROPERTIES_BALANCED, {.mirror = pair.pilot == pair.opponent});
        };
        for (const auto& [wins, losses] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {3, 1}, {20, 30}}) {
            const auto base = vote_of(wins, losses);
            const auto more_wins = vote_of(wins + 1, losses);
            const auto more_losses = vote_of(wins, losses + 1);
            // An extra win adds voters at opinion 1, so the average cannot fall. Opinions get a
            // small tolerance because they are quotients; population and health are compared
            // without one.
            EXPECT_GE(more_wins->opinion, base->opinion - 1e-12);
            EXPECT_GE(more_wins->population, base->population);
            EXPECT_GE(more_wins->total_health, base->total_health);
            EXPECT_LE(more_losses->opinion, base->opinion + 1e-12);

            // The total is the plain sum of the three sources, so no source's population may be
            // capped or rescaled after blending.
            EXPECT_NEAR(base->population, base->global_pop + base->personal_pop + base->fealt_pop, 1e-9);
            EXPECT_NEAR(base->global_wins + base->global_losses, static_cast<double>(base->global_games), 1e-9);
        }
    }
}

}  // namespace
}  // namespace lorvane::engine
