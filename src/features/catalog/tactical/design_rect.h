#pragma once

// Rectangles and points of the tactical dossier's reference drawings, in
// reference pixels (double), and whole-pixel rectangles of the widget.

#include "base/geometry.h"

namespace lorvane::catalog {

using DesignPoint = geometry::PointF;

struct DesignRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    [[nodiscard]] constexpr double right() const noexcept { return x + w; }
    [[nodiscard]] constexpr double bottom() const noexcept { return y + h; }
    // Edges included.
    [[nodiscard]] constexpr bool contains(DesignPoint p) const noexcept {
        return p.x >= x && p.x <= right() && p.y >= y && p.y <= bottom();
    }
    // A common area of positive size; touching edges do not overlap.
    [[nodiscard]] constexpr bool overlaps(const DesignRect& other) const noexcept {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    // Wholly inside `other`, edges included.
    [[nodiscard]] constexpr bool inside(const DesignRect& other) const noexcept {
        return x >= other.x && y >= other.y && right() <= other.right() && bottom() <= other.bottom();
    }
    [[nodiscard]] constexpr DesignRect adjusted(double dl, double dt, double dr, double db) const noexcept {
        return {x + dl, y + dt, w - dl + dr, h - dt + db};
    }

    friend bool operator==(const DesignRect&, const DesignRect&) = default;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace lorvane::catalog
