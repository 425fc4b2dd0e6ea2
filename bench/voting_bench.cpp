// Global voting on a real-size field: the generated meta of 40 archetypes
// (1600 directed pairs), in the disjoint layout (argument 1) and the
// cumulative one (argument 0).
//
// - BM_VotingColdBatch: a fresh cache, the publication (the index built from
//   the payload) and its pools for "Top 100": ms per batch, and directed
//   pairs per second.
// - BM_VotingCachedBatch: pools("Top 100") again on one publication; the
//   counter cold_over_cached is the cold batch time (measured in the setup)
//   over the cached call's.
// - BM_VoteMatrix: build_matchup_estimate_index over the 1600 pools with
//   personal evidence for 8 decks x 40 opponents (two cohorts each).
// - BM_VoteMatrixBaseline: the same votes the straightforward way: every
//   pool expanded into its 300 citizens, pool opinion and health summed over
//   citizens, repair by sorting the citizens by health for each cohort. The
//   setup checks once that both agree within 1e-12.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/published/stats_artifact_decoder.h"
#include "base/value.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/support/real_meta.h"
#include "engine/voting/matchup_estimate_index.h"
#include "engine/voting/voting_publication.h"
#include "publications/voting_payload.h"
#include "runtime/calculation/derived_cache.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;

constexpr int VOTING_ARCHETYPES = 40;
constexpr std::int64_t VOTING_PAIRS = VOTING_ARCHETYPES * VOTING_ARCHETYPES;

// The first call builds both layouts, whichever one is asked for, and the statics keep them until
// the program ends. Benchmarks take the reference before their timed loop, so making the artifact
// is never part of a measurement.
const Value& voting_payload(bool five_v1) {
    static const auto make = [](bool disjoint) {
        const Value artifact = lorvane::test::real_meta_artifact({.archetypes = VOTING_ARCHETYPES, .five_v1 = disjoint});
        const Value archetypes = lorvane::account::StatsArtifactDecoder::archetypes(artifact);
        std::vector<Value::Entry> names;
        for (const auto& [index, archetype] : archetypes.as_map()) names.emplace_back(index, archetype["name"]);
        return lorvane::publications::voting_payload(artifact, Value::map(std::move(names)));
    };
    static const Value cumulative = make(false);
    static const Value disjoint = make(true);
    return five_v1 ? disjoint : cumulative;
}

// The cache is new on each call, so no earlier result can be reused. The batch is held by a shared
// pointer and outlives the publication and the cache, which both end with this function.
std::shared_ptr<const engine::PoolBatch> cold_batch(const Value& counts) {
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    const engine::VotingPublication publication(counts, cache);
    auto batch = publication.pools("Top 100");
    // A payload that lost pairs would make the benchmark look faster, so anything but 1600 pools
    // stops the run.
    if (static_cast<std::int64_t>(batch->pools.size()) != VOTING_PAIRS) throw std::runtime_error("unexpected pair count");
    return batch;
}

