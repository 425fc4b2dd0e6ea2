#pragma once

// Whole-pixel points of the design canvas, rounded halves to even.

#include <QPoint>
#include <QPointF>

#include "base/rounding.h"

namespace lorvane::ui {

[[nodiscard]] inline QPoint half_even_point(const QPointF& point) noexcept {
    return {static_cast<int>(round_half_even(point.x())), static_cast<int>(round_half_even(point.y()))};
}

}  // namespace lorvane::ui
