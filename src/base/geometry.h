#pragma once

// The one vocabulary of positions and extents in design coordinates (the
// 1600x900 canvas and the reference drawings that pages paint from) and in
// whole pixels: points, sizes, insets and rectangles, whole or fractional,
// and their half-even rounding. Qt-free; the widgets convert to Qt's types
// where they paint.
//
// A rectangle is its top-left corner and its size; right() and bottom() are
// the exclusive edges x + width and y + height. A whole-pixel rectangle also
// names its last column and row, x + width - 1 and y + height - 1, which is
// what Qt's QRect calls right and bottom.

#include <type_traits>

#include "base/rounding.h"

namespace lorvane::geometry {

template <class T>
struct BasicPoint {
    T x{};
    T y{};

    friend bool operator==(const BasicPoint&, const BasicPoint&) = default;
};

template <class T>
struct BasicSize {
    T width{};
    T height{};

    friend bool operator==(const BasicSize&, const BasicSize&) = default;
};

// Distances inward from each edge.
template <class T>
struct BasicInsets {
    T left{};
    T top{};
    T right{};
    T bottom{};

    friend bool operator==(const BasicInsets&, const BasicInsets&) = default;
};

template <class T>
struct BasicRect {
    T x{};
    T y{};
    T width{};
    T height{};

    [[nodiscard]] constexpr T right() const noexcept { return x + width; }
    [[nodiscard]] constexpr T bottom() const noexcept { return y + height; }
    [[nodiscard]] constexpr T last_x() const noexcept
        requires std::is_integral_v<T>
    {
        return x + width - 1;
    }
    [[nodiscard]] constexpr T last_y() const noexcept
        requires std::is_integral_v<T>
    {
        return y + height - 1;
    }
    // No area: a width or height of zero or less.
    [[nodiscard]] constexpr bool empty() const noexcept { return width <= 0 || height <= 0; }
    [[nodiscard]] constexpr BasicPoint<T> top_left() const noexcept { return {x, y}; }
    [[nodiscard]] constexpr BasicPoint<T> centre() const noexcept
        requires std::is_floating_point_v<T>
    {
        return {x + width / 2, y + height / 2};
    }
    [[nodiscard]] constexpr BasicSize<T> size() const noexcept { return {width, height}; }
    // Left and top edges included, right and bottom excluded.
    [[nodiscard]] constexpr bool contains(BasicPoint<T> p) const noexcept {
        return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
    }
    // Every edge included.
    [[nodiscard]] constexpr bool contains_closed(BasicPoint<T> p) const noexcept {
        return p.x >= x && p.x <= right() && p.y >= y && p.y <= bottom();
    }
    // A common area of positive size; touching edges do not overlap.
    [[nodiscard]] constexpr bool overlaps(const BasicRect& other) const noexcept {
        return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
    }
    // Wholly inside `other`, edges included.
    [[nodiscard]] constexpr bool inside(const BasicRect& other) const noexcept {
        return x >= other.x && y >= other.y && right() <= other.right() && bottom() <= other.bottom();
    }
    // The edges moved by the four amounts (positive: right or down).
    [[nodiscard]] constexpr BasicRect adjusted(T dl, T dt, T dr, T db) const noexcept {
        return {x + dl, y + dt, width - dl + dr, height - dt + db};
    }
    [[nodiscard]] constexpr BasicRect inset(const BasicInsets<T>& by) const noexcept {
        return adjusted(by.left, by.top, -by.right, -by.bottom);
    }

    friend bool operator==(const BasicRect&, const BasicRect&) = default;
};

using Point = BasicPoint<int>;
using PointF = BasicPoint<double>;
using Size = BasicSize<int>;
using SizeF = BasicSize<double>;
using Insets = BasicInsets<int>;
using InsetsF = BasicInsets<double>;
using Rect = BasicRect<int>;
using RectF = BasicRect<double>;

// A design measure as whole pixels, halves to even.
[[nodiscard]] inline int rounded(double value) noexcept { return static_cast<int>(round_half_even(value)); }
// Each of the corner and the size rounded on its own, halves to even.
[[nodiscard]] inline Rect rounded(const RectF& rect) noexcept {
    return {rounded(rect.x), rounded(rect.y), rounded(rect.width), rounded(rect.height)};
}
[[nodiscard]] inline Point rounded(const PointF& point) noexcept { return {rounded(point.x), rounded(point.y)}; }

}  // namespace lorvane::geometry
