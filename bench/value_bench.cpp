// Freezing and thawing snapshot trees: a handoff of a 10,000-member tree, and
// the re-freeze of a frozen tree, which shares it and costs nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "base/value.h"

namespace {

// Times both directions of conversion between mutable and frozen trees on one synthetic tree.
// make_tree runs before the loops, and freeze and thaw get the same const input on each pass, so
// passes do equal work. The item counts repeat the 10000 given to make_tree and have to change
// with it.
lorvane::MutableValue make_tree(int members) {
    using lorvane::MutableValue;
    MutableValue root = MutableValue::map();
    MutableValue records = MutableValue::list();
    // A record counts as five members, itself and its four fields, so 10000 members make 2,000
    // records.
    for (int i = 0; i < members / 5; ++i) {
        MutableValue record = MutableValue::map();
        record["id"] = i;
        record["deck"] = "Deck " + std::to_string(i % 37);
        record["wins"] = i % 7;
        record["rate"] = 0.5 + (i % 10) / 100.0;
        records.push_back(std::move(record));
    }
    root["records"] = std::move(records);
    return root;
}

void BM_FreezeTree(benchmark::State& state) {
    const auto tree = make_tree(10000);
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::freeze(tree));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FreezeTree);

void BM_ThawTree(benchmark::State& state) {
    const auto frozen = lorvane::freeze(make_tree(10000));
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::thaw(frozen));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ThawTree);

void BM_RefreezeFrozenTree(benchmark::State& state) {
    const auto frozen = lorvane::freeze(make_tree(10000));
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::freeze(frozen));
}
BENCHMARK(BM_RefreezeFrozenTree);

}  // namespace
