#pragma once

// The measures of the glass opponent wheel, free of any toolkit: the ring's
// squares inside a widget, the clockwise angle of a point, the slice that an
// angle falls in, and the gap and corner rounding of one slice outline.

#include <cstddef>
#include <optional>
#include <span>

#include "base/geometry.h"

namespace lorvane::advisor {

using WheelSquare = geometry::RectF;

struct WheelGeometry {
    // The side of the outer square: max(1, 0.9 x the widget's shorter side).
    double edge = 1.0;
    // The ring's outer square, centred in the widget.
    WheelSquare outer;
    // The hole: the outer square shrunk by 0.16 x edge on every side.
    WheelSquare inner;
    friend bool operator==(const WheelGeometry&, const WheelGeometry&) = default;
};

[[nodiscard]] WheelGeometry wheel_geometry(double width, double height) noexcept;

// The angle from twelve o'clock, clockwise, of a point (dx, dy) relative to
// the centre with y pointing down, in degrees within [0, 360).
[[nodiscard]] double clockwise_angle(double dx, double dy) noexcept;

// The first slice whose end angle exceeds `angle`, else the last one; none
// without slices.
[[nodiscard]] std::optional<std::size_t> ring_slice(double angle, std::span<const double> end_angles) noexcept;

// The gap cut off each end of a slice spanning `span` degrees, in degrees.
[[nodiscard]] double slice_gap(double span) noexcept;

// The radius of a slice's rounded corners, in pixels, for an outer square of
// `outer_width`, radii R and r and the slice's span in degrees.
[[nodiscard]] double corner_rounding(double outer_width, double outer_radius, double inner_radius,
                                     double span) noexcept;

}  // namespace lorvane::advisor
