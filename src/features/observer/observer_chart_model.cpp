/*
 * Turns layers of windowed counts into chart models holding ready-made axis limits, tooltip texts,
 * hover cards and legend rates, so that drawing needs no further arithmetic. One central builder
 * makes a model for a single metric, "share" or "count", in one pass over the windows. Two
 * wrappers call it once per metric on the same shared layer list: one with the layers as given,
 * the other after dropping rare archetypes. Per-window arrays are indexed by the position in the
 * model's points, and per-layer arrays by the position in the layer list, so neither list may be
 * reordered afterwards.
 */
#include "features/observer/observer_chart_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "features/observer/observer_presentation.h"

namespace lorvane::observer {

namespace {

// These are string views, so each use in a concatenation is wrapped in std::string first.
constexpr std::string_view DOT = " \u00b7 ";
constexpr std::string_view DASH = "\u2013";

struct WindowTimes {
    LocalObservationTime start;
    LocalObservationTime end;
};

double metric_value(const ObserverPoint& point, bool share) {
    return share ? point.share : static_cast<double>(point.count);
}

// Only the start's day is printed. A window running from 23:30 to 00:00 is therefore labelled with
// the day it began on.
std::string hover_interval(const WindowTimes& times) {
    return times.start.day + std::string(DOT) + times.start.time + std::string(DASH) + times.end.time;
}

// The window's total decides whether there is a value at all, while the percentage comes from the
// layer's own point. An empty window shows a dash, which keeps it apart from a real 0%.
std::string hover_value(const ObserverPoint& row, const ObserverPoint& point) {
    return row.total != 0 ? one_decimal(point.share) + "% of field" : std::string("\u2014");
}

// Layers may hold fewer points than the model has windows. Past the end this gives null, which the
// callers read as a zero count and share.
const ObserverPoint* point_at(const ObserverLayer& layer, std::size_t window) {
    return window < layer.points.size() ? &layer.points[window] : nullptr;
}

// Covers the layer's own points, whatever number of windows the model has.
std::int64_t summed_count(const ObserverLayer& layer) {
    std::int64_t sum = 0;
    for (const ObserverPoint& point : layer.points) sum += point.count;
    return sum;
}

// The heading, one line per listed layer, the extra line when asked and the
// closing line of an empty window.
std::string layer_tooltip(const std::string& heading, const std::vector<ObserverLayer>& layers,
                          const std::vector<std::size_t>& listed, std::size_t window, std::int64_t total,
                          std::size_t extra) {
    std::string text = heading;
    for (const std::size_t index : listed) {
        const ObserverLayer& layer = layers[index];
        const ObserverPoint* point = point_at(layer, window);
        const std::int64_t count = point != nullptr ? point->count : 0;
        const double share = point != nullptr ? point->share : 0.0;
        text += "\n" + layer.name + ": " + thousands(count) + std::string(DOT) + one_decimal(share) + "%";
    }
    // The extra count is passed as 0 for tooltips that don't summarise the whole field, which
    // leaves this line out.
    if (extra > 0) text += "\n+" + std::to_string(extra) + " other archetypes" + std::string(DOT) + "select one to focus";
    if (total == 0) text += "\nNo observations in this interval";
    return text;
}

}  // namespace

ObserverChartModelPtr build_observer_chart_model(ObserverLayers layers, std::string_view metric,
                                                 const ChartModelOptions& options) {
    if (metric != "share" && metric != "count") throw ValueError(std::string(UNSUPPORTED_CHART_METRIC));
    // A null list is treated as an empty one, so the dereference below is valid and the model
    // never holds a null list.
    if (!layers) layers = std::make_shared<const std::vector<ObserverLayer>>();
    const bool share = metric == "share";
    const std::vector<ObserverLayer>& all = *layers;
    auto model = std::make_shared<ObserverChartModel>();
    model->layers = layers;
    model->title = options.title;
    model->metric = std::string(metric);
    model->accent = options.accent;
    // Given points take precedence over the first layer's. This lets a chart keep its windows when
    // no layer is left to take them from.
    if (options.points) {
        model->points = *options.points;
    } else if (!all.empty()) {
        model->points = all.front().points;
    }
    const std::vector<ObserverPoint>& points = model->points;
    const std::size_t windows = points.size();

    model->values.reserve(windows);
    for (const ObserverPoint& point : points) model->values.push_back(metric_value(point, share));

    std::vector<std::int64_t> sums(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        sums[i] = summed_count(all[i]);
        // The remainder layer has no key, so it is left out of the ranking and, through it, out of
        // the line scale below.
        if (all[i].key) model->ranked.push_back(i);
    }
    // The stable sort leaves layers with equal sums in their incoming order.
    std::stable_sort(model->ranked.begin(), model->ranked.end(),
                     [&](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });

    double raw = 0;
    for (const std::size_t index : model->ranked) {
        for (const ObserverPoint& point : all[index].points) raw = std::max(raw, metric_value(point, share));
    }
    // The line axis leaves about 8% headroom and rounds up to a whole step. A largest count of 7
    // gives 7.56 and an axis of 8; 25 gives 27 and, with steps of 10, an axis of 30. The outer max
    // keeps the axis at one step or more when all values are 0.
    const double step = share || raw > 10 ? 10.0 : 1.0;
    model->line_maximum = std::max(step, std::ceil(raw * 1.08 / step) * step);
    // Headroom could push a percentage axis past the possible range: 95 gives 102.6, rounds up to
    // 110 and is cut back to 100.
    if (share) model->line_maximum = std::min(model->line_maximum, 100.0);
    double largest_value = 0;
    for (const double value : model->values) largest_value = std::max(largest_value, value);
    std::int64_t largest_total = 0;
    for (const ObserverPoint& point : points) largest_total = std::max(largest_total, point.total);
    // For counts, this limit follows the model's own point values, while the next follows the
    // whole window totals. The floor of 1 keeps both above zero when nothing was observed.
    model->basic_maximum = share ? 100.0 : std::max(1.0, largest_value) * 1.1;
    model->glass_maximum = share ? 100.0 : std::max(1.0, static_cast<double>(largest_total)) * 1.08;

    // Layers grouped by key, in first-appearance order.
    std::vector<std::pair<std::optional<ArchetypeKey>, std::vector<std::size_t>>> by_key;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Two empty keys compare equal, so layers without a key fall into one group and share one
        // focus tooltip.
        auto found = std::find_if(by_key.begin(), by_key.end(), [&](const auto& e) { return e.first == all[i].key; });
        if (found == by_key.end()) {
            by_key.emplace_back(all[i].key, std::vector<std::size_t>{i});
        } else {
            found->second.push_back(i);
        }
    }
    std::vector<std::vector<std::string>> focused(by_key.size());
    model->hover_cards.assign(all.size(), {});
    for (auto& cards : model->hover_cards) cards.reserve(windows);
    model->stamps.reserve(windows);
    model->line_stamps.reserve(windows);
    model->single_tooltips.reserve(windows);
    model->overview_tooltips.reserve(windows);
    model->empty_focus_tooltips.reserve(windows);
    model->cumulative.reserve(windows);

