/*
 * Lays out the wheel's ring, turns a point into a clockwise angle and finds the slice under that
 * angle. The remaining functions limit the gap and corner radius so that thin slices keep their
 * shape.
 */
#include "features/advisor/geometry/wheel_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lorvane::advisor {

WheelGeometry wheel_geometry(double width, double height) noexcept {
    WheelGeometry geometry;
    geometry.edge = std::max(1.0, 0.9 * std::min(width, height));
    const double edge = geometry.edge;
    geometry.outer = {(width - edge) / 2.0, (height - edge) / 2.0, edge, edge};
    const double band = 0.16 * edge;
    geometry.inner = {geometry.outer.x + band, geometry.outer.y + band, edge - 2.0 * band, edge - 2.0 * band};
    return geometry;
}

double clockwise_angle(double dx, double dy) noexcept {
    // The swapped arguments put zero at the top: a point to the right gives 90, one to the left
    // -90, which becomes 270 below.
    const double degrees = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0.0) angle += 360.0;
    // fmod of a tiny negative angle plus 360 rounds up to 360 itself.
    if (angle >= 360.0) angle = 0.0;
    return angle;
}

std::optional<std::size_t> ring_slice(double angle, std::span<const double> end_angles) noexcept {
    if (end_angles.empty()) return std::nullopt;
    for (std::size_t i = 0; i < end_angles.size(); ++i) {
        // End angles must ascend. An angle equal to an end belongs to the next slice.
        if (end_angles[i] > angle) return i;
    }
    return end_angles.size() - 1;
}

double slice_gap(double span) noexcept { return std::min(0.45, 0.08 * std::abs(span)); }

double corner_rounding(double outer_width, double outer_radius, double inner_radius, double span) noexcept {
    const double span_radians = std::abs(span) * std::numbers::pi / 180.0;
    // The last term follows the inner arc's length: width 300, radii 150 and 102 and a 10 degree
    // span give about 3.9.
    return std::min({7.0, 0.019 * outer_width, 0.24 * (outer_radius - inner_radius),
                     0.22 * inner_radius * span_radians});
}

}  // namespace lorvane::advisor
