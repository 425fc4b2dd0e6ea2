// The timelines' curve geometry: the bounded monotone resampling, checked on
// its own rules and against SciPy's PCHIP interpolator run by python3, and
// the split of intervals into runs that never bridge a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "features/observer/timeline_curves.h"
#include "features/shell/monotone_curve.h"
#include "support/process.h"
#include "support/split_mix64.h"

namespace lorvane::observer {
namespace {

constexpr std::int64_t CURVES_AT = 1772890200;

ObserverPoint curves_point(std::int64_t index, std::int64_t count, std::int64_t total) {
    const std::int64_t at = CURVES_AT + index * 1800;
    return {at, at + 1800, count, total, total > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0,
            {}, {}};
}

TEST(SmoothStack, OneAndTwoPositions) {
    const std::vector<double> one{5.0};
    const SmoothedSeries same = smooth_stack(one, {{3.0}, {7.0}}, false, 8);
    EXPECT_EQ(same.xs, one);
    EXPECT_EQ(same.series, (std::vector<std::vector<double>>{{3.0}, {7.0}}));
    // Normalised, the one position adds up to 100 like every other sample.
    const SmoothedSeries shares = smooth_stack(one, {{3.0}, {7.0}}, true, 8);
    EXPECT_EQ(shares.series, (std::vector<std::vector<double>>{{30.0}, {70.0}}));

    const std::vector<double> two{0.0, 8.0};
    const SmoothedSeries line = smooth_stack(two, {{2.0, 10.0}}, false, 8);
    ASSERT_EQ(line.xs.size(), 9U);
    for (std::size_t i = 0; i < line.xs.size(); ++i) {
        EXPECT_DOUBLE_EQ(line.xs[i], static_cast<double>(i));
        EXPECT_NEAR(line.series[0][i], 2.0 + static_cast<double>(i), 1e-12);
    }
}

TEST(SmoothStack, LocalMaximumStaysFlatAndRealSamplesStayExact) {
    const std::vector<double> xs{0.0, 10.0, 20.0, 30.0, 45.0};
    const std::vector<std::vector<double>> ys{{1.0, 9.0, 4.0, 4.0, 12.0}};
    const SmoothedSeries out = smooth_stack(xs, ys, false, 10);
    ASSERT_EQ(out.xs.size(), 41U);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        EXPECT_EQ(out.xs[k * 10], xs[k]);
        EXPECT_EQ(out.series[0][k * 10], ys[0][k]);
    }
    // Around the maximum at x 10 the curve has a horizontal tangent and
    // never passes 9; every sample stays within its interval's values.
    for (std::size_t i = 0; i + 1 < out.xs.size(); ++i) {
        const std::size_t k = i / 10;
        EXPECT_GE(out.series[0][i], std::min(ys[0][k], ys[0][k + 1]));
        EXPECT_LE(out.series[0][i], std::max(ys[0][k], ys[0][k + 1]));
    }
    // A straight join would lie 0.8 and 0.5 below the maximum there.
    EXPECT_NEAR(out.series[0][9], 9.0, 0.2);
    EXPECT_NEAR(out.series[0][11], 9.0, 0.2);
    // The flat side between the two 4s is flat.
    for (std::size_t i = 20; i <= 30; ++i) EXPECT_EQ(out.series[0][i], 4.0);
}

TEST(SmoothStack, NormalisedStepsAddUpToHundred) {
    const std::vector<double> xs{0.0, 3.0, 7.0, 12.0};
    const SmoothedSeries out =
        smooth_stack(xs, {{10.0, 0.0, 30.0, 5.0}, {20.0, 0.0, 5.0, 15.0}, {3.0, 0.0, 1.0, 50.0}}, true, 8);
    std::size_t zero_steps = 0;
    for (std::size_t i = 0; i < out.xs.size(); ++i) {
        double sum = 0;
        for (const auto& s : out.series) sum += s[i];
        if (sum == 0.0) {
            ++zero_steps;
            continue;
        }
        EXPECT_NEAR(sum, 100.0, 1e-9) << i;
    }
    EXPECT_EQ(zero_steps, 1U);  // the all-zero observation keeps its zeros
    // The closing values are the last observation's, rescaled as well: the
    // stack ends at 100 instead of the raw sum of 70.
    EXPECT_DOUBLE_EQ(out.series[0].back(), 100.0 * 5.0 / 70.0);
    EXPECT_DOUBLE_EQ(out.series[2].back(), 100.0 * 50.0 / 70.0);
}

// On intervals whose two ends both have neighbours the slopes are SciPy's
// PCHIP slopes; only the end slopes differ (the end secants here).
TEST(SmoothStack, AgreesWithScipyPchipOnInteriorIntervals) {
    const std::vector<double> xs{0.0, 1.0, 2.5, 3.0, 5.0, 8.0, 9.0, 12.0, 12.5, 16.0};
    const std::vector<std::vector<double>> ys{{0.0, 4.0, 6.0, 5.0, 9.0, 9.5, 12.0, 2.0, 1.0, 7.0},
                                              {3.0, 3.5, 8.0, 12.0, 12.5, 20.0, 20.5, 40.0, 41.0, 41.5}};
    constexpr int steps = 7;
    const SmoothedSeries out = smooth_stack(xs, ys, false, steps);

    std::ostringstream input;
    input.precision(17);
    for (double x : xs) input << x << ' ';
    input << '\n';
    for (const auto& s : ys) {
        for (double y : s) input << y << ' ';
        input << '\n';
    }
    input << "SAMPLES";
    for (double x : out.xs) input << ' ' << x;
    input << '\n';
    const char* oracle =
        "import sys\n"
        "from scipy.interpolate import PchipInterpolator\n"
        "lines = sys.stdin.read().splitlines()\n"
        "xs = [float(v) for v in lines[0].split()]\n"
        "samples = [float(v) for v in lines[-1].split()[1:]]\n"
        "for line in lines[1:-1]:\n"
        "    f = PchipInterpolator(xs, [float(v) for v in line.split()])\n"
        "    print(' '.join(repr(float(f(x))) for x in samples))\n";
    test::ProcessOptions options;
    options.input = input.str();
    // The system's own interpreter, where the Debian SciPy lives.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? std::string("/usr/bin/python3") : test::program_on_path("python3");
    const test::ProcessResult result = test::run_process({python, "-c", oracle}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::istringstream lines(result.out);
    std::size_t compared = 0;
    for (std::size_t s = 0; s < ys.size(); ++s) {
        std::vector<double> expected(out.xs.size());
        for (double& v : expected) ASSERT_TRUE(lines >> v);
        for (std::size_t i = 0; i + 1 < out.xs.size(); ++i) {
            const std::size_t k = i / steps;
            if (k == 0 || k + 2 >= xs.size()) continue;  // an interval touching an end
            // SciPy does not clamp; a monotone piece needs no clamp either.
            EXPECT_NEAR(out.series[s][i], expected[i], 1e-9) << "series " << s << " sample " << i;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 2U * 7U * steps);
}

TEST(IntervalSegments, RunsNeverBridgeGaps) {
    // Observed 0-1, gap 2, observed 3, gap 4-5, observed 6.
    const std::vector<std::int64_t> totals{10, 20, 0, 40, 0, 0, 30};
    const std::vector<std::int64_t> a{5, 5, 0, 10, 0, 0, 9};
    const std::vector<std::int64_t> b{2, 10, 0, 20, 0, 0, 12};
    std::vector<ObserverPoint> points;
    ObserverLayer first{ArchetypeKey{"MAGE", 1, "active"}, "A", {}};
    ObserverLayer second{ArchetypeKey{"MAGE", 2, "active"}, "B", {}};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        points.push_back(curves_point(static_cast<std::int64_t>(i), totals[i], totals[i]));
        first.points.push_back(curves_point(static_cast<std::int64_t>(i), a[i], totals[i]));
        second.points.push_back(curves_point(static_cast<std::int64_t>(i), b[i], totals[i]));
    }
    const std::vector<ObserverLayer> layers{first, second};
    const double left = 100;
    const double width = 700;  // 100 px per interval

    const auto runs = interval_segments(points, layers, "share", left, width);
    ASSERT_EQ(runs.size(), 3U);
    // The two-interval run: edges at its own bin edges, subdivisions 100.
    EXPECT_EQ(runs[0].xs.front(), 100.0);
    EXPECT_EQ(runs[0].xs.back(), 300.0);
    EXPECT_EQ(runs[0].xs.size(), 100U + 1U + 2U);
    // A single observed interval between two gaps: a flat band over its bin,
    // its shares of 25 and 50 normalised like the other runs' samples.
    EXPECT_EQ(runs[1].xs, (std::vector<double>{400.0, 450.0, 500.0}));
    EXPECT_EQ(runs[1].values[0], (std::vector<double>(3, 100.0 * 25.0 / 75.0)));
    EXPECT_EQ(runs[1].values[1], (std::vector<double>(3, 100.0 * 50.0 / 75.0)));
    EXPECT_EQ(runs[2].xs, (std::vector<double>{700.0, 750.0, 800.0}));
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) EXPECT_LT(runs[r].xs.back(), runs[r + 1].xs.front());

    // Shares are normalised to 100 per step only for "share" and only when
    // asked, up to the run's last observation and its end cap.
    for (std::size_t i = 0; i < runs[0].xs.size(); ++i) {
        EXPECT_NEAR(runs[0].values[0][i] + runs[0].values[1][i], 100.0, 1e-9);
    }
    const auto raw = interval_segments(points, layers, "share", left, width, false);
    EXPECT_EQ(raw[0].values[0][1] + raw[0].values[1][1], 70.0);
    EXPECT_EQ(raw[0].values[0].back() + raw[0].values[1].back(), 75.0);
    const auto counts = interval_segments(points, layers, "count", left, width);
    EXPECT_EQ(counts[1].values[1], (std::vector<double>{20.0, 20.0, 20.0}));
    EXPECT_EQ(counts[0].values[0][1], 5.0);
    EXPECT_EQ(counts[0].values[1].back(), 10.0);

    EXPECT_TRUE(interval_segments({}, layers, "share", left, width).empty());
}

// A random field: intervals with gaps, layers of random counts (some 0) and
// a remainder the layers do not cover.
struct RandomField {
    std::vector<ObserverPoint> points;
    std::vector<ObserverLayer> layers;
};

RandomField random_field(test::SplitMix64& random) {
    RandomField field;
    const std::int64_t intervals = 2 + random.next(60);
    const std::size_t layer_count = 1 + static_cast<std::size_t>(random.next(8));
    for (std::size_t l = 0; l < layer_count; ++l) {
        field.layers.push_back({ArchetypeKey{"MAGE", static_cast<std::int64_t>(l), "active"}, "L", {}});
    }
    for (std::int64_t i = 0; i < intervals; ++i) {
        const bool gap = random.next(7) == 0;
        std::vector<std::int64_t> counts(layer_count, 0);
        std::int64_t total = gap ? 0 : random.next(40);
        for (auto& count : counts) {
            count = gap || random.next(4) == 0 ? 0 : random.next(60);
            total += count;
        }
        field.points.push_back(curves_point(i, total, total));
        for (std::size_t l = 0; l < layer_count; ++l) field.layers[l].points.push_back(curves_point(i, counts[l], total));
    }
    return field;
}

// The range of a layer's values at the intervals of a run (those whose
// centres lie on it): the data its curve is drawn from.
std::pair<double, double> run_data_range(const RandomField& field, const IntervalSegment& run, std::size_t layer,
                                         bool share, double left, double width) {
    const double start = static_cast<double>(field.points.front().at);
    const double span = std::max(1.0, static_cast<double>(field.points.back().end) - start);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < field.points.size(); ++i) {
        const ObserverPoint& p = field.points[i];
        const double centre =
            left + ((static_cast<double>(p.at) + static_cast<double>(p.end)) / 2.0 - start) * width / span;
        if (p.total == 0 || centre < run.xs.front() || centre > run.xs.back()) continue;
        const ObserverPoint& own = field.layers[layer].points[i];
        const double value = share ? own.share : static_cast<double>(own.count);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return {low, high};
}

// The line chart: every archetype's curve, read at every pixel column of its
// run, stays within that run's own observations (a share never below 0% or
// above its highest interval).
TEST(ChartCurves, LinesStayWithinTheirDataAtEveryPixelColumn) {
    test::SplitMix64 random(149);
    for (int trial = 0; trial < 200; ++trial) {
        const RandomField field = random_field(random);
        const double width = 300.0 + static_cast<double>(random.next(1200));
        for (const char* metric : {"share", "count"}) {
            const bool share = std::string_view(metric) == "share";
            const auto runs = interval_segments(field.points, field.layers, metric, 54.0, width, false);
            for (const IntervalSegment& run : runs) {
                for (std::size_t l = 0; l < field.layers.size(); ++l) {
                    const auto [low, high] = run_data_range(field, run, l, share, 54.0, width);
                    for (double x = std::ceil(run.xs.front()); x <= run.xs.back(); x += 1.0) {
                        const double y = shell::eased_height_at(run.xs, run.values[l], x);
                        ASSERT_GE(y, low - 1e-9) << "trial " << trial << " " << metric << " x " << x;
                        ASSERT_LE(y, high + 1e-9) << "trial " << trial << " " << metric << " x " << x;
                    }
                }
            }
        }
    }
}

// The glass chart: the stacked boundaries, read at every pixel column, never
// cross; the stack starts at 0% and never passes 100%.
TEST(ChartCurves, StackedLayersNeverCrossAtAnyPixelColumn) {
    test::SplitMix64 random(1149);
    for (int trial = 0; trial < 200; ++trial) {
        const RandomField field = random_field(random);
        const double width = 300.0 + static_cast<double>(random.next(1200));
        const auto runs = interval_segments(field.points, field.layers, "share", 54.0, width, true);
        for (const IntervalSegment& run : runs) {
            const std::vector<std::vector<double>> boundaries = stacked_boundaries(run);
            ASSERT_EQ(boundaries.size(), field.layers.size() + 1);
            for (double x = std::ceil(run.xs.front()); x <= run.xs.back(); x += 1.0) {
                double below = shell::eased_height_at(run.xs, boundaries[0], x);
                ASSERT_EQ(below, 0.0);
                for (std::size_t l = 1; l < boundaries.size(); ++l) {
                    const double above = shell::eased_height_at(run.xs, boundaries[l], x);
                    ASSERT_GE(above, below - 1e-9) << "trial " << trial << " layer " << l << " x " << x;
                    below = above;
                }
                ASSERT_LE(below, 100.0 + 1e-9) << "trial " << trial << " x " << x;
            }
            // Where the run has observations the stack of normalised shares
            // reaches 100 at its last sample as at its first.
            const double first = boundaries.back().front();
            const double last = boundaries.back().back();
            EXPECT_TRUE(first == 0.0 || std::abs(first - 100.0) < 1e-9) << first;
            EXPECT_TRUE(last == 0.0 || std::abs(last - 100.0) < 1e-9) << last;
        }
    }
}

}  // namespace
}  // namespace lorvane::observer
