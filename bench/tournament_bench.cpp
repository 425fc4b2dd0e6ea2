// The tournament planner on a real-size field: the 40 archetypes of the
// engine tests' real meta as one catalog deck each (class CLASS_NAMES[i % 11]),
// the Advisor's matchup matrix of its real-size inputs. Each engine figure
// runs beside a naive engine in the same run: no memo tables, the series
// recursion as the rules state it (every pick pair recurses into both
// sub-series), one ban analysis per pair.
//
// - BM_GenerateBo3 / BM_GenerateBo5: generate over the first 34 archetypes
//   (4,860 bo3 candidates) or the first 21 (4,320 bo5 candidates) against a
//   field of 4 lineups; BM_NaiveGenerate*: the naive analyses of the first 200
//   bo3 (20 bo5) candidates. Counter: candidates per second.
// - BM_BuildBo3 / BM_BuildBo5: build_tournament over the first 20 archetypes
//   (978 lineups, 477,753 pairs) or the first 15 (1,059 lineups, 560,211
//   pairs), no cache; BM_NaiveBuild*: 5,000 bo3 (100 bo5) pairs the naive way; counter:
//   pairs per second. BM_BuildBo3CacheHit / BM_BuildBo5CacheHit: the same builds read from their cache.
// - BM_Evolve / BM_EvolvePlain: evolve_meta of the 1,059-lineup field for
//   100 steps, and the same update with plain double sums.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/timeline.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "engine/voting/matchup_estimate_index.h"
#include "features/tournament/conquest.h"
#include "features/tournament/tournament_field.h"

namespace {

namespace tournament = lorvane::tournament;
using tournament::Deck;
using tournament::Lineup;

// Times the tournament engine on synthetic decks and sets it beside slow reference code in the
// same binary. all_decks and matrix build their data once, on first use, and the drivers touch
// both before their timed loops, so that set-up stays out of the figures. generate, build and
// cache_hit drive the real engine, while naive_generate and naive_build score a fixed slice
// through NaiveConquest; rates per second make the unequal amounts of work comparable. Both sides
// of a comparison have to use the same format and pool size. The two evolve benchmarks share the
// field from bo5_field instead.
constexpr int TOURNAMENT_ARCHETYPES = 40;
constexpr std::array<std::string_view, 4> STYLES{"Aggro", "Midrange", "Control", "Combo"};

const std::vector<Deck>& all_decks() {
    static const std::vector<Deck> decks = [] {
        std::vector<Deck> made;
        for (int i = 0; i < TOURNAMENT_ARCHETYPES; ++i) {
            const std::size_t cls = static_cast<std::size_t>(i) % lorvane::contract::CLASS_NAMES.size();
            // i / 11 moves to the next style after a full round of classes: i = 13 gives style 1,
            // Midrange, with class 2. Names stay distinct for 4 * 11 = 44 decks; beyond that the
            // style wraps round and names repeat.
            const std::string name = std::string(STYLES[static_cast<std::size_t>(i / 11) % STYLES.size()]) + " " +
                                     std::string(lorvane::contract::CLASS_DISPLAY_NAMES[cls].second);
            std::string key = std::to_string(i);
            // Pads to two digits, so 7 becomes 07. The count 2 - key.size() is unsigned and would
            // wrap for a three-digit index, so TOURNAMENT_ARCHETYPES has to stay at 100 or below.
            key.insert(0, 2 - key.size(), '0');
            made.push_back(Deck{"deck-" + key, name, std::string(lorvane::contract::CLASS_NAMES[cls]), name,
                                "CODE" + key});
        }
        return made;
    }();
    return decks;
}

// The whole Advisor run happens in the static initializer, so the first caller pays for it. The
// object then lives until the program ends, which lets NaiveConquest keep a reference into it.
const tournament::MatchupMatrix& matrix() {
    static const tournament::MatchupMatrix made = [] {
        const lorvane::test::AdvisorRun run = lorvane::test::run_advisor(lorvane::test::real_meta_inputs());
        const auto index = run.result["matchup_matrix"].object_as<lorvane::engine::SparseMatchupEstimateIndex>();
        return tournament::MatchupMatrix::from_index(*index);
    }();
    return made;
}

// Copies the leading decks; count has to lie between 0 and TOURNAMENT_ARCHETYPES, or the end
// iterator leaves the vector.
std::vector<Deck> first(int count) { return {all_decks().begin(), all_decks().begin() + count}; }

// Any format but "bo3" gets the four-deck lineups. Indexes run from 35 to 39 and on from 0, so the
// field holds archetypes outside the pools of 34 and 21. Decks within a lineup differ in class:
// 38, 39 and 0 have classes 5, 6 and 0. The weights sum to 10 and are not normalised here.
std::vector<tournament::FieldRow> field(std::string_view format) {
    const auto& d = all_decks();
    if (format == "bo3") {
        return {{{d[35], d[36], d[37]}, 4.0}, {{d[38], d[39], d[0]}, 3.0}, {{d[1], d[2], d[3]}, 2.0}, {{d[4], d[5], d[6]}, 1.0}};
    }
    return {{{d[35], d[36], d[37], d[38]}, 4.0},
            {{d[39], d[0], d[1], d[2]}, 3.0},
            {{d[3], d[4], d[5], d[6]}, 2.0},
            {{d[7], d[8], d[9], d[10]}, 1.0}};
}

// The engine without memo tables.
class NaiveConquest {
public:
    // The votes are held by reference, so the matrix has to outlive this object.
    explicit NaiveConquest(const tournament::MatchupMatrix& votes) : votes_(votes.votes()) {}

