#pragma once

// The chart content of the Spy Reports page for the metrics "share" and
// "count": points, stamps, tooltips, hover cards, axis maxima and legend
// rates, and the rule that keeps rare archetypes off the chart. Counts stay
// the observed counts and kept shares are never re-normalised.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/timestamps.h"
#include "features/observer/observer_buckets.h"

namespace lorvane::observer {

inline constexpr std::string_view UNSUPPORTED_CHART_METRIC = "Unsupported chart metric";
inline constexpr std::string_view DEFAULT_CHART_TITLE = "Opponent field over time";
inline constexpr std::string_view DEFAULT_CHART_ACCENT = "#f1ddb0";
inline constexpr double RARE_ARCHETYPE_SHARE = 0.03;

struct ObservationHoverModel {
    std::string name;
    std::string interval;
    std::string value;
    std::string count;
    std::optional<std::string> card_class;
    ObserverPoint row;    // the window's chart point
    ObserverPoint point;  // the layer's point in the window

    friend bool operator==(const ObservationHoverModel&, const ObservationHoverModel&) = default;
};

struct ObserverChartModel {
    std::vector<ObserverPoint> points;
    ObserverLayers layers;
    std::string title;
    std::string metric;
    std::string accent;
    std::vector<double> values;
    double basic_maximum = 0;
    double glass_maximum = 0;
    double line_maximum = 0;
    std::vector<std::size_t> ranked;
    std::vector<double> cumulative;
    std::int64_t occupied = 0;
    std::vector<std::string> stamps;
    std::vector<std::string> line_stamps;
    std::vector<std::string> single_tooltips;
    std::vector<std::string> overview_tooltips;
    std::vector<std::string> empty_focus_tooltips;
    std::map<std::optional<ArchetypeKey>, std::vector<std::string>> focused_tooltips;
    std::vector<std::vector<ObservationHoverModel>> hover_cards;  // per layer, per window
    std::vector<std::string> legend_rates;
    std::string footer;
};

using ObserverChartModelPtr = std::shared_ptr<const ObserverChartModel>;
// "share" and "count".
using ObserverChartModels = std::shared_ptr<const std::map<std::string, ObserverChartModelPtr, std::less<>>>;

struct ChartModelOptions {
    std::optional<std::vector<ObserverPoint>> points;
    std::string title = std::string(DEFAULT_CHART_TITLE);
    std::string accent = std::string(DEFAULT_CHART_ACCENT);
    const date::time_zone* zone = nullptr;  // null: the computer's local zone
};

// metric "share" or "count" (else a ValueError UNSUPPORTED_CHART_METRIC).
[[nodiscard]] ObserverChartModelPtr build_observer_chart_model(ObserverLayers layers, std::string_view metric = "share",
                                                               const ChartModelOptions& options = {});

// The layers kept for the chart: keyed layers whose summed count over the
// field total exceeds `minimum`; their points carry observed_total and
// observed_share.
[[nodiscard]] std::vector<ObserverLayer> spy_chart_layers(const std::vector<ObserverLayer>& layers,
                                                          double minimum = RARE_ARCHETYPE_SHARE);

// The page's chart content over the kept layers.
[[nodiscard]] ObserverChartModels spy_chart_models(const std::vector<ObserverLayer>& layers,
                                                   const date::time_zone* zone = nullptr);
// Both metrics over every layer, without the rare-archetype filter.
[[nodiscard]] ObserverChartModels observer_chart_models(const std::vector<ObserverLayer>& layers,
                                                        const date::time_zone* zone = nullptr);

// The stand-alone hover card of one window.
[[nodiscard]] ObservationHoverModel observation_hover_model(std::string_view name, const ObserverPoint& row,
                                                            const ObserverPoint& point,
                                                            const std::optional<std::string>& card_class = std::nullopt,
                                                            const date::time_zone* zone = nullptr);

}  // namespace lorvane::observer
