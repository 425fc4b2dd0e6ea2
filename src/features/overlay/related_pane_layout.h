#pragma once

// The related card pane's measures without Qt: cards three to a row with a
// short last row centred, the compact layout sized to the popup's room, the
// fixed reference layout, the run of cards inside a vertical window (two
// binary searches), the art request window, wheel steps, the scroll thumb
// and the offer chance lines.

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "features/overlay/panel_geometry.h"
#include "features/overlay/related_cards.h"

namespace lorvane::overlay {

inline constexpr std::string_view OFFER_LINE = "Est. 3 equal choices";
inline constexpr std::string_view PANE_TITLE_WITH_CARDS = "Related cards";

// Rows of three in card order; row r at top + r x pitch, each card cell
// wide and height high, every row centred in the width.
[[nodiscard]] std::vector<Box> flow_card_rects(std::size_t count, double width, double cell, double gap, double top,
                                               double height, double pitch);

struct PaneMeasures {
  bool reference = false;
  double scale = 1.0;
  double cell = 0.0;
  double card_height = 0.0;
  double gap = 0.0;
  double header = 0.0;
  double pitch = 0.0;
  geometry::SizeF content;
  PixelSize size{1, 1};  // the pane's fixed size
  double max_offset = 0.0;
  double art_fit = 0.0;  // the width card images are fitted into
  std::vector<Box> rects;
  std::vector<double> tops;
  std::vector<double> bottoms;
};

// The compact layout within the offered size (measures rounded half to even).
[[nodiscard]] PaneMeasures compact_pane_measures(const RelatedPool& pool, double scale, int max_width, int max_height);
// The reference layout of 884 s x 712 s (only the fixed size rounded).
[[nodiscard]] PaneMeasures reference_pane_measures(const RelatedPool& pool, double scale);

// The scroll position a reconfiguration keeps: the old one clamped when the
// cards are the same, else 0.
[[nodiscard]] double kept_offset(double old_offset, bool same_cards, double max_offset) noexcept;

// The cards [first, last) whose bottom is at or past window_top and whose top
// is at or before window_bottom.
[[nodiscard]] std::pair<std::size_t, std::size_t> visible_run(const std::vector<double>& tops,
                                                             const std::vector<double>& bottoms, double window_top,
                                                             double window_bottom);

// The window whose cards get their art requested.
[[nodiscard]] std::pair<double, double> art_window(double offset, double pane_height, double pitch) noexcept;

// The scroll change of one wheel event: a pixel delta reversed, else each
// notch max(30, 90 s), a turn towards the user scrolling down.
[[nodiscard]] double wheel_scroll(double pixel_dy, double angle_dy, double scale) noexcept;

struct ScrollThumb {
  double top = 0.0;
  double length = 0.0;
};
[[nodiscard]] ScrollThumb scroll_thumb(double pane_height, double header, double content_height, double offset,
                                       double max_offset) noexcept;

// "Est. 3 equal choices" and the whole percentage (halves to even).
[[nodiscard]] std::array<std::string, 2> offer_text(double probability);

// The probability of a card in the pool, if it has one.
[[nodiscard]] const double* offer_probability(const RelatedPool& pool, std::string_view card_id) noexcept;

}  // namespace lorvane::overlay
