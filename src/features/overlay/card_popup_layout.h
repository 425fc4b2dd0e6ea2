#pragma once

// The overlay card popup's measures without Qt: its scale on the screen's
// area, the plain layout (card block, art box, fonts, pane limits, size and
// gap), the framed reference layout on its 952 x 1284 design frame, the
// card's rules text without markup and the reference layout's text lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "features/overlay/panel_geometry.h"
#include "features/overlay/related_cards.h"

namespace lorvane::overlay {

inline constexpr double POPUP_MIN_SCALE = 0.65;
inline constexpr double POPUP_MAX_SCALE = 1.35;
inline constexpr double REFERENCE_FRAME_WIDTH = 952.0;
inline constexpr double REFERENCE_FRAME_HEIGHT = 1284.0;
inline constexpr double REFERENCE_SCALE_SHARE = 0.78;
inline constexpr int POPUP_AREA_INSET = 5;
inline constexpr std::string_view HINT_SCROLL = "Scroll to see all cards";
inline constexpr std::string_view HINT_NEEDS_DATA = "More options need game data";

using PopupMargins = geometry::Insets;

// max(0.65, min(1.35, given, width / 260, height / 450)).
[[nodiscard]] double popup_scale(double given, PixelSize area) noexcept;

struct PlainPopupLayout {
  double scale = 1.0;
  PopupMargins margins;
  int block_width = 0;
  // The box the art is fitted into; its height is also the art label's.
  PixelSize art_fit;
  int name_pixels = 0;
  int detail_pixels = 0;
  int gap = 0;

  // The pane's room below a card block of that height.
  [[nodiscard]] PixelSize pane_limits(PixelSize area, int block_height) const noexcept;
  // The popup's size around the block and, when shown, the pane; the height
  // kept within the area and at least 1.
  [[nodiscard]] PixelSize size(PixelSize area, int block_height, std::optional<PixelSize> pane) const noexcept;
};

// The plain layout at that (already bounded) scale, for a card or an info popup.
[[nodiscard]] PlainPopupLayout plain_popup_layout(double scale, bool info) noexcept;

struct ReferencePopupLayout {
  double s = 1.0;
  PixelSize size;
  PixelRect block;  // the card block, in popup pixels
  PixelSize art_fit;
  geometry::Point pane;  // the pane's corner, in popup pixels
  int gap = 0;
  int name_pixels = 0;
  int title_pixels = 0;
  int hint_pixels = 0;
  int note_pixels = 0;
  int title_elide = 0;
  int note_elide = 0;
};

// The reference layout: s = min(0.78 x scale, width / 952, height / 1284).
[[nodiscard]] ReferencePopupLayout reference_popup_layout(double scale, PixelSize area) noexcept;

// Rules text without any "<...>" tag and without "[x]".
[[nodiscard]] std::string card_description(std::string_view rules);

// The pool's title in upper case, " · " and the number of rows.
[[nodiscard]] std::string popup_title(std::string_view title, std::size_t rows);

// The reference layout's hint: none while the pool is complete and does not
// scroll.
[[nodiscard]] std::optional<std::string_view> popup_hint(bool complete, double max_offset) noexcept;

}  // namespace lorvane::overlay
