// The Tournament Lab's lineup search as its channel runs it: the job captured
// from the page state (frozen matrix, deck vectors, field and format, a
// cancellation flag), its own engine, and generate with progress forwarded
// through the flag check, for BO5 over the first 21 archetypes of the
// real-size field (4,320 candidates) against a field of 4 lineups.
//
// - BM_LineupSearchJobBo5: capture_search + run_search, progress counted.
// - BM_LineupSearchBareBo5: a fresh Conquest and its generate on the same
//   inputs, no progress.
// Run beside BM_NaiveGenerateBo5 (tournament_bench.cpp) in the same run for
// the naive engine's figure; counter: candidates per second.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "contract/timeline.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "engine/voting/matchup_estimate_index.h"
#include "features/tournament/lab_state.h"
#include "features/tournament/lineup_search.h"

namespace {

namespace lineup_tournament = lorvane::tournament;

// Times the same lineup search along two paths that share one lab state, one pool and one field.
// The state is built on first use, and both benchmarks fetch it before their loops, so the advisor
// run behind the matrix stays out of the timing. One path captures and runs a job in each
// iteration; the other captures once and times the engine alone. Both finish in the same counter,
// which reports an error when the candidate count is off. Deck keys tie the parts together: pool
// and field have to name decks that the state holds.
constexpr int LINEUP_SEARCH_ARCHETYPES = 40;
// Equals the number of four-deck lineups with no class twice: with eleven classes, decks 0 to 20
// give ten classes two decks and one class a single deck, so 210 * 16 + 120 * 8 = 4,320. Changing
// the pool or the deck classes changes this figure.
constexpr std::int64_t LINEUP_SEARCH_CANDIDATES = 4320;

const lineup_tournament::LabState& lineup_search_state() {
    static const lineup_tournament::LabState state = [] {
        static constexpr std::array<std::string_view, 4> styles{"Aggro", "Midrange", "Control", "Combo"};
        lineup_tournament::LabState made;
        for (int i = 0; i < LINEUP_SEARCH_ARCHETYPES; ++i) {
            const std::size_t cls = static_cast<std::size_t>(i) % lorvane::contract::CLASS_NAMES.size();
            // Integer division moves to the next style after 11 decks: 0 to 10 are Aggro, 11 to 21
            // Midrange, 22 to 32 Control and 33 to 39 Combo.
            const std::string name = std::string(styles[static_cast<std::size_t>(i / 11) % styles.size()]) + " " +
                                     std::string(lorvane::contract::CLASS_DISPLAY_NAMES[cls].second);
            std::string key = std::to_string(i);
            // Pads to two digits: 7 becomes 07 and 12 stays. The count is unsigned, so an index of
            // 100 or more would wrap to a huge count and make insert throw.
            key.insert(0, 2 - key.size(), '0');
            made.decks.emplace("deck-" + key, lineup_tournament::Deck{"deck-" + key, name,
                                                                      std::string(lorvane::contract::CLASS_NAMES[cls]),
                                                                      name, "CODE" + key});
        }
        const lorvane::test::AdvisorRun run = lorvane::test::run_advisor(lorvane::test::real_meta_inputs());
        const auto index = run.result["matchup_matrix"].object_as<lorvane::engine::SparseMatchupEstimateIndex>();
        made.matrix = lineup_tournament::MatchupMatrix::from_index(*index);
        made.format_key = "bo5";
        return made;
    }();
    return state;
}

// Must pad exactly as lineup_search_state does, or the keys would no longer match its decks.
std::vector<std::string> lineup_search_keys(std::initializer_list<int> indices) {
    std::vector<std::string> keys;
    for (const int i : indices) {
        std::string key = std::to_string(i);
        key.insert(0, 2 - key.size(), '0');
        keys.push_back("deck-" + key);
    }
    return keys;
}

std::vector<std::string> lineup_search_pool() {
    std::vector<std::string> keys;
    for (int i = 0; i < 21; ++i) keys.push_back(lineup_search_keys({i}).front());
    return keys;
}

std::vector<lineup_tournament::LabFieldRow> lineup_search_field() {
    // The indices run from 35 to 39 and on from 0 to 10, so no deck appears twice in the field.
    // The first lineup lies wholly outside the pool of 0 to 20, the last two wholly inside it.
    return {{lineup_search_keys({35, 36, 37, 38}), 4},
            {lineup_search_keys({39, 0, 1, 2}), 3},
            {lineup_search_keys({3, 4, 5, 6}), 2},
            {lineup_search_keys({7, 8, 9, 10}), 1}};
}

void lineup_search_counter(benchmark::State& state, std::int64_t evaluated) {
    if (evaluated != LINEUP_SEARCH_CANDIDATES) state.SkipWithError("unexpected candidate count");
    // The argument is one iteration's count, so it is multiplied by the iterations; kIsRate then
    // divides the total by the elapsed time.
    state.counters["candidates_per_s"] =
        benchmark::Counter(static_cast<double>(evaluated) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_LineupSearchJobBo5(benchmark::State& state) {
    const lineup_tournament::LabState& lab = lineup_search_state();
    const std::vector<std::string> pool = lineup_search_pool();
    const std::vector<lineup_tournament::LabFieldRow> field = lineup_search_field();
    std::int64_t evaluated = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        // Captured inside the loop so that the cost of building the job is part of the figure.
        // Each job gets a new flag that starts false and is not set here.
        const lineup_tournament::SearchJob job =
            lineup_tournament::capture_search(lab, pool, field, {}, std::make_shared<std::atomic<bool>>(false));
        const lorvane::Value result =
            lineup_tournament::run_search(job, [&reports](std::int64_t, std::int64_t) { ++reports; });
        evaluated = result["evaluated"].as_int();
        benchmark::DoNotOptimize(result);
    }
    benchmark::DoNotOptimize(reports);
    lineup_search_counter(state, evaluated);
}

void BM_LineupSearchBareBo5(benchmark::State& state) {
    const lineup_tournament::LabState& lab = lineup_search_state();
    const lineup_tournament::SearchJob job = lineup_tournament::capture_search(
        lab, lineup_search_pool(), lineup_search_field(), {}, std::make_shared<std::atomic<bool>>(false));
    std::int64_t evaluated = 0;
    for (auto _ : state) {
        // A new engine per iteration keeps anything one engine may have stored from speeding up
        // the next.
        lineup_tournament::Conquest engine(job.matrix);
        const lineup_tournament::Generation generation = engine.generate(job.pool, job.field, job.format_key);
        evaluated = generation.evaluated;
        benchmark::DoNotOptimize(generation.rows.data());
    }
    lineup_search_counter(state, evaluated);
}

}  // namespace

BENCHMARK(BM_LineupSearchJobBo5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineupSearchBareBo5)->Unit(benchmark::kMillisecond);