    // Averages a's vote against b with the complement of the reverse vote: 0.7 one way and 0.5 the
    // other give (0.7 + 1 - 0.5) / 2 = 0.6. This keeps matchup(a, b) + matchup(b, a) at 1 even
    // where the two votes disagree.
    double matchup(const Deck& a, const Deck& b) const {
        const std::string x = lorvane::engine::archetype_key(lorvane::Value(a.archetype));
        const std::string y = lorvane::engine::archetype_key(lorvane::Value(b.archetype));
        if (x == y) return 0.5;
        return (read(x, y) + 1.0 - read(y, x)) / 2.0;
    }

    // Chance that a wins the series when both sides pick at random. The deck that wins a game
    // drops out, and the side with no decks left has won. With two decks against one and p = 0.5
    // throughout, both pairs give 0.5 * 0.5 + 0.5 * 0 = 0.25, so the mean is 0.25: a needs two
    // wins in a row.
    double series(const std::vector<Deck>& a, const std::vector<Deck>& b) const {
        if (a.empty()) return 1.0;
        if (b.empty()) return 0.0;
        double total = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (std::size_t j = 0; j < b.size(); ++j) {
                const double p = matchup(a[i], b[j]);
                total += p * series(without(a, i), b) + (1.0 - p) * series(a, without(b, j));
            }
        }
        return total / static_cast<double>(a.size() * b.size());
    }

    // Rates a against b after one ban on either side; both lineups need at least one deck.
    // cells[i][j] is a's chance with its deck i and b's deck j banned. Three-deck lineups cost 9
    // cells of 36 matchup calls, or 324; four-deck ones cost 16 cells of 5,625, or 90,000.
    double score(const Lineup& a, const Lineup& b) const {
        double best_floor = 0.0;
        double best_ceiling = 0.0;
        std::vector<std::vector<double>> cells(a.size(), std::vector<double>(b.size()));
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (std::size_t j = 0; j < b.size(); ++j) cells[i][j] = series(without(a, i), without(b, j));
        }
        // a chooses the ban j and b the ban i, so a can secure the best of the column minimums.
        // Cells {0.6, 0.4} and {0.3, 0.5} have minimums 0.3 and 0.4, so the floor is 0.4.
        for (std::size_t j = 0; j < b.size(); ++j) {
            double floor = cells[0][j];
            for (std::size_t i = 1; i < a.size(); ++i) floor = std::min(floor, cells[i][j]);
            if (j == 0 || floor > best_floor) best_floor = floor;
        }
        // The other order: b can hold a to the smallest row maximum, 0.5 for the same cells, and
        // the score becomes (0.4 + 0.5) / 2 = 0.45. The i == 0 test is needed because no ceiling
        // could fall below the initial 0.0.
        for (std::size_t i = 0; i < a.size(); ++i) {
            double ceiling = cells[i][0];
            for (std::size_t j = 1; j < b.size(); ++j) ceiling = std::max(ceiling, cells[i][j]);
            if (i == 0 || ceiling < best_ceiling) best_ceiling = ceiling;
        }
        return (best_floor + best_ceiling) / 2.0;
    }

