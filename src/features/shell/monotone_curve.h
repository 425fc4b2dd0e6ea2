#pragma once

// The curve math the charts share: monotone cubic Hermite slopes, which never
// let a curve through ordered points leave the range of each pair of
// neighbours, and the heights of the two curve forms the charts draw, taken
// at any x (for hover and for checking a drawn curve column by column).

#include <span>
#include <vector>

#include "base/geometry.h"

namespace lorvane::shell {

// A point of a chart curve, in widget pixels.
using CurvePoint = geometry::PointF;

// One cubic Bézier segment, from the previous segment's end (or the curve's
// first point).
struct CurveSegment {
    CurvePoint c1;
    CurvePoint c2;
    CurvePoint end;
    friend bool operator==(const CurveSegment&, const CurveSegment&) = default;
};

// The slope at every x of the monotone cubic Hermite curve through (x, y),
// with x ascending (Fritsch and Butland): an interior slope is 0 where the
// two neighbouring secants differ in sign or one of them is 0 (a local
// extremum or a flat side), else their harmonic mean weighted by the two
// interval widths; the end slopes are the end secants. An interval of no
// width has the secant 0. Fewer than two points give slopes of 0.
[[nodiscard]] std::vector<double> monotone_slopes(std::span<const double> xs, std::span<const double> ys);

// The monotone cubic through the points (x ascending) as Bézier segments:
// controls a third of the way along each interval on the Hermite tangents,
// so every segment stays between the heights of its two ends and the curve
// passes through every point. No segment for fewer than two points.
[[nodiscard]] std::vector<CurveSegment> monotone_curve(std::span<const CurvePoint> points);

// The height at x of a Bézier segment whose x runs monotonically from
// `start` to its end: the parameter is found by bisection, so any such
// segment is measured as drawn. x is clamped into the segment.
[[nodiscard]] double segment_height_at(const CurvePoint& start, const CurveSegment& segment, double x);

// The height at x of the eased curve through (xs, ys), x ascending: each
// pair of neighbours joined by the smoothstep a.y + (b.y - a.y)(3t^2 - 2t^3)
// with t = (x - a.x) / (b.x - a.x), the vertical course of a Bézier segment
// with controls (a.x + d, a.y) and (b.x - d, b.y), d = (b.x - a.x) / 3. Left
// of the first x the first height, right of the last the last.
[[nodiscard]] double eased_height_at(std::span<const double> xs, std::span<const double> ys, double x);

}  // namespace lorvane::shell
