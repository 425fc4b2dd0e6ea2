// The derived result cache under load: accepts that evict one entry each with
// 64 and with 8,192 entries held (the rates should be alike, since every
// operation is a constant number of list moves), and read hits. Goals: the
// accept rate at 8,192 held at least half the rate at 64; at least 1,000,000
// read hits per second. The cache follows a real version registry, as the
// window's cache does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "runtime/versions/dataset_registry.h"
#include "runtime/calculation/derived_cache.h"

namespace {

using lorvane::Value;
using lorvane::runtime::DatasetVersionRegistry;
using lorvane::runtime::DerivedResultCache;

// Accepts into a 4,096-entry producer (or a smaller one when fewer entries
// are held) of a cache that is full, so every accept evicts one entry.
void BM_DerivedCacheAcceptChurn(benchmark::State& state) {
    const auto held = static_cast<std::int64_t>(state.range(0));
    auto registry = std::make_shared<DatasetVersionRegistry>("bench-profile");
    DerivedResultCache cache(held, {}, registry);
    const std::int64_t churn_budget = std::min<std::int64_t>(4096, held);
    auto filler = cache.make_namespace("observer.model", held);
    for (std::int64_t i = 0; i < held - churn_budget; ++i) (void)filler->write(i, Value(i));
    auto churn = cache.make_namespace("exact.vote", churn_budget);
    const Value value = Value::map({{"votes", 12}});
    std::int64_t selector = 0;
    for (; selector < churn_budget; ++selector) (void)churn->write(selector, value);
    const std::int64_t generation = cache.generation();
    for (auto _ : state) benchmark::DoNotOptimize(churn->write(selector++, value, generation));
    state.SetItemsProcessed(state.iterations());
    state.counters["held"] = static_cast<double>(cache.stats().entries);
}
BENCHMARK(BM_DerivedCacheAcceptChurn)->Arg(64)->Arg(8192);

void BM_DerivedCacheReadHit(benchmark::State& state) {
    auto registry = std::make_shared<DatasetVersionRegistry>("bench-profile");
    DerivedResultCache cache(8192, {}, registry);
    auto space = cache.make_namespace("exact.vote", 4096);
    for (std::int64_t i = 0; i < 4096; ++i) (void)space->write(i, Value(i));
    std::int64_t selector = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(space->read(selector));
        selector = (selector + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DerivedCacheReadHit);

}  // namespace