    // The overview's extra line names the layers beyond the five listed.
    const std::size_t extra = all.size() > 5 ? all.size() - 5 : 0;
    std::vector<std::size_t> order(all.size());
    std::int64_t totals_sum = 0;
    // Each round appends one entry to every per-window array, which keeps them aligned with the
    // points.
    for (std::size_t w = 0; w < windows; ++w) {
        const ObserverPoint& row = points[w];
        totals_sum += row.total;
        const WindowTimes times{local_observation_parts(row.at, options.zone),
                                local_observation_parts(row.end, options.zone)};
        const std::string stamp = times.start.day + " " + times.start.time;
        model->stamps.push_back(stamp);
        model->line_stamps.push_back(times.start.day + "\n" + times.start.time);
        model->single_tooltips.push_back(times.start.day + " " + times.start.time + std::string(DASH) +
                                         times.end.time + "\n" + model->title + ": " + thousands(row.count) +
                                         " observations\n" + one_decimal(row.share) + "% of " + thousands(row.total) +
                                         " opponents in this interval");
        const std::string heading = stamp + "\n" + thousands(row.total) + " observed opponents";

        // The order is reset for each window. Without this, ties would follow the previous
        // window's ranking instead of the layer order.
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const ObserverPoint* pa = point_at(all[a], w);
            const ObserverPoint* pb = point_at(all[b], w);
            return (pa != nullptr ? pa->count : 0) > (pb != nullptr ? pb->count : 0);
        });
        const std::vector<std::size_t> top(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, order.size())));
        model->overview_tooltips.push_back(layer_tooltip(heading, all, top, w, row.total, extra));
        model->empty_focus_tooltips.push_back(layer_tooltip(heading, all, {}, w, row.total, 0));
        for (std::size_t k = 0; k < by_key.size(); ++k) {
            focused[k].push_back(layer_tooltip(heading, all, by_key[k].second, w, row.total, 0));
        }

        // Equals the row's total unless the point carries a separate observed total. It separates
        // a window with nothing recorded from one whose observations were all filtered out.
        const std::int64_t observed = row.field_total();
        const std::string interval = hover_interval(times);
        double cumulative = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const ObserverLayer& layer = all[i];
            const ObserverPoint* found = point_at(layer, w);
            // A missing point becomes a zero one with the row's times, so each layer still gets a
            // card for this window.
            const ObserverPoint point = found != nullptr ? *found : ObserverPoint{row.at, row.end, 0, 0, 0, {}, {}};
            cumulative += metric_value(point, share);
            ObservationHoverModel card;
            // With 12 of 40 the card reads "12 of 40 observations"; if the observed total were 55
            // it would read "12 of 40 shown", followed by "55 total".
            if (row.total != 0) {
                card.name = layer.name;
                card.count = thousands(point.count) + " of " + thousands(row.total) +
                             (observed != row.total ? " shown" + std::string(DOT) + thousands(observed) + " total"
                                                    : std::string(" observations"));
            } else if (observed != 0) {
                card.name = "No opponents above 3%";
                card.count = "All observations are below the chart threshold";
            } else {
                card.name = "No observations";
                card.count = "No recorded opponents in this interval";
            }
            card.interval = interval;
            card.value = hover_value(row, point);
            if (layer.key) card.card_class = layer.key->cls;
            card.row = row;
            card.point = point;
            model->hover_cards[i].push_back(std::move(card));
        }
        // The height of the full stack in this window, in the chosen metric and including the
        // remainder layer.
        model->cumulative.push_back(cumulative);
        if (row.total != 0) ++model->occupied;
    }
    // The groups have distinct keys, so no emplace is refused and the texts can be moved out.
    for (std::size_t k = 0; k < by_key.size(); ++k) model->focused_tooltips.emplace(by_key[k].first, std::move(focused[k]));

    model->legend_rates.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The rate is weighted by observations, not averaged over windows: 1 of 10 and 30 of 90
        // give 31 of 100, so 31%, where the mean of the two shares would be about 21.7%. A dash
        // replaces it when nothing was observed.
        model->legend_rates.push_back(totals_sum == 0 ? std::string("\u2014")
                                                      : one_decimal(share_of(sums[i], totals_sum)) + "%");
    }
    model->footer = std::to_string(model->occupied) + "/" + std::to_string(windows) + " intervals observed" +
                    std::string(DOT) + "most frequent archetypes at the base";
    return model;
}

