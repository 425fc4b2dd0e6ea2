/*
 * Turns interval data into sampled curves ready for stacking. The intervals are first split into
 * runs wherever a total is 0, then each run's centres and layer values go through the smoother,
 * and flat caps extend the result to the run's outer edges. Stacking is a separate step that adds
 * up the layers of one finished run. All layers of a run share one list of x positions, which is
 * what allows them to be summed sample by sample.
 */
#include "features/observer/timeline_curves.h"

#include <algorithm>
#include <cstddef>

#include "features/shell/monotone_curve.h"

namespace lorvane::observer {

namespace {

// Rescales the samples at `at` to add up to 100 (left alone when they add up
// to 0).
void normalise_column(std::vector<std::vector<double>>& series, std::size_t at) {
    // A series too short to reach this column counts as 0 and is left unchanged. Values of 30 and
    // 20 become 60 and 40.
    double sum = 0.0;
    for (const auto& values : series) sum += at < values.size() ? values[at] : 0.0;
    if (sum == 0.0) return;
    for (auto& values : series) {
        if (at < values.size()) values[at] = 100.0 * values[at] / sum;
    }
}

}  // namespace

SmoothedSeries smooth_stack(std::span<const double> xs, const std::vector<std::vector<double>>& series,
                            bool normalized, int subdivisions) {
    SmoothedSeries result;
    const std::size_t n = xs.size();
    if (n < 2) {
        result.xs.assign(xs.begin(), xs.end());
        result.series = series;
        if (normalized && n == 1) normalise_column(result.series, 0);
        return result;
    }
    const std::size_t steps = static_cast<std::size_t>(std::max(1, subdivisions));
    // Each interval contributes its left end and inner samples, and the last position is added
    // once: 3 positions with 8 steps give 2 * 8 + 1 = 17 samples.
    const std::size_t samples = (n - 1) * steps + 1;
    const std::size_t count = series.size();

    std::vector<std::vector<double>> slopes(count);
    for (std::size_t s = 0; s < count; ++s) slopes[s] = shell::monotone_slopes(xs, series[s]);

    result.xs.reserve(samples);
    result.series.assign(count, {});
    for (auto& values : result.series) values.reserve(samples);

    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = xs[k + 1] - xs[k];
        for (std::size_t step = 0; step < steps; ++step) {
            // Runs from 0 up to but not including 1, because the right end is emitted as the first
            // sample of the next interval; otherwise inner positions would appear twice.
            const double t = static_cast<double>(step) / static_cast<double>(steps);
            const double t2 = t * t;
            const double t3 = t2 * t;
            // The cubic Hermite weights for the two end values and the two end slopes. Halfway, at
            // t = 0.5, they are 0.5, 0.125, 0.5 and -0.125. The slopes are multiplied by h below
            // because t measures the interval as length 1.
            const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
            const double h10 = t3 - 2.0 * t2 + t;
            const double h01 = -2.0 * t3 + 3.0 * t2;
            const double h11 = t3 - t2;
            double sum = 0.0;
            for (std::size_t s = 0; s < count; ++s) {
                const double y0 = series[s][k];
                const double y1 = series[s][k + 1];
                double value = h00 * y0 + h10 * h * slopes[s][k] + h01 * y1 + h11 * h * slopes[s][k + 1];
                // Keeps a sample from overshooting its end values, so inputs of at least 0 cannot
                // produce a negative band in the stack.
                value = std::clamp(value, std::min(y0, y1), std::max(y0, y1));
                result.series[s].push_back(value);
                sum += value;
            }
            // Rescaling uses the sum of the clamped values, so it has to wait until every series
            // has its sample for this step.
            if (normalized && sum != 0.0) {
                for (std::size_t s = 0; s < count; ++s) result.series[s].back() = 100.0 * result.series[s].back() / sum;
            }
            result.xs.push_back(xs[k] + t * h);
        }
    }
    result.xs.push_back(xs[n - 1]);
    for (std::size_t s = 0; s < count; ++s) result.series[s].push_back(series[s][n - 1]);
    // The closing sample is normalised like every other one, so a stack of
    // shares ends at the height it keeps all along (and the run's flat cap
    // continues it) instead of dropping to the raw shares' sum.
    if (normalized) normalise_column(result.series, result.xs.size() - 1);
    return result;
}

