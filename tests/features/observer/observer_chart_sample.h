#pragma once

// The Spy Reports layers of the small sample artifact as the page queries
// them, for the chart pictures, widget tests and benchmarks. Header-only, so
// the test tool, the Qt tests and the benchmarks share it without another
// compiled file.

#include <cstddef>
#include <memory>
#include <vector>

#include "contract/timestamps.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"

namespace lorvane::test {

// The layers of a query over the sample, times in UTC.
inline observer::ObserverLayers observer_sample_layers(const observer::ObserverQueryFields& fields) {
    static const Value artifact = observer_sample();
    observer::ObserverQueryEngine engine(4, 12, {}, contract::time_zone_named("UTC"));
    return engine.calculate(artifact, observer::ObserverQuery(fields))->layers;
}

// Every region over the last week in 6-hour windows: a field of forty
// archetypes of about 2.6% each, none above the chart's 3%.
inline observer::ObserverLayers observer_sample_layers() {
    observer::ObserverQueryFields fields;
    fields.region = std::nullopt;
    return observer_sample_layers(fields);
}

// The Top 100 zone in EU over the last 24 hours in hourly windows: ten
// archetypes of several classes above 3% over 24 windows.
inline observer::ObserverLayers observer_sample_top_layers() {
    observer::ObserverQueryFields fields;
    fields.rank = observer::RANK_ZONES[4].selection();
    fields.region = std::string("EU");
    fields.duration = 86400;
    fields.interval = 3600;
    return observer_sample_layers(fields);
}

// The layers with the windows from..to (inclusive) left unobserved, as a
// publication outage leaves them.
inline observer::ObserverLayers observer_sample_outage(const observer::ObserverLayers& layers, std::size_t from,
                                                       std::size_t to) {
    auto copy = std::make_shared<std::vector<observer::ObserverLayer>>(*layers);
    for (observer::ObserverLayer& layer : *copy) {
        for (std::size_t i = from; i <= to && i < layer.points.size(); ++i) {
            observer::ObserverPoint& p = layer.points[i];
            p.count = 0;
            p.total = 0;
            p.share = 0;
            p.observed_total.reset();
            p.observed_share.reset();
        }
    }
    return copy;
}

// The page's chart model of a metric over the layers, in UTC.
inline observer::ObserverChartModelPtr observer_sample_chart(const observer::ObserverLayers& layers,
                                                             const char* metric = "share") {
    return observer::spy_chart_models(*layers, contract::time_zone_named("UTC"))->at(metric);
}

}  // namespace lorvane::test
