/*
 * Assembles the finished result from a projection, with each step feeding the next. The rows
 * decide whether the requested selection survives, the selection and the row count shape the
 * layers, and grouping the layers sets the displayed interval, which the summary then spells out.
 * The chart and table models are derived last, from the same rows and layers, so the order of the
 * steps matters.
 */
#include "features/observer/observer_view_model.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace lorvane::observer {

// Only the three exact lengths get a caption of their own; any other is cut to whole hours, so
// 172800 gives "Last 48 hours" and 5400 gives "Last 1 hours".
std::string observer_duration_caption(std::int64_t duration) {
    if (duration == 86400) return "Last 24 hours";
    if (duration == 259200) return "Last 3 days";
    if (duration == 604800) return "Last 7 days";
    return "Last " + std::to_string(duration / 3600) + " hours";
}

ObserverArtifactFacts observer_artifact_facts(const Value& artifact) {
    ObserverArtifactFacts facts;
    // Both facts stay 0 here, which the summary turns into a dash for the end time and no
    // zero-match hint.
    if (!artifact.is_map()) return facts;
    facts.end = artifact_time(artifact, "end_at");
    if (const Value& total = artifact["total"]; total.is_number()) facts.published_total = total.as_double();
    return facts;
}

ObserverViewModelPtr build_observer_view_model(const ObserverArtifactFacts& artifact,
                                               const ObserverProjection& projection,
                                               std::shared_ptr<const ObserverQuery> query, std::int64_t scope,
                                               std::vector<std::string> classes, const date::time_zone* zone) {
    if (!query) query = ObserverQuery::make();
    auto model = std::make_shared<ObserverViewModel>();
    model->scope = scope;
    // The projection's list is shared, not copied, so models of one projection hold the identical
    // rows. A null list becomes an empty one because it is dereferenced below.
    model->rows = projection.rows ? projection.rows : std::make_shared<const std::vector<ObserverProjectionRow>>();
    model->total = projection.total;
    std::sort(classes.begin(), classes.end());
    model->classes = std::move(classes);

    const std::vector<ObserverProjectionRow>& rows = *model->rows;
    // A selection with no matching row is dropped from the model, while the query stored in it
    // still carries the request.
    if (query->selected()) {
        const ArchetypeKey& wanted = *query->selected();
        if (std::any_of(rows.begin(), rows.end(), [&](const ObserverProjectionRow& row) { return row.key() == wanted; })) {
            model->selected = wanted;
        }
    }
    std::vector<ObserverLayer> layers = layers_from_buckets(
        projection.buckets, std::max<std::int64_t>(1, static_cast<std::int64_t>(rows.size())), model->selected);
    std::int64_t factor = 1;
    // Grouping widens the displayed interval by the returned factor: 21600 with a factor of 4
    // becomes 86400, shown as "24h intervals". Other resolutions keep a factor of 1.
    if (query->resolution() == "overview") std::tie(layers, factor) = overview_layers(layers);
    model->interval = query->interval() * factor;

    std::int64_t unknown = 0;
    for (const ObserverProjectionRow& row : rows) {
        if (row.source == "unknown") unknown += row.count;
    }
    std::string summary = thousands(projection.total) + " observations \u00b7 " + thousands(unknown) +
                          " unidentified \u00b7 " + observer_duration_caption(query->duration()) + " \u00b7 " +
                          std::to_string(model->interval / 3600) + "h intervals \u00b7 through " +
                          (artifact.end != 0 ? local_observation_time(artifact.end, zone != nullptr ? zone : contract::local_time_zone())
                                             : std::string("\u2014"));
    // The hint needs both conditions: a publication that is itself empty gets none, since changing
    // the filters would not bring up any rows.
    if (projection.total == 0 && artifact.published_total != 0) summary += ZERO_MATCH_HINT;
    model->summary = std::move(summary);

    // Must run before the layers are moved into the model below. The zone is passed on as it came,
    // null included; only the summary replaces null with the local zone itself.
    model->chart_models = spy_chart_models(layers, zone);
    model->table_rows = std::make_shared<const std::vector<ObserverTableRow>>(observer_table_rows(rows));
    model->layers = std::make_shared<const std::vector<ObserverLayer>>(std::move(layers));
    model->query = std::move(query);
    return model;
}

ObserverViewModelPtr build_observer_view_model(const Value& artifact, const ObserverProjection& projection,
                                               std::shared_ptr<const ObserverQuery> query, std::int64_t scope,
                                               std::vector<std::string> classes, const date::time_zone* zone) {
    return build_observer_view_model(observer_artifact_facts(artifact), projection, std::move(query), scope,
                                     std::move(classes), zone);
}

}  // namespace lorvane::observer
