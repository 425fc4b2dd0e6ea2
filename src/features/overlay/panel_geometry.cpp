/*
 * Turns window and canvas sizes into positions for the overlay's panels, input mask and popups.
 * The functions share no state: panel_scale gives the factor from canvas units to pixels,
 * place_panel clamps a fractional corner into a Box, and mask_rect takes such a Box and a factor.
 * popup_geometry stands apart and works in whole pixels throughout.
 */
#include "features/overlay/panel_geometry.h"

#include <algorithm>
#include <cmath>

namespace lorvane::overlay {

double panel_scale(double window_width, double window_height, double zoom) noexcept {
  return std::max(0.1, std::min(window_width / REFERENCE_WIDTH, window_height / REFERENCE_HEIGHT) * zoom);
}

Box place_panel(double fx, double fy, double width, double height, double canvas_width,
                double canvas_height) noexcept {
  // The margin is the outer bound, so a panel too wide for the canvas sits at the left margin: for
  // width 330 on a canvas of 300, min gives -32 and max brings it back to 2.
  const double x = std::max(PLACEMENT_MARGIN_X, std::min(canvas_width - width - PLACEMENT_MARGIN_X, fx * canvas_width));
  const double y =
      std::max(PLACEMENT_MARGIN_Y, std::min(canvas_height - height - PLACEMENT_MARGIN_Y, fy * canvas_height));
  return Box{x, y, width, height};
}

PixelRect mask_rect(const Box& panel, bool own, double scale) noexcept {
  const double left = std::floor(panel.x) - MASK_MARGIN;
  const double top = std::floor(panel.y) - (own ? MASK_MARGIN_OWN_TOP : MASK_MARGIN);
  const double right = std::ceil(panel.right()) + MASK_MARGIN;
  const double bottom = std::ceil(panel.bottom()) + MASK_MARGIN;
  const auto pixels = [scale](double value) { return static_cast<int>(std::nearbyint(value * scale)); };
  return PixelRect{pixels(left), pixels(top), pixels(right - left), pixels(bottom - top)};
}

PixelRect popup_geometry(PixelRect anchor, PixelSize wanted, PixelRect area, int gap) noexcept {
  const int width = std::max(0, std::min(wanted.width, area.width));
  const int height = std::max(0, std::min(wanted.height, area.height));
  const int right_candidate = anchor.last_x() + gap;
  const int left_candidate = anchor.x - gap - width;
  // Centres doubled, so that half pixels compare exactly.
  const long anchor_centre = static_cast<long>(anchor.x) * 2 + anchor.width - 1;
  const long area_centre = static_cast<long>(area.x) * 2 + area.width - 1;
  // An anchor at x 100 and 50 wide has the doubled centre 249, meaning column 124.5. A tie prefers
  // the left side.
  const bool prefer_right = anchor_centre < area_centre;
  const int preferred = prefer_right ? right_candidate : left_candidate;
  const int other = prefer_right ? left_candidate : right_candidate;
  const auto fits = [&](int x) { return x >= area.x && x + width <= area.last_x() + 1; };
  // When neither side fits, the preferred one is kept and the clamp below moves it into the area,
  // where it may cover the anchor.
  int x = fits(preferred) ? preferred : (fits(other) ? other : preferred);
  x = std::max(area.x, std::min(x, area.last_x() - width + 1));
  const int y = std::max(area.y, std::min(anchor.y, area.last_y() - height + 1));
  return PixelRect{x, y, width, height};
}

}  // namespace lorvane::overlay