void BM_VotingColdBatch(benchmark::State& state) {
    const Value& counts = voting_payload(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(cold_batch(counts));
    // kIsRate divides the total by the measured time: 10 iterations over 2 seconds give 16000 / 2
    // = 8000 pairs per second.
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * VOTING_PAIRS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VotingColdBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_VotingCachedBatch(benchmark::State& state) {
    const Value& counts = voting_payload(state.range(0) != 0);
    // The cold time of this run, the best of a few builds.
    double cold = 1e300;
    // The minimum of five builds drops those slowed by a cold start or by other load on the
    // machine. The starting 1e300 is replaced by the first build.
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cold_batch(counts));
        cold = std::min(cold, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // One cache and one publication serve the whole run. The call just before the clock starts
    // fills them, so the loop times repeated requests only.
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    const engine::VotingPublication publication(counts, cache);
    (void)publication.pools("Top 100");
    // The function needs the cached time itself to form the ratio, so it keeps its own clock
    // around the loop. The iteration count is read after the loop has ended.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(publication.pools("Top 100"));
    const double cached = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
    // Both times are seconds per batch, so the ratio has no unit: 0.02 s cold over 0.000002 s
    // cached gives 10000.
    state.counters["cold_over_cached"] = cold / cached;
}
BENCHMARK(BM_VotingCachedBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The Advisor's inputs: pools by archetype keys and personal evidence of 8
// decks against every archetype.
struct MatrixInputs {
    std::map<engine::KeyPair, std::shared_ptr<const engine::VotingPool>> pools;
    // Sparse: only 8 x 40 = 320 of the 1600 pairs have an entry, and the other pairs vote with
    // their pool alone.
    std::map<engine::KeyPair, engine::LocalEvidence> personal;
    // Left empty by matrix_inputs. The baseline has no term for these samples, so filling them
    // here would need a matching change in baseline_vote.
    std::map<engine::KeyPair, engine::MatchupSample> fealt;
    std::vector<std::string> candidates;
    engine::StatsBlendSettings settings;
};

const MatrixInputs& matrix_inputs(bool five_v1) {
    static const auto make = [](bool disjoint) {
        MatrixInputs inputs;
        const engine::VotingPublication publication(voting_payload(disjoint));
        std::map<std::int64_t, std::string> keys;
        for (const auto& [index, name] : publication.names()) keys[index] = engine::archetype_key(Value(name));
        for (const auto& [pair, pool] : publication.pools("Top 100")->pools) {
            // The shared pointer keeps each pool alive after the local publication is gone. The
            // pair keeps its direction: pilot first, opponent second.
            inputs.pools.emplace(engine::KeyPair{keys.at(pair.pilot), keys.at(pair.opponent)}, pool);
        }
        // The map is walked by ascending index, so the candidates' order is stable and the first
        // eight are the decks given personal evidence below.
        for (const auto& [index, key] : keys) inputs.candidates.push_back(key);
        // The fixed seed restarts for each layout, so both layouts and every run draw the same
        // sequence of counts.
        std::uint64_t state = 51;
        const auto next = [&](std::int64_t n) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // Unsigned arithmetic wraps by definition, and the shift drops the low bits, the least
            // random ones of such a generator. The result lies in 0 to n - 1, so n must be
            // positive.
            return static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(n));
        };
        for (int deck = 0; deck < 8; ++deck) {
            for (int opponent = 0; opponent < VOTING_ARCHETYPES; ++opponent) {
                // The first cohort may come out with no wins and no losses, while the second has
                // at least one win. Their different healths make the repair run at two levels.
                inputs.personal[{inputs.candidates[static_cast<std::size_t>(deck)],
                                 inputs.candidates[static_cast<std::size_t>(opponent)]}] =
                    engine::LocalEvidence{{{.wins = next(12), .losses = next(12), .health = 1.0, .rank = "Top 100",
                                            .window = "Today"},
                                           {.wins = 1 + next(20), .losses = next(20), .health = 0.35,
                                            .rank = "Diamond + Legend", .window = "Last 3 Days"}}};
            }
        }
        return inputs;
    };
    static const MatrixInputs cumulative = make(false);
    static const MatrixInputs disjoint = make(true);
    return five_v1 ? disjoint : cumulative;
}

// The straightforward vote: citizens expanded, plain sums, repair by sorting.
struct BaselineVote {
    double opinion;
    // The pool's mean health after repair, at most 1, not a sum over citizens.
    double total_health;
    // The combined weight of the pool and the personal games, the divisor of the opinion.
    double population;
};

struct ExpandedCitizen {
    double opinion;
    double health;
};

// Pool opinion and pool weight are taken from the citizens before any repair; the repair changes
// only the returned health. The pool must hold at least one citizen, because the sums are divided
// by their number. A null personal pointer means no evidence.
BaselineVote baseline_vote(const engine::VotingPool& pool, const engine::LocalEvidence* personal, bool mirror,
                           const engine::StatsBlendSettings& settings) {
    std::vector<ExpandedCitizen> citizens;
    citizens.reserve(static_cast<std::size_t>(pool.size()));
    for (const engine::VoterGroup& group : pool.groups()) {
        for (std::int64_t k = 0; k < group.count; ++k) {
            // In a mirror every citizen is replaced by an even opinion at full health, whatever
            // the pool says. Personal games still count there.
            citizens.push_back(mirror ? ExpandedCitizen{0.5, 1.0} : ExpandedCitizen{group.opinion, group.health});
        }
    }
    double opinion_sum = 0.0;
    double health_sum = 0.0;
    for (const ExpandedCitizen& citizen : citizens) {
        opinion_sum += citizen.opinion;
        health_sum += citizen.health;
    }
    const double size = static_cast<double>(citizens.size());
    const double pool_opinion = opinion_sum / size;
    const double pool_health = health_sum / size;
    const double gp = 20.0 * engine::level_value(settings.global_influence);
    // The pool's weight runs in a straight line from 10 at health 0 to gp at health 1. With a
    // level value of 1, gp is 20, and a health of 0.5 gives 10 + 10 * 0.5 = 15.
    const double global_pop = 10.0 + (gp - 10.0) * pool_health;
    const double a = engine::level_value(settings.personal_influence);
    double population = 0.0;
    double votes = 0.0;
    std::vector<engine::RepairCohort> cohorts;
    if (personal != nullptr) {
        for (const engine::LocalEvidenceGroup& group : personal->groups) {
            // Each game weighs its health times the personal level: a count of 10 with 6 wins at
            // health 0.35 and level 2 adds 7 to the population and 4.2 to the votes.
            population += static_cast<double>(group.count()) * group.health * a;
            votes += static_cast<double>(group.wins) * group.health * a;
            // The budget is the number of citizens the cohort may lift. Health does not reduce it:
            // a count of 10 at level 2 lifts up to 20.
            cohorts.push_back({group.health, group.count() * engine::level_value(settings.personal_influence)});
        }
    }
    // The healthiest cohort goes first, so a citizen it lifts already stands at or above every
    // later cohort's health and is not lifted again. Equal healths put the larger budget first.
    std::stable_sort(cohorts.begin(), cohorts.end(), [](const auto& x, const auto& y) {
        return x.health != y.health ? x.health > y.health : x.budget > y.budget;
    });
    double gains = 0.0;
    for (const engine::RepairCohort& cohort : cohorts) {
        if (cohort.budget <= 0 || cohort.health <= 0.0) continue;
        // Sorted anew for each cohort, because the previous one raised citizens at the front. The
        // loop below relies on ascending health to stop at the first citizen it cannot help.
        std::sort(citizens.begin(), citizens.end(),
                  [](const ExpandedCitizen& x, const ExpandedCitizen& y) { return x.health < y.health; });
        std::int64_t budget = cohort.budget;
        for (ExpandedCitizen& citizen : citizens) {
            // For healths 0.2, 0.3 and 0.5, a cohort at 0.35 with budget 20 gains 0.15 + 0.05 =
            // 0.2 and stops at 0.5; the rest of its budget is unused.
            if (budget == 0 || citizen.health >= cohort.health) break;
            gains += cohort.health - citizen.health;
            citizen.health = cohort.health;
            --budget;
        }
    }
    const double total = global_pop + population;
    // The total is 0 when the pool's weight falls to 0 and no personal game counts; the opinion is
    // then an even 0.5. Adding gains / size gives the repaired mean without a second sum, and the
    // cap holds rounding at 1.
    return {total != 0.0 ? (global_pop * pool_opinion + votes) / total : 0.5,
            std::min(1.0, pool_health + gains / size), total};
}

std::map<engine::KeyPair, BaselineVote> baseline_matrix(const MatrixInputs& inputs) {
    std::map<engine::KeyPair, BaselineVote> votes;
    // The pools decide which pairs exist; personal evidence for a pair without a pool would be
    // left out.
    for (const auto& [pair, pool] : inputs.pools) {
        const auto personal = inputs.personal.find(pair);
        votes.emplace(pair, baseline_vote(*pool, personal != inputs.personal.end() ? &personal->second : nullptr,
                                          pair.first == pair.second, inputs.settings));
    }
    return votes;
}

engine::SparseMatchupEstimateIndex tally_matrix(const MatrixInputs& inputs) {
    return engine::build_matchup_estimate_index(inputs.personal, inputs.fealt, inputs.pools, inputs.settings, true,
                                                inputs.candidates);
}

void check_agreement(const MatrixInputs& inputs) {
    const auto tally = tally_matrix(inputs);
    const auto baseline = baseline_matrix(inputs);
    // Equal sizes, together with at() throwing for a missing pair below, prove that both matrices
    // hold the same pairs.
    if (tally.matrix.size() != baseline.size()) throw std::runtime_error("the matrices have different pairs");
    for (const auto& [pair, expected] : baseline) {
        const engine::MatchupVote& vote = *tally.matrix.at(pair);
        // The tolerance is absolute and allows for rounding, since the two ways need not add their
        // terms in the same order.
        if (std::fabs(vote.opinion - expected.opinion) > 1e-12 ||
            std::fabs(vote.total_health - expected.total_health) > 1e-12 ||
            std::fabs(vote.population - expected.population) > 1e-12) {
            throw std::runtime_error("the tally and the baseline disagree on " + pair.first + " / " + pair.second);
        }
    }
}

void BM_VoteMatrix(benchmark::State& state) {
    const MatrixInputs& inputs = matrix_inputs(state.range(0) != 0);
    // Runs before the timed loop, so a disagreement throws before any speed is reported and its
    // cost is not measured.
    check_agreement(inputs);
    for (auto _ : state) benchmark::DoNotOptimize(tally_matrix(inputs));
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * VOTING_PAIRS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoteMatrix)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Uses the same inputs and the same rate counter as BM_VoteMatrix, so the two can be compared
// directly. Expanding and sorting the citizens is part of the measured time.
void BM_VoteMatrixBaseline(benchmark::State& state) {
    const MatrixInputs& inputs = matrix_inputs(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(baseline_matrix(inputs));
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * VOTING_PAIRS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoteMatrixBaseline)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
