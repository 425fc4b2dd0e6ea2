/*
 * Converts the game's physical client area into the geometry of the matching screen, and derives
 * dialog sizes from the available area. Both are pure calculations that keep no state.
 */
#include "features/overlay/overlay_placement.h"

#include <algorithm>
#include <cmath>

#include "base/case_fold.h"
#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::overlay {

std::optional<PixelRect> overlay_geometry(const GameArea& area, std::span<const ScreenInfo> screens,
                                          std::size_t primary) {
  if (screens.empty()) return std::nullopt;
  // An index past the end falls back to the first screen, and a name match below overrides either
  // choice.
  const ScreenInfo* chosen = &screens[primary < screens.size() ? primary : 0];
  const std::string wanted = case_fold(area.monitor_name);
  for (const ScreenInfo& screen : screens) {
    if (case_fold(screen.name) == wanted) {
      chosen = &screen;
      break;
    }
  }
  // A screen always has a positive ratio; anything else counts as 1.
  const double ratio = std::isfinite(chosen->ratio) && chosen->ratio > 0 ? chosen->ratio : 1.0;
  const auto part = [ratio](double pixels) { return geometry::rounded(pixels / ratio); };
  // Only the offset within the monitor is scaled, then added to the screen's own corner. A client
  // at 2120 on a monitor starting at 1920 with ratio 1.25 lies 200 / 1.25 = 160 units from that
  // corner.
  return PixelRect{
      chosen->corner.x + part(static_cast<double>(area.client.x) - area.monitor_corner.x),
      chosen->corner.y + part(static_cast<double>(area.client.y) - area.monitor_corner.y),
      part(area.client.width),
      part(area.client.height),
  };
}

}  // namespace lorvane::overlay

namespace lorvane::overlay {

// An area of 1000 by 700 gives a minimum of 720 by 590 and a first size of 968 by 652.
DialogSizes overlay_dialog_sizes(int area_width, int area_height) noexcept {
  return DialogSizes{
      {std::min(720, area_width - 24), std::min(590, area_height - 40)},
      {std::min(1120, area_width - 32), std::min(850, area_height - 48)},
  };
}

}  // namespace lorvane::overlay
