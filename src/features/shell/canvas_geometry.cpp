/*
 * Works out sizes and positions for the 16:9 window and the canvas inside it, as functions of
 * their arguments with no shared state. aspect_dimensions snaps to whole units, while
 * constrain_sizing_rect works in physical pixels and holds the ratio only to within rounding. Both
 * accept an optional limit on the client size, the quantity that content_bound computes from the
 * work area.
 */
#include "features/shell/canvas_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::shell {

namespace {

constexpr int UNIT_WIDTH = 16;
constexpr int UNIT_HEIGHT = 9;
// 60 units are 960 by 540, the same as MIN_WIDTH by MIN_HEIGHT.
constexpr long long MIN_UNITS = 60;

}  // namespace

Size aspect_dimensions(int width, int height, int previous_width, int previous_height, std::optional<Size> bounds) {
    const double width_change = std::abs(static_cast<double>(width) - previous_width);
    const double height_change = std::abs(static_cast<double>(height) - previous_height);
    // The height change is scaled to width pixels before comparing, and a tie goes to the width.
    // From 1600x900 to 1650x930 the changes are 50 and 53.3, so the height drives: 930 / 9 rounds
    // to 103 units, or 1648x927.
    const bool width_driven = width_change >= height_change * UNIT_WIDTH / UNIT_HEIGHT;
    const double units_real = width_driven ? static_cast<double>(width) / UNIT_WIDTH
                                           : static_cast<double>(height) / UNIT_HEIGHT;
    long long units = std::max<long long>(round_half_even(units_real), MIN_UNITS);
    if (bounds) {
        // Applied after the minimum, so tight bounds win over it: 800x600 fits 50 units and gives
        // 800x450.
        const long long fitting = std::max(1, std::min(bounds->width / UNIT_WIDTH, bounds->height / UNIT_HEIGHT));
        units = std::min(units, fitting);
    }
    return {static_cast<int>(units * UNIT_WIDTH), static_cast<int>(units * UNIT_HEIGHT)};
}

CanvasGeometry canvas_geometry(int viewport_width, int viewport_height, bool maximized, int design_width,
                               int design_height) {
    const double scale = std::min(static_cast<double>(viewport_width) / design_width,
                                  static_cast<double>(viewport_height) / design_height);
    // A viewport side of zero gives scale 0, and the negated test also catches NaN; neither may
    // reach the divisions below.
    if (!(scale > 0)) {
        return {scale, {design_width, design_height},
                {static_cast<double>(design_width), static_cast<double>(design_height)}};
    }
    if (maximized) {
        // One side keeps the design size and the other grows: 1920x1200 has scale 1.2 and a scene
        // of 1600x1000. The widget size is rounded up to cover a fractional scene.
        const double scene_width = viewport_width / scale;
        const double scene_height = viewport_height / scale;
        return {scale,
                {static_cast<int>(std::ceil(scene_width)), static_cast<int>(std::ceil(scene_height))},
                {scene_width, scene_height}};
    }
    return {scale, {design_width, design_height},
            {static_cast<double>(design_width), static_cast<double>(design_height)}};
}

std::optional<Point> clamped_frame_position(const Rect& frame, const Rect& area) {
    const int area_right = area.x + area.width - 1;
    const int area_bottom = area.y + area.height - 1;
    // The outer max comes last, so a frame wider than the area ends at its left edge. With an area
    // 1920 wide from 0, a frame 800 wide at 1500 moves to 1120.
    const int x = std::max(area.x, std::min(frame.x, area_right - frame.width + 1));
    const int y = std::max(area.y, std::min(frame.y, area_bottom - frame.height + 1));
    if (x == frame.x && y == frame.y) return std::nullopt;
    return Point{x, y};
}

Size content_bound(const Rect& area, const Size& frame, const Size& client) {
    const int extra_width = std::max(0, frame.width - client.width);
    const int extra_height = std::max(0, frame.height - client.height);
    return {std::max(1, area.width - extra_width), std::max(1, area.height - extra_height)};
}

SizingRect constrain_sizing_rect(SizingRect rect, int edge, double dpr, Size frame, Size client,
                                 std::optional<Size> bounds) {
    // The frame extras are removed so that the ratio applies to the client area alone, and added
    // back afterwards. With extras of 16 and 39 at ratio 1, a right-edge drag to 1296 wide gives a
    // client of 1280x720 and a frame of 1296x759.
    const int extra_width = geometry::rounded((frame.width - client.width) * dpr);
    const int extra_height = geometry::rounded((frame.height - client.height) * dpr);
    int width = std::max(geometry::rounded(MIN_WIDTH * dpr), rect.right - rect.left - extra_width);
    int height = std::max(geometry::rounded(MIN_HEIGHT * dpr), rect.bottom - rect.top - extra_height);
    // A pure top or bottom drag lets the height lead; sides and corners follow the width.
    if (edge == 3 || edge == 6) {
        width = geometry::rounded(height * 16.0 / 9.0);
    } else {
        height = geometry::rounded(width * 9.0 / 16.0);
    }
    if (bounds) {
        // One common factor keeps the ratio, and the 1.0 means bounds can only shrink the size,
        // even below the minimum.
        const double factor = std::min({1.0, bounds->width * dpr / width, bounds->height * dpr / height});
        width = std::max(1, static_cast<int>(std::trunc(width * factor)));
        height = std::max(1, static_cast<int>(std::trunc(height * factor)));
    }
    width += extra_width;
    height += extra_height;
    // The side opposite the dragged edge stays put; plain top and bottom drags keep the left side.
    if (edge == 1 || edge == 4 || edge == 7) {
        rect.left = rect.right - width;
    } else {
        rect.right = rect.left + width;
    }
    if (edge == 3 || edge == 4 || edge == 5) {
        rect.top = rect.bottom - height;
    } else {
        rect.bottom = rect.top + height;
    }
    return rect;
}

}  // namespace lorvane::shell
