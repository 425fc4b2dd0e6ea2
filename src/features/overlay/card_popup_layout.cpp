/*
 * Turns a scale and a screen area into pixel measures for two popup layouts, and prepares their
 * text. popup_scale bounds the scale that the plain layout takes as given, while the reference
 * layout derives its own smaller s. Measures are rounded one by one from design sizes, so sums can
 * differ by a pixel. No state is kept, but pane_limits and size read the margins that
 * plain_popup_layout fills in, so that call comes first.
 */
#include "features/overlay/card_popup_layout.h"

#include <algorithm>

#include "base/case_fold.h"
#include "base/geometry.h"
#include "base/rounding.h"

namespace lorvane::overlay {

namespace {

}  // namespace

double popup_scale(double given, PixelSize area) noexcept {
  // An area of 1040 x 900 allows min(4, 2), so a given 2 ends at 1.35. The lower limit is applied
  // last and wins over the area: a width of 130 allows 0.5, which is raised to 0.65.
  const double fit = std::min({POPUP_MAX_SCALE, given, area.width / 260.0, area.height / 450.0});
  return std::max(POPUP_MIN_SCALE, fit);
}

PlainPopupLayout plain_popup_layout(double scale, bool info) noexcept {
  PlainPopupLayout layout;
  layout.scale = scale;
  layout.margins = info ? PopupMargins{12, 10, 12, 12} : PopupMargins{};
  layout.block_width = geometry::rounded(290 * scale);
  layout.art_fit = {geometry::rounded(282 * scale), geometry::rounded(390 * scale)};
  layout.name_pixels = std::max(10, geometry::rounded(15 * scale));
  // At scale 0.65 this font would come to 8 pixels, so the limit of 9 takes over.
  layout.detail_pixels = std::max(9, geometry::rounded(12 * scale));
  layout.gap = geometry::rounded(12 * scale);
  return layout;
}

PixelSize PlainPopupLayout::pane_limits(PixelSize area, int block_height) const noexcept {
  // A block taller than the area would give a negative height; 1 is the least returned.
  return PixelSize{std::max(1, area.width - margins.left - margins.right),
                   std::max(1, area.height - block_height - margins.top - margins.bottom)};
}

PixelSize PlainPopupLayout::size(PixelSize area, int block_height, std::optional<PixelSize> pane) const noexcept {
  // Block and pane are stacked: the wider one sets the width and the heights add up. Only the
  // height is cut to the area below.
  const int width = std::max(block_width, pane ? pane->width : 0) + margins.left + margins.right;
  const int height = block_height + (pane ? pane->height : 0) + margins.top + margins.bottom;
  return PixelSize{width, std::max(1, std::min(height, area.height))};
}

ReferencePopupLayout reference_popup_layout(double scale, PixelSize area) noexcept {
  ReferencePopupLayout layout;
  // For scale 1 on 1920 x 1080 the candidates are 0.78, 2.02 and 0.84; 0.78 wins and the popup
  // becomes 743 x 1002.
  const double s = std::min({REFERENCE_SCALE_SHARE * scale, area.width / REFERENCE_FRAME_WIDTH,
                             area.height / REFERENCE_FRAME_HEIGHT});
  layout.s = s;
  layout.size = PixelSize{std::max(1, geometry::rounded(REFERENCE_FRAME_WIDTH * s)),
                          std::max(1, geometry::rounded(REFERENCE_FRAME_HEIGHT * s))};
  layout.block = PixelRect{geometry::rounded(333 * s), geometry::rounded(84 * s), geometry::rounded(286 * s), geometry::rounded(382 * s)};
  layout.art_fit = PixelSize{std::max(1, geometry::rounded(278 * s)), std::max(1, geometry::rounded(382 * s))};
  layout.pane = {geometry::rounded(34 * s), geometry::rounded(519 * s)};
  layout.gap = std::max(5, geometry::rounded(12 * s));
  layout.name_pixels = std::max(10, geometry::rounded(18 * s));
  layout.title_pixels = std::max(8, geometry::rounded(14 * s));
  layout.hint_pixels = std::max(7, geometry::rounded(12 * s));
  layout.note_pixels = std::max(8, geometry::rounded(12 * s));
  layout.title_elide = geometry::rounded(600 * s);
  layout.note_elide = geometry::rounded(1450 * s);
  return layout;
}

std::string card_description(std::string_view rules) {
  std::string without_tags;
  without_tags.reserve(rules.size());
  std::size_t i = 0;
  while (i < rules.size()) {
    if (rules[i] == '<') {
      // A "<" with no ">" after it stays as text: "<b>Deal 3</b> if < 5" becomes "Deal 3 if < 5".
      const std::size_t close = rules.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    without_tags.push_back(rules[i]);
    ++i;
  }
  std::string result;
  result.reserve(without_tags.size());
  for (std::size_t j = 0; j < without_tags.size();) {
    // Runs after the tags are gone, so a mark split by a tag is found too.
    if (without_tags.compare(j, 3, "[x]") == 0) {
      j += 3;
      continue;
    }
    result.push_back(without_tags[j]);
    ++j;
  }
  return result;
}

std::string popup_title(std::string_view title, std::size_t rows) {
  std::string text = upper_case(title);
  text.append(" \u00b7 ").append(std::to_string(rows));
  return text;
}

// Missing data goes first: an incomplete pool that also scrolls shows only the data hint.
std::optional<std::string_view> popup_hint(bool complete, double max_offset) noexcept {
  if (!complete) return HINT_NEEDS_DATA;
  if (max_offset > 0) return HINT_SCROLL;
  return std::nullopt;
}

}  // namespace lorvane::overlay
