#pragma once

// Rectangles and points of the tactical dossier's reference drawings, in
// reference pixels (double), and whole-pixel rectangles of the widget.

#include "base/geometry.h"

namespace lorvane::catalog {

using DesignPoint = geometry::PointF;
using DesignRect = geometry::RectF;
using PixelRect = geometry::Rect;

}  // namespace lorvane::catalog
