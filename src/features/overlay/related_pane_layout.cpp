/*
 * Turns a card count and a scale into plain numbers for the pane and does the scroll arithmetic on
 * them, keeping no state. Both layout builders place the cards through flow_card_rects and end
 * with pane_bounds, which copies the rect edges into the lists that visible_run searches. The
 * content height and largest offset they set are the limits that kept_offset and scroll_thumb work
 * within.
 */
#include "features/overlay/related_pane_layout.h"

#include <algorithm>
#include <cmath>

#include "base/rounding.h"

namespace lorvane::overlay {

namespace {

double pane_round(double value) noexcept { return static_cast<double>(round_half_even(value)); }

// Appends, so it must run once, after rects is filled. Rows go downwards with one height, so both
// lists ascend, as the binary searches in visible_run need.
void pane_bounds(PaneMeasures& m) {
  m.tops.reserve(m.rects.size());
  m.bottoms.reserve(m.rects.size());
  for (const Box& r : m.rects) {
    m.tops.push_back(r.y);
    m.bottoms.push_back(r.bottom());
  }
}

// Rounds up: 7 cards give (7 + 2) / 3 = 3 rows, and 0 cards give 0.
std::size_t pane_rows(std::size_t count) noexcept { return (count + 2) / 3; }

}  // namespace

std::vector<Box> flow_card_rects(std::size_t count, double width, double cell, double gap, double top, double height,
                                 double pitch) {
  std::vector<Box> rects;
  rects.reserve(count);
  for (std::size_t start = 0, row = 0; start < count; start += 3, ++row) {
    const std::size_t in_row = std::min<std::size_t>(3, count - start);
    const double c = static_cast<double>(in_row);
    // Counts the cards really in the row: with width 884, cell 284 and gap 16, three cards start
    // at 0, two at 150 and one at 300.
    const double left = (width - c * cell - (c - 1) * gap) / 2;
    for (std::size_t i = 0; i < in_row; ++i) {
      rects.push_back(Box{left + static_cast<double>(i) * (cell + gap), top + static_cast<double>(row) * pitch, cell,
                          height});
    }
  }
  return rects;
}

PaneMeasures compact_pane_measures(const RelatedPool& pool, double scale, int max_width, int max_height) {
  PaneMeasures m;
  m.scale = scale;
  m.cell = pane_round(220 * scale);
  m.card_height = pane_round(270 * scale);
  m.gap = std::max(4.0, pane_round(12 * scale));
  m.header = pane_round(38 * scale);
  m.pitch = m.card_height + (pool.offer_probabilities.empty() ? pane_round(14 * scale) : pane_round(44 * scale));
  m.content.width = 3 * m.cell + 2 * m.gap;
  m.art_fit = pane_round(190 * scale);
  const std::size_t count = pool.cards.size();
  m.rects = flow_card_rects(count, m.content.width, m.cell, m.gap, m.header, m.card_height, m.pitch);
  // Leaves out the header, which the rects do include. At scale 1, 7 cards without probabilities
  // and with ample room give 3 x 284 = 852, a pane of 38 + 2 x 284 = 606 and a largest offset of
  // 852 - 568 = 284.
  m.content.height = count == 0 ? pane_round(90 * scale) : static_cast<double>(pane_rows(count)) * m.pitch;
  m.size.width = std::max(1, std::min(static_cast<int>(m.content.width), max_width));
  double height = std::min(m.header + m.content.height, static_cast<double>(max_height));
  if (count > 0) height = std::min(height, m.header + 2 * m.pitch);
  m.size.height = std::max(1, static_cast<int>(height));
  m.max_offset = std::max(0.0, m.content.height - (m.size.height - m.header));
  pane_bounds(m);
  return m;
}

PaneMeasures reference_pane_measures(const RelatedPool& pool, double scale) {
  PaneMeasures m;
  m.reference = true;
  m.scale = scale;
  m.cell = 284 * scale;
  m.gap = 16 * scale;
  m.header = 0;
  m.card_height = 340 * scale;
  m.pitch = 360 * scale;
  m.content.width = 884 * scale;
  m.art_fit = pane_round(242 * scale);
  const std::size_t count = pool.cards.size();
  m.rects = flow_card_rects(count, m.content.width, m.cell, m.gap, 8 * scale, m.card_height, m.pitch);
  // Keeps an empty pool at the height of one row. At scale 1, two rows take 708 and fit into 712,
  // while three take 1068 and scroll by 356.
  const double rows_less_one = std::max(0.0, static_cast<double>(pane_rows(count)) - 1);
  m.content.height = (8 + 360 * rows_less_one + 340) * scale;
  m.size.width = static_cast<int>(pane_round(884 * scale));
  m.size.height = static_cast<int>(pane_round(712 * scale));
  m.max_offset = std::max(0.0, m.content.height - m.size.height);
  pane_bounds(m);
  return m;
}

// std::clamp needs max_offset to be at least 0, which both builders ensure.
double kept_offset(double old_offset, bool same_cards, double max_offset) noexcept {
  return same_cards ? std::clamp(old_offset, 0.0, max_offset) : 0.0;
}

std::pair<std::size_t, std::size_t> visible_run(const std::vector<double>& tops, const std::vector<double>& bottoms,
                                                double window_top, double window_bottom) {
  const auto first = std::lower_bound(bottoms.begin(), bottoms.end(), window_top) - bottoms.begin();
  const auto last = std::upper_bound(tops.begin(), tops.end(), window_bottom) - tops.begin();
  const auto begin = static_cast<std::size_t>(first);
  const auto end = static_cast<std::size_t>(last);
  // The max matters only if window_top lies beyond window_bottom; the run is then empty instead of
  // reversed.
  return {begin, std::max(begin, end)};
}

std::pair<double, double> art_window(double offset, double pane_height, double pitch) noexcept {
  return {offset, offset + pane_height + pitch};
}

double wheel_scroll(double pixel_dy, double angle_dy, double scale) noexcept {
  if (pixel_dy != 0) return -pixel_dy;
  // An angle of -120 gives +90 at scale 1, but 30 at scale 0.25, where 22.5 falls below the
  // minimum.
  return -(angle_dy / 120.0) * std::max(30.0, 90.0 * scale);
}

ScrollThumb scroll_thumb(double pane_height, double header, double content_height, double offset,
                         double max_offset) noexcept {
  const double track = pane_height - header - 8;
  ScrollThumb thumb;
  thumb.length = std::max(20.0, content_height > 0 ? track * (pane_height - header) / content_height : track);
  // The track leaves 4 free at each end. With pane 606, header 38, content 852 and offset 284 of
  // 284, the thumb is about 373.3 long and ends at 602.
  thumb.top = header + 4 + (max_offset > 0 ? (track - thumb.length) * offset / max_offset : 0.0);
  return thumb;
}

std::array<std::string, 2> offer_text(double probability) {
  const auto percent = static_cast<long long>(std::nearbyint(100.0 * probability));
  return {std::string(OFFER_LINE), std::to_string(percent) + "%"};
}

// The pointer leads into the pool's own vector, so it must not outlive that vector or a change to
// it; null means no entry.
const double* offer_probability(const RelatedPool& pool, std::string_view card_id) noexcept {
  for (const auto& [id, p] : pool.offer_probabilities) {
    if (id == card_id) return &p;
  }
  return nullptr;
}

}  // namespace lorvane::overlay
