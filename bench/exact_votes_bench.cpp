// Exact-list votes on a real-size field: the generated meta of 40 archetypes
// with 3 published lists each, every list scored by exact_recommendation
// against a 40-opponent distribution (one vote and one observed result per
// list and opponent). The argument is the number of archetypes whose lists
// are scored (40: all 120 lists, 4800 votes, more than the vote cache's 4096
// entries; 30: 90 lists, 3600 votes, which fit).
//
// - BM_ExactVotesCold: a fresh estimator (new indexes and vote namespace) per
//   iteration, over the publication already in the cache.
// - BM_ExactVotesCached: the same estimator again, warmed once in the setup.
// Counter votes_per_second: scored (list, opponent) rows per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/published/stats_artifact_decoder.h"
#include "base/value.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/support/real_meta.h"
#include "engine/voting/exact_deck_estimator.h"
#include "publications/voting_payload.h"
#include "runtime/calculation/derived_cache.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;

constexpr int EXACT_VOTES_ARCHETYPES = 40;
const std::chrono::sys_days EXACT_VOTES_TODAY{
    std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};

struct Meta {
    Value snapshot;
    std::vector<Value> entries;  // in archetype name order
    std::vector<Value> distribution;
};

const Meta& meta() {
    static const Meta made = [] {
        const Value artifact = lorvane::test::real_meta_artifact({.archetypes = EXACT_VOTES_ARCHETYPES});
        const Value archetypes = lorvane::account::StatsArtifactDecoder::archetypes(artifact);
        std::vector<Value::Entry> names;
        std::vector<Value> distribution;
        for (const auto& [index, archetype] : archetypes.as_map()) {
            names.emplace_back(index, archetype["name"]);
            distribution.push_back(Value::map({{"opponent", archetype["name"]}, {"weight", 1.0 / EXACT_VOTES_ARCHETYPES}}));
        }
        Meta meta;
        const Value payload = lorvane::publications::voting_payload(artifact, Value::map(std::move(names)));
        meta.snapshot = Value::map({{"publication_id", "bench"}, {"voting", payload}, {"card_universe_version", 7}});
        const engine::PublishedDeckCatalog catalog = engine::published_deck_catalog(payload);
        for (const engine::PublishedDeck& deck : *catalog) {
            meta.entries.push_back(Value::map({{"key", engine::exact_list_key(deck.identity)},
                                               {"name", deck.label},
                                               {"archetype_name", deck.name},
                                               {"deck_identity", deck.identity},
                                               {"cards", Value::list({})},
                                               {"code", ""}}));
        }
        if (meta.entries.size() != 3 * EXACT_VOTES_ARCHETYPES) throw std::runtime_error("unexpected list count");
        meta.distribution = std::move(distribution);
        return meta;
    }();
    return made;
}

std::shared_ptr<const engine::ExactDeckEstimator> estimator(
    const std::shared_ptr<lorvane::runtime::DerivedResultCache>& cache) {
    return engine::ExactDeckEstimator::create(meta().snapshot, {}, {}, nullptr, nullptr,
                                              engine::StatsBlendSettings{}, "Top 100", EXACT_VOTES_TODAY, Value(), cache);
}

std::int64_t score_all(const engine::ExactDeckEstimator& scorer, std::size_t lists) {
    std::int64_t rows = 0;
    for (std::size_t i = 0; i < lists; ++i) {
        const Value result = engine::exact_recommendation(meta().entries[i], scorer, meta().distribution);
        rows += static_cast<std::int64_t>(result["matchups"].size());
        benchmark::DoNotOptimize(result);
    }
    return rows;
}

void BM_ExactVotesCold(benchmark::State& state) {
    const auto lists = static_cast<std::size_t>(state.range(0) * 3);
    // The field and its shared publication are made once, outside the timing.
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    (void)estimator(cache);
    std::int64_t rows = 0;
    for (auto _ : state) rows += score_all(*estimator(cache), lists);
    state.counters["votes_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExactVotesCold)->Arg(40)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ExactVotesCached(benchmark::State& state) {
    const auto lists = static_cast<std::size_t>(state.range(0) * 3);
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    const auto scorer = estimator(cache);
    (void)score_all(*scorer, lists);
    std::int64_t rows = 0;
    for (auto _ : state) rows += score_all(*scorer, lists);
    state.counters["votes_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExactVotesCached)->Arg(40)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