// Keeps the archetypes whose part of the whole field exceeds the minimum, a fraction and not a
// percentage. The field is summed from the first layer alone, so the layers must carry the same
// window totals. No layers or an empty field give an empty result, which also avoids a division by
// zero.
std::vector<ObserverLayer> spy_chart_layers(const std::vector<ObserverLayer>& layers, double minimum) {
    std::vector<ObserverLayer> kept;
    if (layers.empty()) return kept;
    std::int64_t field = 0;
    for (const ObserverPoint& point : layers.front().points) field += point.total;
    if (field == 0) return kept;
    for (const ObserverLayer& layer : layers) {
        if (!layer.key) continue;
        // The small tolerance drops a layer lying exactly on the limit despite rounding. With a
        // minimum of 0.03 and a field of 1000, a sum of 30 is dropped and 31 is kept.
        if (static_cast<double>(summed_count(layer)) / static_cast<double>(field) <= minimum + 1e-12) continue;
        ObserverLayer copy = layer;
        // Works on a copy, as the input is read-only. Total and share stay unchanged, so a kept
        // layer's percentages still refer to the whole field.
        for (ObserverPoint& point : copy.points) {
            point.observed_total = point.total;
            point.observed_share = point.share;
        }
        kept.push_back(std::move(copy));
    }
    return kept;
}

