#pragma once

// The frozen result of one Spy Reports query: the identified archetypes with
// their counts and shares, one time series per archetype, the summary line,
// the class list and the prepared chart and table models. Collections are
// shared read-only, so views compare them by identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/timestamps.h"
#include "features/observer/observer_buckets.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_presentation.h"
#include "features/observer/observer_query.h"

namespace lorvane::observer {

inline constexpr std::string_view ZERO_MATCH_HINT =
    " \u00b7 No observations match these filters. Select All ranks / All classes to see the publication.";

using ObserverTableRows = std::shared_ptr<const std::vector<ObserverTableRow>>;

class ObserverViewModel final : public Object {
public:
    std::int64_t scope = 0;
    std::shared_ptr<const ObserverQuery> query;
    ObserverRows rows;
    ObserverLayers layers;
    std::vector<std::string> classes;  // sorted
    std::string summary;
    std::int64_t total = 0;
    std::int64_t interval = 0;  // the displayed window length after grouping
    std::optional<ArchetypeKey> selected;
    ObserverChartModels chart_models;  // may be null
    ObserverTableRows table_rows;      // may be null

    [[nodiscard]] std::string_view type_name() const noexcept override { return "ObserverViewModel"; }
};

using ObserverViewModelPtr = std::shared_ptr<const ObserverViewModel>;

// "Last 24 hours", "Last 3 days", "Last 7 days" or "Last {n} hours".
[[nodiscard]] std::string observer_duration_caption(std::int64_t duration);

// The artifact's facts the view model reads besides the projection.
struct ObserverArtifactFacts {
    std::int64_t end = 0;           // `end_at`, 0 when missing
    double published_total = 0;     // `total`
};
[[nodiscard]] ObserverArtifactFacts observer_artifact_facts(const Value& artifact);

[[nodiscard]] ObserverViewModelPtr build_observer_view_model(const ObserverArtifactFacts& artifact,
                                                             const ObserverProjection& projection,
                                                             std::shared_ptr<const ObserverQuery> query,
                                                             std::int64_t scope, std::vector<std::string> classes,
                                                             const date::time_zone* zone = nullptr);
[[nodiscard]] ObserverViewModelPtr build_observer_view_model(const Value& artifact,
                                                             const ObserverProjection& projection,
                                                             std::shared_ptr<const ObserverQuery> query,
                                                             std::int64_t scope, std::vector<std::string> classes,
                                                             const date::time_zone* zone = nullptr);

}  // namespace lorvane::observer
