#pragma once

// ObserverQueryEngine: answers Spy Reports queries over one artifact at a
// time. The artifact is compiled once per artifact object and scope; each
// projection (everything that decides which observations count) walks the
// compiled series once and is kept in the derived cache, so a new selection
// or resolution only rebuilds the view model, and a repeated query is a
// cache hit that returns the very same model.
//
// Thread safety: one recursive mutex guards the whole call; the derived
// cache's own lock is taken inside it.

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/value.h"
#include "features/observer/observer_buckets.h"
#include "features/observer/observer_query.h"
#include "features/observer/observer_view_model.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/performance_recorder.h"

namespace lorvane::observer {

class ObserverQueryEngine {
public:
    // Budgets below 1 count as 1. Without a cache the engine makes a private
    // one. Without a zone times are shown in the computer's local zone. The
    // timing clock (monotonic seconds) defaults to the steady clock.
    explicit ObserverQueryEngine(std::int64_t max_projections = 4, std::int64_t max_models = 12,
                                 std::shared_ptr<runtime::DerivedResultCache> cache = {},
                                 const date::time_zone* zone = nullptr,
                                 runtime::PerformanceRecorder::Clock timing_clock = {});
    ObserverQueryEngine(const ObserverQueryEngine&) = delete;
    ObserverQueryEngine& operator=(const ObserverQueryEngine&) = delete;

    // The view model of the query over the artifact (a missing or empty
    // artifact gives an empty result). The projection's refusals end the
    // call with their text and cache nothing.
    [[nodiscard]] ObserverViewModelPtr calculate(const Value& artifact, const ObserverQuery& query,
                                                 std::int64_t scope = 0);

    [[nodiscard]] std::int64_t snapshot_builds() const;
    [[nodiscard]] std::int64_t projection_builds() const;
    [[nodiscard]] std::int64_t model_builds() const;
    [[nodiscard]] runtime::PerformanceRecorder& timings() noexcept { return timings_; }

private:
    mutable std::recursive_mutex lock_;
    std::shared_ptr<runtime::DerivedResultCache> cache_;
    std::shared_ptr<runtime::DerivedCacheNamespace> projections_;
    std::shared_ptr<runtime::DerivedCacheNamespace> models_;
    const date::time_zone* zone_;
    runtime::PerformanceRecorder timings_;

    // The snapshot: the last artifact (held, so its address is never reused
    // while compared), its scope and its compiled table.
    bool has_snapshot_ = false;
    Value artifact_;
    std::int64_t scope_ = 0;
    std::shared_ptr<const ObserverTable> table_;

    std::int64_t snapshot_builds_ = 0;
    std::int64_t projection_builds_ = 0;
    std::int64_t model_builds_ = 0;
};

}  // namespace lorvane::observer
