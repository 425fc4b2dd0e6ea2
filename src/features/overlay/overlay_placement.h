#pragma once

// Where the live overlay goes: the game's client area, measured in physical
// pixels of the virtual desktop, turned into the device-independent
// geometry of the screen that holds it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "features/overlay/panel_geometry.h"

namespace lorvane::overlay {

// A screen as the window system reports it: its name, the top-left corner
// of its geometry (device-independent pixels) and its device pixel ratio.
struct ScreenInfo {
  std::string name;
  geometry::Point corner;
  double ratio = 1.0;
};

// The game's client area and the top-left corner and device name of its
// monitor, all in physical pixels (the locator's answer).
struct GameArea {
  PixelRect client;
  geometry::Point monitor_corner;
  std::string monitor_name;
};

// The screen whose case-folded name equals the monitor's, else the primary
// one; left = x + (client left - monitor left) / ratio, top likewise, width
// and height divided by the ratio, each quotient rounded half to even.
// Nothing without screens.
[[nodiscard]] std::optional<PixelRect> overlay_geometry(const GameArea& area, std::span<const ScreenInfo> screens,
                                                        std::size_t primary);

}  // namespace lorvane::overlay

namespace lorvane::overlay {

// The settings dialog's sizes on a screen's available area of that size:
// minimum min(720, width - 24) by min(590, height - 40), first size
// min(1120, width - 32) by min(850, height - 48).
struct DialogSizes {
  PixelSize minimum;
  PixelSize initial;
  friend bool operator==(const DialogSizes&, const DialogSizes&) = default;
};
[[nodiscard]] DialogSizes overlay_dialog_sizes(int area_width, int area_height) noexcept;

}  // namespace lorvane::overlay
