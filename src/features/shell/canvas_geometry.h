#pragma once

// The geometry of the fixed 1600x900 design canvas and of the 16:9 main
// window, in logical pixels (the drag rectangle of the native sizing message
// in physical pixels). Every size the sizing rules produce is a whole number
// of 16-by-9 units.

#include <optional>

#include "base/geometry.h"

namespace lorvane::shell {

inline constexpr int DESIGN_WIDTH = 1600;
inline constexpr int DESIGN_HEIGHT = 900;
inline constexpr int MIN_WIDTH = 960;
inline constexpr int MIN_HEIGHT = 540;
// The Windows drag-sizing message (WM_SIZING).
inline constexpr unsigned WM_SIZING_MESSAGE = 532;

// The shared vocabulary of sizes, points and rectangles.
using Size = geometry::Size;
using Point = geometry::Point;
using Rect = geometry::Rect;

// How the design canvas is shown in a viewport: the uniform scale, the fixed
// size of the hosted widget and the scene rectangle in design pixels.
struct CanvasGeometry {
    double scale = 1.0;
    Size size{DESIGN_WIDTH, DESIGN_HEIGHT};
    geometry::SizeF scene{DESIGN_WIDTH, DESIGN_HEIGHT};
    bool operator==(const CanvasGeometry&) const = default;
};

// A native drag rectangle: right and bottom are exclusive edges.
struct SizingRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const SizingRect&) const = default;
};

// Snaps a window size to whole 16:9 units. The change from the previous size
// decides whether the width or the height drives; at least 60 units, and
// with bounds at most as many as fit them (down to a single unit).
[[nodiscard]] Size aspect_dimensions(int width, int height, int previous_width = DESIGN_WIDTH,
                                     int previous_height = DESIGN_HEIGHT, std::optional<Size> bounds = {});

// The fit of the design canvas into a viewport. A maximized window widens or
// heightens the scene to the viewport's aspect instead of showing bars.
[[nodiscard]] CanvasGeometry canvas_geometry(int viewport_width, int viewport_height, bool maximized = false,
                                             int design_width = DESIGN_WIDTH, int design_height = DESIGN_HEIGHT);

// Where a window frame must move to lie inside the work area (inclusive
// right and bottom), or nothing when it already does. A frame larger than the
// area is aligned to the area's left or top edge.
[[nodiscard]] std::optional<Point> clamped_frame_position(const Rect& frame, const Rect& area);

// The largest client size that fits the work area together with the frame
// extras of the window (each side at least 1).
[[nodiscard]] Size content_bound(const Rect& area, const Size& frame, const Size& client);

// The drag rectangle constrained to 16:9 for the dragged edge (1 left,
// 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
// 8 bottom-right), with the device pixel ratio, the window's frame and client
// sizes and the optional content bound in logical pixels.
[[nodiscard]] SizingRect constrain_sizing_rect(SizingRect rect, int edge, double dpr, Size frame, Size client,
                                               std::optional<Size> bounds);

}  // namespace lorvane::shell