std::vector<IntervalSegment> interval_segments(const std::vector<ObserverPoint>& points,
                                               const std::vector<ObserverLayer>& layers, std::string_view metric,
                                               double left, double width, bool normalize_share) {
    std::vector<IntervalSegment> runs;
    if (points.empty()) return runs;
    const double start = static_cast<double>(points.front().at);
    const double end = static_cast<double>(points.back().end);
    // The lower bound of 1 avoids a division by zero when the points span no time. The points must
    // be in time order, since only the first start and the last end are read.
    const double scale = width / std::max(1.0, end - start);
    const auto x_of = [&](double stamp) { return left + (stamp - start) * scale; };
    const bool share = metric == "share";
    const bool normalized = normalize_share && share;
    // Gives about one sample per unit of width, but at least 8 per interval: 800 wide with 20
    // points gives 40, while 200 points would give 4 and are raised to 8.
    const int subdivisions =
        std::max(8, static_cast<int>(width / std::max<double>(1.0, static_cast<double>(points.size()))));
    const auto value_of = [&](const ObserverLayer& layer, std::size_t i) -> double {
        // A layer with fewer points than the chart reads as 0 there, so each layer still supplies
        // one value per centre, as the smoother requires.
        if (i >= layer.points.size()) return 0.0;
        return share ? layer.points[i].share : static_cast<double>(layer.points[i].count);
    };

    std::vector<double> centres;
    std::vector<std::vector<double>> values(layers.size());
    std::size_t i = 0;
    while (i < points.size()) {
        // An interval without observations belongs to no run, which leaves a gap in the chart.
        // Totals of 5, 3, 0, 4 give one run over the first two intervals and another over the
        // last.
        if (points[i].total == 0) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < points.size() && points[last + 1].total != 0) ++last;
        centres.clear();
        for (auto& list : values) list.clear();
        for (std::size_t j = i; j <= last; ++j) {
            centres.push_back(x_of((static_cast<double>(points[j].at) + static_cast<double>(points[j].end)) / 2.0));
            for (std::size_t l = 0; l < layers.size(); ++l) values[l].push_back(value_of(layers[l], j));
        }
        SmoothedSeries smooth = smooth_stack(centres, values, normalized, subdivisions);

        IntervalSegment run;
        run.xs.reserve(smooth.xs.size() + 2);
        // The curve only spans the centres, so the run's outer edges are added around it. A run of
        // a single interval ends up with three positions, start, centre and end, all at the same
        // value.
        run.xs.push_back(x_of(static_cast<double>(points[i].at)));
        run.xs.insert(run.xs.end(), smooth.xs.begin(), smooth.xs.end());
        run.xs.push_back(x_of(static_cast<double>(points[last].end)));
        run.values.resize(layers.size());
        for (std::size_t l = 0; l < layers.size(); ++l) {
            const std::vector<double>& sampled = smooth.series[l];
            std::vector<double>& out = run.values[l];
            out.reserve(sampled.size() + 2);
            // Reading the first and last sample is valid because a run holds at least one
            // interval, so the smoother returns at least one value per layer.
            out.push_back(sampled.front());
            out.insert(out.end(), sampled.begin(), sampled.end());
            out.push_back(sampled.back());
        }
        runs.push_back(std::move(run));
        i = last + 1;
    }
    return runs;
}

// Band l lies between boundaries l and l + 1, so there is one more boundary than layers. Layers
// (2, 3) and (1, 1) give (0, 0), (2, 3) and (3, 4).
std::vector<std::vector<double>> stacked_boundaries(const IntervalSegment& run) {
    std::vector<std::vector<double>> boundaries;
    boundaries.reserve(run.values.size() + 1);
    boundaries.emplace_back(run.xs.size(), 0.0);
    for (const std::vector<double>& layer : run.values) {
        std::vector<double> next = boundaries.back();
        // Where a layer has fewer values than the run has positions, the boundary stays on the one
        // below it.
        for (std::size_t i = 0; i < next.size() && i < layer.size(); ++i) next[i] += layer[i];
        boundaries.push_back(std::move(next));
    }
    return boundaries;
}

}  // namespace lorvane::observer
