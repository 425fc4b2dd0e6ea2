// The Spy Reports query engine on the large sample artifact (120 archetypes x
// 12 rank keys x (4 regions + one row without region), 336 slots) at a fill
// of 25% and 100% of the slots, each artifact decoded once.
//
// - BM_ObserverScan: the baseline, one pass over the compiled samples adding
//   each count into a per-row vector.
// - BM_ObserverColdQuery: six queries with different class filters in turn,
//   each a projection and model miss. Target at 100%: at least 0.25 x the
//   scan's passes per second.
// - BM_ObserverSelectionChange: 20 archetypes selected in turn over a held
//   projection (a model miss, a projection hit). Target: at least 2 x.
// - BM_ObserverRepeatedQuery: the same query again (a model hit). Target: at
//   least 1000 x.
// - BM_ObserverSnapshotBuild: the first query over a new artifact object of
//   equal content (compiling the artifact, one projection and its model).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "base/value.h"
#include "contract/timeline.h"
#include "contract/timestamps.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"

namespace {

using lorvane::Value;
namespace observer = lorvane::observer;

struct Sample {
    explicit Sample(int fill)
        : artifact(lorvane::test::observer_sample({.large = true, .fill_percent = fill})),
          table(observer::compile_observer_table(artifact)) {}
    Value artifact;
    observer::ObserverTable table;
};

const Sample& sample(int fill) {
    static std::map<int, std::unique_ptr<Sample>> samples;
    auto& slot = samples[fill];
    if (!slot) slot = std::make_unique<Sample>(fill);
    return *slot;
}

const date::time_zone* utc() { return lorvane::contract::time_zone_named("UTC"); }

void count_samples(benchmark::State& state, const Sample& s) {
    state.counters["samples"] = static_cast<double>(s.table.samples.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ObserverScan(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> counts(s.table.rows.size());
    for (auto _ : state) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const observer::ObserverTable::Sample& item : s.table.samples) {
            counts[static_cast<std::size_t>(item.row)] += item.count;
        }
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
    }
    count_samples(state, s);
}

void BM_ObserverColdQuery(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    observer::ObserverQueryEngine engine(1, 1, {}, utc());
    std::vector<observer::ObserverQuery> queries;
    for (std::size_t i = 0; i < 6; ++i) {
        queries.emplace_back(observer::ObserverQueryFields{.player_class = std::string(lorvane::contract::CLASS_NAMES[i]),
                                                           .region = std::nullopt});
    }
    (void)engine.calculate(s.artifact, queries[5]);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.calculate(s.artifact, queries[next]));
        next = (next + 1) % queries.size();
    }
    if (engine.projection_builds() < static_cast<std::int64_t>(state.iterations())) state.SkipWithError("projection hit");
    // The engine's own split of the recent calls: projection and view model.
    std::map<std::string, std::pair<double, int>> split;
    for (const auto& sample : engine.timings().samples()) {
        split[sample.operation].first += sample.seconds;
        ++split[sample.operation].second;
    }
    for (const char* label : {"observer.project", "observer.view_model"}) {
        const auto& [seconds, count] = split[label];
        if (count > 0) state.counters[std::string(label).substr(9) + "_ms"] = 1000 * seconds / count;
    }
    count_samples(state, s);
}

void BM_ObserverSelectionChange(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    observer::ObserverQueryEngine engine(4, 12, {}, utc());
    const auto first = engine.calculate(s.artifact, observer::ObserverQuery({.region = "EU"}));
    std::vector<observer::ObserverQuery> queries;
    for (std::size_t i = 0; i < 20 && i < first->rows->size(); ++i) {
        queries.emplace_back(observer::ObserverQueryFields{.region = "EU", .selected = (*first->rows)[i].key()});
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.calculate(s.artifact, queries[next]));
        next = (next + 1) % queries.size();
    }
    if (engine.projection_builds() != 1) state.SkipWithError("projection rebuilt");
    count_samples(state, s);
}

void BM_ObserverRepeatedQuery(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    observer::ObserverQueryEngine engine(4, 12, {}, utc());
    const observer::ObserverQuery query({.region = "EU"});
    (void)engine.calculate(s.artifact, query);
    for (auto _ : state) benchmark::DoNotOptimize(engine.calculate(s.artifact, query));
    if (engine.model_builds() != 1) state.SkipWithError("model rebuilt");
    count_samples(state, s);
}

void BM_ObserverSnapshotBuild(benchmark::State& state) {
    const Sample& s = sample(static_cast<int>(state.range(0)));
    observer::ObserverQueryEngine engine(4, 12, {}, utc());
    const observer::ObserverQuery query({.region = "EU"});
    for (auto _ : state) {
        state.PauseTiming();
        // A new object of equal content that shares the rows and the series.
        const Value copy = Value::map(s.artifact.as_map().entries());
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.calculate(copy, query));
    }
    count_samples(state, s);
}

}  // namespace

BENCHMARK(BM_ObserverScan)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObserverColdQuery)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObserverSelectionChange)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObserverRepeatedQuery)->Arg(25)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObserverSnapshotBuild)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
