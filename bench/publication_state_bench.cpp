// Committing statistics to the published artifact state store when nothing
// changed, on the seeded synthetic statistics publication of
// synthetic_stats.h (about 54 MB of JSON, parsed twice into two separate but
// equal trees).
//
// - BM_PublicationEqualTrees: one == of the two trees (the baseline).
// - BM_PublicationCommitEqualStats: commit of the second tree while the
//   store holds the first: answers false after one deep comparison.
// - BM_PublicationCommitSameStats: commit of the very tree the store holds:
//   answers false by identity, without comparing.
//
// Targets: an equal commit at most 1.2 x the baseline; the same tree again
// at most 1 us.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "account/published/published_artifact_state.h"
#include "base/json.h"
#include "synthetic_stats.h"

namespace {

using lorvane::Value;
using lorvane::account::PublicationCommit;
using lorvane::account::PublishedArtifactStateStore;

const Value& held_stats() {
    static const Value value = lorvane::parse_json(lorvane::bench::synthetic_stats_text());
    return value;
}

const Value& equal_stats() {
    static const Value value = lorvane::parse_json(lorvane::bench::synthetic_stats_text());
    return value;
}

// The store holding the first tree.
struct Filled {
    PublishedArtifactStateStore store{"bench"};
    Filled() {
        if (!store.commit(PublicationCommit{.stats = held_stats()})) throw std::logic_error("statistics not committed");
    }
};

PublishedArtifactStateStore& state_store() {
    static Filled filled;
    return filled.store;
}

void BM_PublicationEqualTrees(benchmark::State& state) {
    const Value& a = held_stats();
    const Value& b = equal_stats();
    if (a.same(b)) state.SkipWithError("the trees must be separate");
    for (auto _ : state) {
        bool equal = a == b;
        benchmark::DoNotOptimize(equal);
    }
}
BENCHMARK(BM_PublicationEqualTrees)->Unit(benchmark::kMillisecond);

void BM_PublicationCommitEqualStats(benchmark::State& state) {
    PublishedArtifactStateStore& held = state_store();
    const PublicationCommit change{.stats = equal_stats()};
    for (auto _ : state) {
        bool changed = held.commit(change);
        benchmark::DoNotOptimize(changed);
        if (changed) state.SkipWithError("an equal commit changed the frame");
    }
}
BENCHMARK(BM_PublicationCommitEqualStats)->Unit(benchmark::kMillisecond);

void BM_PublicationCommitSameStats(benchmark::State& state) {
    PublishedArtifactStateStore& held = state_store();
    const PublicationCommit change{.stats = held_stats()};
    for (auto _ : state) {
        bool changed = held.commit(change);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_PublicationCommitSameStats)->Unit(benchmark::kNanosecond);

}  // namespace