ObserverChartModels spy_chart_models(const std::vector<ObserverLayer>& layers, const date::time_zone* zone) {
    auto kept = std::make_shared<const std::vector<ObserverLayer>>(spy_chart_layers(layers));
    ChartModelOptions options;
    options.zone = zone;
    if (!kept->empty()) {
        options.points = kept->front().points;
    } else if (!layers.empty()) {
        // No archetype passed the filter, but the windows should still appear on the time axis.
        // Their visible numbers are cleared, so they count as unoccupied in the footer.
        std::vector<ObserverPoint> points = layers.front().points;
        for (ObserverPoint& point : points) {
            // Must come before the total is cleared, since it preserves how much was really
            // observed.
            point.observed_total = point.total;
            point.count = 0;
            point.total = 0;
            point.share = 0;
        }
        options.points = std::move(points);
    } else {
        options.points = std::vector<ObserverPoint>{};
    }
    auto models = std::make_shared<std::map<std::string, ObserverChartModelPtr, std::less<>>>();
    models->emplace("share", build_observer_chart_model(kept, "share", options));
    models->emplace("count", build_observer_chart_model(kept, "count", options));
    return models;
}

ObserverChartModels observer_chart_models(const std::vector<ObserverLayer>& layers, const date::time_zone* zone) {
    // Copied once and shared by both models, which keep the list alive after the caller's layers
    // are gone.
    auto all = std::make_shared<const std::vector<ObserverLayer>>(layers);
    ChartModelOptions options;
    options.zone = zone;
    auto models = std::make_shared<std::map<std::string, ObserverChartModelPtr, std::less<>>>();
    models->emplace("share", build_observer_chart_model(all, "share", options));
    models->emplace("count", build_observer_chart_model(all, "count", options));
    return models;
}

// Builds a single card outside a model. Unlike the cards built there, it ignores the observed
// total, so a window with a zero total reads as having no observations even if some were filtered
// out.
ObservationHoverModel observation_hover_model(std::string_view name, const ObserverPoint& row,
                                              const ObserverPoint& point, const std::optional<std::string>& card_class,
                                              const date::time_zone* zone) {
    const WindowTimes times{local_observation_parts(row.at, zone), local_observation_parts(row.end, zone)};
    ObservationHoverModel card;
    card.name = row.total != 0 ? std::string(name) : std::string("No observations");
    card.interval = hover_interval(times);
    card.value = hover_value(row, point);
    card.count = row.total != 0 ? thousands(point.count) + " of " + thousands(row.total) + " observations"
                                : std::string("No recorded opponents in this interval");
    card.card_class = card_class;
    card.row = row;
    card.point = point;
    return card;
}

}  // namespace lorvane::observer
