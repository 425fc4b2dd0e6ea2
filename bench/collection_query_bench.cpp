// The collection query engine over the real card list of build 240397 and a
// collection of three normal copies of every card and one golden copy of
// every Legendary, the dataset built once.
//
// - BM_CollectionScan: the baseline, one pass over the dataset's search
//   texts testing find("dragon").
// - BM_CollectionQuery: query_collection with three queries: the default
//   (every card matches, sorted by name, a page of 40), {"search": "dragon",
//   "sorting": "dust"} and {rarity LEGENDARY and cost "7+", "sorting":
//   "attack"}. Target: each at least 0.5 x the scan's passes per second.
// - BM_CollectionCalculateWarm: calculate with the same source objects (a
//   cache hit), against query_collection of the default query: at least 0.8 x.
// - BM_CollectionDatasetBuild: the cold build and its peak memory growth.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "peak_memory.h"
#include "base/value.h"
#include "cards/collection/collection_query.h"
#include "cards/collection/collection_sources.h"
#include "cards/real_card_data.h"

namespace {

using lorvane::Value;
using lorvane::cards::CollectionQuery;
using lorvane::cards::CollectionQueryEngine;

struct Setup {
    Setup() : sources(lorvane::cards::test_support::collection_sources(lorvane::cards::test_support::real_cards())) {
        dataset = calculate(engine, {}).dataset;
    }
    lorvane::cards::CollectionQueryResult calculate(CollectionQueryEngine& on, const CollectionQuery& query) const {
        return on.calculate(sources.registry, sources.catalog, sources.catalog,
                            lorvane::cards::test_support::real_triple_collection(), {Value("bench")}, query);
    }

    lorvane::cards::test_support::CollectionSources sources;
    CollectionQueryEngine engine;
    lorvane::cards::DatasetPtr dataset;
};

const Setup& setup() {
    static const Setup instance;
    return instance;
}

CollectionQuery bench_query(std::int64_t which) {
    CollectionQuery query;
    if (which == 1) {
        query.search = "dragon";
        query.sorting = "dust";
    } else if (which == 2) {
        query.filters = {{"rarity", Value("LEGENDARY")}, {"cost", Value("7+")}};
        query.sorting = "attack";
    }
    return query;
}

void BM_CollectionScan(benchmark::State& state) {
    const auto& texts = setup().dataset->search_texts;
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string& text : texts) found += std::string_view(text).find("dragon") != std::string_view::npos;
        benchmark::DoNotOptimize(found);
    }
    state.counters["cards"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_CollectionScan)->Unit(benchmark::kMicrosecond);

void BM_CollectionQuery(benchmark::State& state) {
    const CollectionQuery query = bench_query(state.range(0));
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto result = lorvane::cards::query_collection(setup().dataset, query);
        matches = result.matching.size();
        benchmark::DoNotOptimize(result.page_cards.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_CollectionQuery)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_CollectionCalculateWarm(benchmark::State& state) {
    CollectionQueryEngine engine;
    const Setup& s = setup();
    (void)s.calculate(engine, {});
    for (auto _ : state) {
        const auto result = s.calculate(engine, {});
        benchmark::DoNotOptimize(result.page_cards.data());
    }
    state.counters["dataset_builds"] = static_cast<double>(engine.dataset_builds());
}
BENCHMARK(BM_CollectionCalculateWarm)->Unit(benchmark::kMicrosecond);

void BM_CollectionDatasetBuild(benchmark::State& state) {
    const Setup& s = setup();
    const bool reset = lorvane::bench::reset_peak_rss();
    const long before = lorvane::bench::peak_rss_kib();
    for (auto _ : state) {
        CollectionQueryEngine engine;
        const auto result = s.calculate(engine, {});
        benchmark::DoNotOptimize(result.dataset.get());
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(lorvane::bench::peak_rss_kib() - before) / 1024.0;
    state.counters["peak_was_reset"] = reset ? 1 : 0;
}
BENCHMARK(BM_CollectionDatasetBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
