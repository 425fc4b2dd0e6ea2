/*
 * Answers a query in stages that each rest on the one before: a compiled snapshot of the artifact,
 * a projection of it, and a view model of that projection. A call looks for a finished model
 * first, then for a projection, and computes only what neither cache namespace holds. Both keys
 * start with the snapshot counter and the scope, which ties an entry to the snapshot it was
 * computed from. The snapshot, the counters and the lookups are all used under one lock.
 */
#include "features/observer/observer_query_engine.h"

#include <algorithm>
#include <utility>

namespace lorvane::observer {

ObserverQueryEngine::ObserverQueryEngine(std::int64_t max_projections, std::int64_t max_models,
                                         std::shared_ptr<runtime::DerivedResultCache> cache,
                                         const date::time_zone* zone,
                                         runtime::PerformanceRecorder::Clock timing_clock)
    : cache_(cache ? std::move(cache) : std::make_shared<runtime::DerivedResultCache>()),
      zone_(zone),
      timings_(runtime::DEFAULT_METRIC_LIMIT, std::move(timing_clock)) {
    projections_ = cache_->make_namespace("observer.projection", std::max<std::int64_t>(1, max_projections));
    models_ = cache_->make_namespace("observer.model", std::max<std::int64_t>(1, max_models));
}

ObserverViewModelPtr ObserverQueryEngine::calculate(const Value& artifact, const ObserverQuery& query,
                                                    std::int64_t scope) {
    std::lock_guard guard(lock_);
    // Read once up front, so that every cache read and write of this call names the same
    // generation, even if the cache moves on during the computation.
    const std::int64_t generation = cache_->generation();

    // A new scope alone also forces a rebuild, although the table is compiled from the artifact
    // only.
    const bool same = has_snapshot_ && artifact.same(artifact_) && scope == scope_;
    timings_.cache("observer.snapshot", same);
    if (!same) {
        const auto measured = timings_.measure("observer.snapshot");
        // Compiled into a local first: if this throws, the previous snapshot, its counter and its
        // cached entries are still intact and consistent.
        auto table = std::make_shared<const ObserverTable>(compile_observer_table(artifact));
        artifact_ = artifact;
        scope_ = scope;
        table_ = std::move(table);
        has_snapshot_ = true;
        projections_->clear();
        models_->clear();
        ++snapshot_builds_;
    }
    const ObserverTable& table = *table_;

    auto query_record = std::make_shared<const ObserverQuery>(query);
    const Value model_key = Value::tuple({Value(snapshot_builds_), Value(scope), Value::of(query_record)});
    if (const auto hit = models_->read(model_key, generation)) {
        // An entry that does not hold a view model counts as a miss and falls through to a
        // rebuild.
        if (auto model = hit->value().object_as<ObserverViewModel>()) {
            timings_.cache("observer.model", true);
            return model;
        }
    }
    timings_.cache("observer.model", false);

    // Selection and resolution are left out of this key, so switching only the resolution misses
    // the model above but still finds the projection here.
    const Value projection_key = Value::tuple({Value(snapshot_builds_), Value(scope), query.projection_key()});
    std::shared_ptr<const ObserverProjection> projection;
    if (const auto hit = projections_->read(projection_key, generation)) {
        projection = hit->value().object_as<ObserverProjection>();
    }
    timings_.cache("observer.projection", projection != nullptr);
    if (!projection) {
        const auto measured = timings_.measure("observer.project");
        const ObserverFilters filters{query.rank(), query.player_class(), query.region(), query.source()};
        auto built = std::make_shared<ObserverProjection>();
        // The window starts one duration before the table's end; the default duration of 604800
        // and interval of 21600 make it 28 intervals long.
        built->buckets = table_buckets(table, filters, table.end - query.duration(), query.interval());
        // With a series the rows are summed from the buckets just built, so list and chart cover
        // the same window. Without one they come from the table by the filters alone, and the
        // duration plays no part.
        auto [rows, total] = table.has_series ? rows_from_buckets(built->buckets) : table_rows(table, filters);
        built->rows = std::make_shared<const std::vector<ObserverProjectionRow>>(std::move(rows));
        built->total = total;
        projection = std::move(built);
        ++projection_builds_;
        // Stored before the model is built, so the projection stays reusable even if that later
        // step throws.
        projections_->write(projection_key, Value::of(projection), generation);
    }

    ObserverViewModelPtr model;
    {
        const auto measured = timings_.measure("observer.view_model");
        model = build_observer_view_model(ObserverArtifactFacts{table.end, table.published_total}, *projection,
                                          query_record, scope, table.class_keys, zone_);
    }
    ++model_builds_;
    timings_.size("observer.rows", static_cast<std::int64_t>(model->rows->size()));
    timings_.size("observer.layers", static_cast<std::int64_t>(model->layers->size()));
    models_->write(model_key, Value::of(model), generation);
    return model;
}

std::int64_t ObserverQueryEngine::snapshot_builds() const {
    std::lock_guard guard(lock_);
    return snapshot_builds_;
}

std::int64_t ObserverQueryEngine::projection_builds() const {
    std::lock_guard guard(lock_);
    return projection_builds_;
}

std::int64_t ObserverQueryEngine::model_builds() const {
    std::lock_guard guard(lock_);
    return model_builds_;
}

}  // namespace lorvane::observer
