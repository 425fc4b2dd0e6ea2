#include "features/overlay/panel_geometry.h"

#include <algorithm>

namespace lorvane::overlay {

PixelRect popup_geometry(PixelRect anchor, PixelSize wanted, PixelRect area, int gap) noexcept {
  const int width = std::max(0, std::min(wanted.width, area.width));
  const int height = std::max(0, std::min(wanted.height, area.height));
  const int right_candidate = anchor.right() + gap;
  const int left_candidate = anchor.x - gap - width;
  // Centres doubled, so that half pixels compare exactly.
  const long anchor_centre = static_cast<long>(anchor.x) * 2 + anchor.width - 1;
  const long area_centre = static_cast<long>(area.x) * 2 + area.width - 1;
  const bool prefer_right = anchor_centre < area_centre;
  const int preferred = prefer_right ? right_candidate : left_candidate;
  const int other = prefer_right ? left_candidate : right_candidate;
  const auto fits = [&](int x) { return x >= area.x && x + width <= area.right() + 1; };
  int x = fits(preferred) ? preferred : (fits(other) ? other : preferred);
  x = std::max(area.x, std::min(x, area.right() - width + 1));
  const int y = std::max(area.y, std::min(anchor.y, area.bottom() - height + 1));
  return PixelRect{x, y, width, height};
}

}  // namespace lorvane::overlay
