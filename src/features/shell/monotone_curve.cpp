/*
 * Computes slopes that keep a curve from overshooting its points, turns them into Bézier segments,
 * and reads heights back at a given x. monotone_curve builds on monotone_slopes, and
 * segment_height_at measures one of its segments. eased_height_at stands apart: it needs no
 * slopes, as its curve is level at every sample.
 */
#include "features/shell/monotone_curve.h"

#include <algorithm>
#include <cstddef>

namespace lorvane::shell {

std::vector<double> monotone_slopes(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<double> slopes(n, 0.0);
    if (n < 2) return slopes;
    std::vector<double> secants(n - 1, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double h = xs[k + 1] - xs[k];
        secants[k] = h != 0.0 ? (ys[k + 1] - ys[k]) / h : 0.0;
    }
    slopes[0] = secants[0];
    slopes[n - 1] = secants[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double before = secants[k - 1];
        const double after = secants[k];
        // The slope stays 0 here. The test also protects the division below, where both secants
        // are now nonzero and of one sign.
        if (before * after <= 0.0) continue;
        const double h_before = xs[k] - xs[k - 1];
        const double h_after = xs[k + 1] - xs[k];
        const double w1 = 2.0 * h_after + h_before;
        const double w2 = h_after + 2.0 * h_before;
        // The shorter interval's secant gets the larger weight. Widths 1 and 2 with secants 1 and
        // 4 give w1 = 5, w2 = 4 and a slope of 9 / (5 + 1) = 1.5.
        slopes[k] = (w1 + w2) / (w1 / before + w2 / after);
    }
    return slopes;
}

std::vector<CurveSegment> monotone_curve(std::span<const CurvePoint> points) {
    std::vector<CurveSegment> out;
    if (points.size() < 2) return out;
    std::vector<double> xs;
    std::vector<double> ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const CurvePoint& point : points) {
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    const std::vector<double> slopes = monotone_slopes(xs, ys);
    out.reserve(points.size() - 1);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const CurvePoint& a = points[k];
        const CurvePoint& b = points[k + 1];
        const double third = (b.x - a.x) / 3.0;
        // From (0, 0) to (3, 6) with slopes 1 and 2, third is 1 and the controls are (1, 1) and
        // (2, 4).
        out.push_back({{a.x + third, a.y + slopes[k] * third}, {b.x - third, b.y - slopes[k + 1] * third}, b});
    }
    return out;
}

namespace {

double bezier_coordinate(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

double segment_height_at(const CurvePoint& start, const CurveSegment& segment, double x) {
    // For a segment running right to left the comparison in the loop flips, so bisection still
    // closes in on x.
    const bool rising = segment.end.x >= start.x;
    double low = 0.0;
    double high = 1.0;
    // Sixty halvings exhaust a double's precision near 1, so no tolerance is needed. An x outside
    // the segment drives the parameter to 0 or 1, which gives the height of that end.
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2.0;
        const double at = bezier_coordinate(start.x, segment.c1.x, segment.c2.x, segment.end.x, middle);
        if ((at < x) == rising) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const double t = (low + high) / 2.0;
    return bezier_coordinate(start.y, segment.c1.y, segment.c2.y, segment.end.y, t);
}

double eased_height_at(std::span<const double> xs, std::span<const double> ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return 0.0;
    if (x <= xs[0] || n == 1) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    // The last sample at or left of x.
    const auto after = std::upper_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x);
    // The returns above leave x strictly between the first and last sample, so both j and j + 1
    // are valid. With xs 0, 10, 20 and x = 10, after is at 2 and j is 1.
    const auto j = static_cast<std::size_t>(after - xs.begin()) - 1;
    const double width = xs[j + 1] - xs[j];
    if (width <= 0.0) return ys[j + 1];
    const double t = (x - xs[j]) / width;
    // At t = 0.25 the factor is 0.0625 * 2.5 = 0.15625, so between heights 0 and 8 the result is
    // 1.25.
    return ys[j] + (ys[j + 1] - ys[j]) * t * t * (3.0 - 2.0 * t);
}

}  // namespace lorvane::shell
