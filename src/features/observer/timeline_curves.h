#pragma once

// The curve geometry of the Spy Reports timelines: a bounded monotone cubic
// resampling of several series over shared x positions, and the split of a
// chart's intervals into drawable runs that never bridge a gap.

#include <span>
#include <string_view>
#include <vector>

#include "features/observer/observer_buckets.h"

namespace lorvane::observer {

// Sampled x positions and one sampled list per series.
struct SmoothedSeries {
    std::vector<double> xs;
    std::vector<std::vector<double>> series;

    friend bool operator==(const SmoothedSeries&, const SmoothedSeries&) = default;
};

// Monotone cubic Hermite resampling (shell::monotone_slopes):
// `subdivisions` samples per interval, each clamped between the interval's
// two values, then (when `normalized`) rescaled so a step with a non-zero
// sum adds up to 100; the last x and the series' last values close the
// lists, rescaled the same way when `normalized`. Fewer than two positions
// return the input (a single position rescaled when `normalized`). Every
// series has one value per position.
[[nodiscard]] SmoothedSeries smooth_stack(std::span<const double> xs, const std::vector<std::vector<double>>& series,
                                          bool normalized = false, int subdivisions = 8);

// One drawable run of consecutive observed intervals: x positions from the
// run's first start to its last end, and per layer its sampled values.
struct IntervalSegment {
    std::vector<double> xs;
    std::vector<std::vector<double>> values;

    friend bool operator==(const IntervalSegment&, const IntervalSegment&) = default;
};

// The runs of intervals with a non-zero total over [left, left + width],
// each resampled at the interval centres with flat caps at its true bin
// edges; the values are the layers' `metric` ("share" or "count"), and
// "share" is normalised only with `normalize_share`.
[[nodiscard]] std::vector<IntervalSegment> interval_segments(const std::vector<ObserverPoint>& points,
                                                             const std::vector<ObserverLayer>& layers,
                                                             std::string_view metric, double left, double width,
                                                             bool normalize_share = true);

// The boundaries of a run's stacked layers, bottom first, one value per x of
// the run: the first all 0, each next one the previous plus the layer's
// values (the layers in model order from the bottom). Layers of values at
// least 0 therefore never cross, at the samples or between them (both
// boundaries of a band are eased alike between two samples).
[[nodiscard]] std::vector<std::vector<double>> stacked_boundaries(const IntervalSegment& run);

}  // namespace lorvane::observer
