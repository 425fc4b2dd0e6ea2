// The Global Stats page's view of one source, rank and period over the
// real-size publication (40 archetypes, three lists each) and the player's
// 2000 recorded games, with the published affinity allocation kept from the
// previous refresh, against the Global archetype rows alone.
//
// Target: BM_GlobalLedgerViewGlobal at most 10x BM_GlobalLedgerMatchupsOnly
// (same rank "top1000" and window "3d") in the same run. Also reported: the
// player view (BM_GlobalLedgerViewPlayer) and one allocation computed afresh
// (BM_GlobalLedgerPublishedAffinities).

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "base/value.h"
#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "features/catalog/ledger/ledger_view.h"

namespace {

using lorvane::Value;

const Value& global_ledger_bench_inputs() {
    static const Value inputs = lorvane::test::real_meta_inputs();
    return inputs;
}

std::chrono::sys_days global_ledger_bench_today() {
    return std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(lorvane::test::REAL_META_NOW)));
}

void BM_GlobalLedgerMatchupsOnly(benchmark::State& state) {
    const Value& snapshot = global_ledger_bench_inputs()["global_snapshot"];
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::engine::global_matchups(snapshot, "top1000", "3d"));
}
BENCHMARK(BM_GlobalLedgerMatchupsOnly)->Unit(benchmark::kMillisecond);

void BM_GlobalLedgerViewGlobal(benchmark::State& state) {
    const Value& snapshot = global_ledger_bench_inputs()["global_snapshot"];
    lorvane::catalog::AffinityCache cache;
    const lorvane::catalog::LedgerSelection selection{"global", "top1000", "3d"};
    (void)cache.get(snapshot, global_ledger_bench_today());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lorvane::catalog::ledger_view(snapshot, selection, nullptr, global_ledger_bench_today(), cache));
    }
    state.counters["allocations"] = static_cast<double>(cache.computations());
}
BENCHMARK(BM_GlobalLedgerViewGlobal)->Unit(benchmark::kMillisecond);

void BM_GlobalLedgerViewPlayer(benchmark::State& state) {
    const Value& inputs = global_ledger_bench_inputs();
    const Value& snapshot = inputs["global_snapshot"];
    const lorvane::catalog::PlayerSource you{"player:1001", "You", inputs["personal"].items()};
    lorvane::catalog::AffinityCache cache;
    const lorvane::catalog::LedgerSelection selection{you.key, "all", "expansion"};
    (void)cache.get(snapshot, global_ledger_bench_today());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lorvane::catalog::ledger_view(snapshot, selection, &you, global_ledger_bench_today(), cache));
    }
}
BENCHMARK(BM_GlobalLedgerViewPlayer)->Unit(benchmark::kMillisecond);

void BM_GlobalLedgerPublishedAffinities(benchmark::State& state) {
    const Value& snapshot = global_ledger_bench_inputs()["global_snapshot"];
    for (auto _ : state) {
        benchmark::DoNotOptimize(lorvane::engine::published_affinities(snapshot, global_ledger_bench_today()));
    }
}
BENCHMARK(BM_GlobalLedgerPublishedAffinities)->Unit(benchmark::kMillisecond);

}  // namespace