private:
    // Returns a fresh copy without deck k. decks may not be empty, since size() - 1 would wrap;
    // callers index into the same vector, which ensures that.
    static std::vector<Deck> without(const std::vector<Deck>& decks, std::size_t k) {
        std::vector<Deck> rest;
        rest.reserve(decks.size() - 1);
        for (std::size_t n = 0; n < decks.size(); ++n) {
            if (n != k) rest.push_back(decks[n]);
        }
        return rest;
    }

    // One direction of the vote, or a neutral 0.5 when it is missing, not a number, not finite,
    // outside 0 to 1, or backed by no population. An opinion of 0.7 with population 0 therefore
    // counts as 0.5.
    double read(const std::string& x, const std::string& y) const {
        const auto found = votes_.find({x, y});
        if (found == votes_.end()) return 0.5;
        const lorvane::Value& opinion = found->second.opinion;
        if (!opinion.is_number()) return 0.5;
        const double p = opinion.as_double();
        if (!std::isfinite(p) || p < 0.0 || p > 1.0) return 0.5;
        const lorvane::Value& population = found->second.population;
        return population.is_number() && population.as_double() > 0.0 ? p : 0.5;
    }

    const std::map<lorvane::engine::KeyPair, tournament::RawVote>& votes_;
};

// expected guards the comparison: a changed candidate count is reported as an error instead of a
// misleading rate. 4,860 is what three decks of different classes give when class 0 has four decks
// and the other ten have three: 120 * 27 + 45 * 9 * 4.
void generate(benchmark::State& state, std::string_view format, int archetypes, std::size_t expected) {
    const std::vector<Deck> pool = first(archetypes);
    const auto rows = field(format);
    const tournament::MatchupMatrix& votes = matrix();  // built before the timing
    std::int64_t evaluated = 0;
    for (auto _ : state) {
        // A new engine per pass, so tables filled in one pass cannot speed up the next.
        tournament::Conquest engine(votes);
        const tournament::Generation generation = engine.generate(pool, rows, format);
        evaluated = generation.evaluated;
        benchmark::DoNotOptimize(generation.rows.data());
    }
    if (static_cast<std::size_t>(evaluated) != expected) state.SkipWithError("unexpected candidate count");
    state.counters["candidates_per_s"] =
        benchmark::Counter(static_cast<double>(evaluated) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void naive_generate(benchmark::State& state, std::string_view format, int archetypes) {
    const std::vector<Lineup> candidates = tournament::candidate_lineups(first(archetypes), format);
    const auto rows = field(format);
    // The slice has to be no longer than the candidate list, because the loop below indexes it
    // without asking for its size.
    const NaiveConquest engine(matrix());
    // A naive bo5 candidate costs about 0.2 s: a smaller slice keeps the run short.
    const std::size_t SLICE = format == "bo3" ? 200 : 20;
    for (auto _ : state) {
        double best = 0.0;
        for (std::size_t k = 0; k < SLICE; ++k) {
            double sum = 0.0;
            // The raw weights are enough here: sum can reach 10 instead of 1, but it only feeds
            // best, which keeps the work from being optimised away.
            for (const auto& row : rows) sum += row.weight * engine.score(candidates[k], row.lineup);
            best = std::max(best, sum);
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["candidates_per_s"] = benchmark::Counter(
        static_cast<double>(SLICE) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GenerateBo3(benchmark::State& state) { generate(state, "bo3", 34, 4860); }
void BM_NaiveGenerateBo3(benchmark::State& state) { naive_generate(state, "bo3", 34); }
void BM_GenerateBo5(benchmark::State& state) { generate(state, "bo5", 21, 4320); }
void BM_NaiveGenerateBo5(benchmark::State& state) { naive_generate(state, "bo5", 21); }

void build(benchmark::State& state, std::string_view format, int archetypes, std::size_t expected) {
    const std::vector<Deck> pool = first(archetypes);
    (void)matrix();
    std::size_t size = 0;
    for (auto _ : state) {
        const tournament::TournamentField built = tournament::build_tournament(pool, matrix(), format);
        size = built.size();
        benchmark::DoNotOptimize(built.payoffs.data());
    }
    if (size != expected) state.SkipWithError("unexpected lineup count");
    // Unordered pairs without mirrors: 978 * 977 / 2 = 477,753.
    const double pairs = static_cast<double>(size) * static_cast<double>(size - 1) / 2.0;
    state.counters["pairs_per_s"] =
        benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void naive_build(benchmark::State& state, std::string_view format, int archetypes) {
    (void)matrix();
    const std::vector<Lineup> lineups = tournament::candidate_lineups(first(archetypes), format);
    const NaiveConquest engine(matrix());
    // A naive bo5 pair costs about 50 ms: a smaller slice keeps the run short.
    const std::int64_t PAIRS = format == "bo3" ? 5000 : 100;
    for (auto _ : state) {
        std::int64_t done = 0;
        double sum = 0.0;
        for (std::size_t i = 0; i < lineups.size() && done < PAIRS; ++i) {
            // done is tested in both loops so that the count stops exactly at PAIRS. For bo3, rows
            // 0 to 4 supply 4,875 pairs and row 5 the last 125. The rate below assumes the field
            // is large enough to reach PAIRS.
            for (std::size_t j = i + 1; j < lineups.size() && done < PAIRS; ++j, ++done) {
                sum += engine.score(lineups[i], lineups[j]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pairs_per_s"] = benchmark::Counter(static_cast<double>(PAIRS) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_BuildBo3(benchmark::State& state) { build(state, "bo3", 20, 978); }
void BM_NaiveBuildBo3(benchmark::State& state) { naive_build(state, "bo3", 20); }
void BM_BuildBo5(benchmark::State& state) { build(state, "bo5", 15, 1059); }
void BM_NaiveBuildBo5(benchmark::State& state) { naive_build(state, "bo5", 15); }

void cache_hit(benchmark::State& state, std::string_view format, int archetypes) {
    const std::vector<Deck> pool = first(archetypes);
    // The process id keeps simultaneous runs out of each other's folder. The build after it is
    // untimed and fills the cache that the loop reads.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lorvane-tournament-bench-" + std::to_string(::getpid()));
    (void)tournament::build_tournament(pool, matrix(), format, {}, {}, folder);
    for (auto _ : state) {
        const tournament::TournamentField built = tournament::build_tournament(pool, matrix(), format, {}, {}, folder);
        benchmark::DoNotOptimize(built.payoffs.data());
    }
    std::error_code ignored;
    // The error_code overload reports a failed clean-up without throwing, so it cannot end the
    // run.
    std::filesystem::remove_all(folder, ignored);
}

void BM_BuildBo3CacheHit(benchmark::State& state) { cache_hit(state, "bo3", 20); }
void BM_BuildBo5CacheHit(benchmark::State& state) { cache_hit(state, "bo5", 15); }

const tournament::TournamentField& bo5_field() {
    static const tournament::TournamentField built = tournament::build_tournament(first(15), matrix(), "bo5");
    return built;
}

void BM_Evolve(benchmark::State& state) {
    const tournament::TournamentField& built = bo5_field();
    const tournament::MetaState seed = tournament::seed_meta(built);
    for (auto _ : state) {
        // Starts from seed in every pass, not from next, so all passes do the same work.
        const tournament::MetaState next = tournament::evolve_meta(built, seed, 0.01, false, 100);
        benchmark::DoNotOptimize(next.population.data());
    }
}

void BM_EvolvePlain(benchmark::State& state) {
    const tournament::TournamentField& built = bo5_field();
    const std::size_t size = built.size();
    const std::vector<double> seed(size, 1.0 / static_cast<double>(size));
    for (auto _ : state) {
        std::vector<double> population = seed;
        std::vector<double> payoffs(size);
        for (int step = 0; step < 100; ++step) {
            // All payoffs are computed before any share changes; updating in place would let early
            // lineups affect later ones within a step.
            for (std::size_t i = 0; i < size; ++i) {
                double u = 0.0;
                for (std::size_t j = 0; j < size; ++j) u += built.payoffs[i * size + j] * population[j];
                payoffs[i] = u;
            }
            double total = 0.0;
            for (std::size_t i = 0; i < size; ++i) {
                // The step is added, not scaled by the share. From 1/1059, about 0.00094, a payoff
                // of 0.55 adds 0.0005, while 0.4 takes away 0.001 and clamps to 0. A lineup at or
                // below 1e-9 becomes 0 and cannot return.
                population[i] = population[i] > 1e-9 ? std::max(0.0, population[i] + 0.01 * (payoffs[i] - 0.5)) : 0.0;
                total += population[i];
            }
            // Clamping and additive steps change the sum, so shares are scaled back to 1 before
            // the next step uses them as weights.
            for (double& share : population) share /= total;
        }
        benchmark::DoNotOptimize(population.data());
    }
}

}  // namespace

BENCHMARK(BM_GenerateBo3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveGenerateBo3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateBo5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveGenerateBo5)->Unit(benchmark::kMillisecond);
// Iterations(1) leaves a single timed pass, so any lazy set-up inside the loop would count in
// full; build calls matrix() beforehand for that reason.
BENCHMARK(BM_BuildBo3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NaiveBuildBo3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBo5)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NaiveBuildBo5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBo3CacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBo5CacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvolvePlain)->Unit(benchmark::kMillisecond);
