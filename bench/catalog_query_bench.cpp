// The catalog book's Global votes: CatalogQueryEngine::calculate for one
// archetype against the 40 opponents of the real-size field (real_meta_inputs:
// its Global snapshot, 2000 personal and 1020 fealted records), "Diamond +
// Legend 1001+" over the last 3 days.
//
// - BM_CatalogQueryCold: a fresh engine on a fresh derived-result cache per
//   iteration, so the evidence profile (voting index, samples, recorded rows,
//   exact estimator) is built every time.
// - BM_CatalogQueryWarm: one engine whose profile was built in the setup; each
//   iteration blends the 40 votes from it.
// The goal: warm at most a tenth of cold.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "base/value.h"
#include "engine/catalog/catalog_query_engine.h"
#include "engine/support/real_meta.h"
#include "runtime/calculation/derived_cache.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;

const std::chrono::sys_days CATALOG_QUERY_TODAY{std::chrono::year{2026} / 4 / 23};

struct CatalogQueryInputs {
    Value snapshot;
    Value evidence;
    Value selected;
    Value opponents;
};

const CatalogQueryInputs& catalog_query_inputs() {
    static const CatalogQueryInputs made = [] {
        const Value inputs = lorvane::test::real_meta_inputs();
        CatalogQueryInputs in;
        in.snapshot = inputs["global_snapshot"];
        in.evidence = Value::map({
            {"personal_rows", inputs["personal"]},
            {"shared_rows", inputs["fealt_records"]},
            {"current_user", 1001},
            {"fealted_ids", Value::list({2001, 2002, 2003, 2004, 2005})},
            {"settings", Value::map({})},
            {"enabled_sources", Value::map({})},
        });
        Value::Items opponents;
        for (const auto& [index, name] : in.snapshot["voting"]["names"].as_map()) {
            opponents.push_back(Value::map({{"key", "a-" + index}, {"name", name}, {"cls", "MAGE"}}));
        }
        in.opponents = Value::list(std::move(opponents));
        in.selected = Value::map({{"key", "a-0"}, {"name", in.opponents.at(0)["name"]}, {"kind", "active"}});
        return in;
    }();
    return made;
}

// A cache whose clock stands at the field's time, so that the window's
// deadlines lie ahead.
std::shared_ptr<lorvane::runtime::DerivedResultCache> catalog_query_cache() {
    return std::make_shared<lorvane::runtime::DerivedResultCache>(
        lorvane::runtime::DEFAULT_DERIVED_CACHE_ENTRIES, [] { return static_cast<double>(lorvane::test::REAL_META_NOW); });
}

engine::CatalogQueryPtr catalog_query_of(const engine::CatalogQueryEngine& engine) {
    const CatalogQueryInputs& in = catalog_query_inputs();
    return engine.prepare(in.snapshot, in.evidence, "diamond_legend_1001_plus", "3d", in.selected, in.opponents);
}

void BM_CatalogQueryCold(benchmark::State& state) {
    (void)catalog_query_inputs();
    for (auto _ : state) {
        engine::CatalogQueryEngine engine(catalog_query_cache(),
                                          [] { return engine::EvidenceDays{CATALOG_QUERY_TODAY, CATALOG_QUERY_TODAY}; });
        benchmark::DoNotOptimize(engine.calculate(catalog_query_of(engine)));
    }
    state.SetLabel("40 opponents, profile built each time");
}

void BM_CatalogQueryWarm(benchmark::State& state) {
    engine::CatalogQueryEngine engine(catalog_query_cache(),
                                      [] { return engine::EvidenceDays{CATALOG_QUERY_TODAY, CATALOG_QUERY_TODAY}; });
    const engine::CatalogQueryPtr query = catalog_query_of(engine);
    (void)engine.calculate(query);
    for (auto _ : state) benchmark::DoNotOptimize(engine.calculate(query));
    if (engine.profile_builds() != 1) state.SkipWithError("the profile was rebuilt");
    state.SetLabel("40 opponents, cached profile");
}

}  // namespace

BENCHMARK(BM_CatalogQueryCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogQueryWarm)->Unit(benchmark::kMillisecond);
