#pragma once

// Where the guided tour's spotlight and briefing card go, in the overlay's
// own pixels: the spotlight is the target grown a little and kept inside the
// overlay, and the card takes the first of four places around it that
// covers the spotlight least.

#include "base/geometry.h"

namespace lorvane::help::tour {

using RectF = geometry::RectF;
using SizeF = geometry::SizeF;
using CardPoint = geometry::Point;

inline constexpr double SPOTLIGHT_GROWTH = 6;
inline constexpr double SPOTLIGHT_MARGIN = 8;
inline constexpr double CARD_GAP = 18;
inline constexpr double CARD_MARGIN = 16;
inline constexpr int CARD_MAX_WIDTH = 390;
inline constexpr int CARD_MIN_WIDTH = 220;
inline constexpr double COMPACT_BELOW_HEIGHT = 640;

// The overlap of two rectangles; empty when they do not meet.
[[nodiscard]] RectF intersected(const RectF& a, const RectF& b) noexcept;

// The target grown by 6 on every side within the overlay shrunk by 8; a
// 1 x 1 rectangle at the overlay's centre when nothing is left.
[[nodiscard]] RectF spotlight(const RectF& target, const SizeF& overlay) noexcept;

// min(390, max(220, overlay width - 32)).
[[nodiscard]] int card_width(double overlay_width) noexcept;

// The card's top-left corner: right of, left of, below or above the
// spotlight (18 apart), each kept 16 inside the overlay (the top-left margin
// wins on a too small overlay); the one that covers the spotlight least,
// the earliest on ties, rounded to whole pixels.
[[nodiscard]] CardPoint card_position(const RectF& spotlight, const SizeF& card, const SizeF& overlay) noexcept;

// The compact card below 640 px of overlay height.
[[nodiscard]] constexpr bool compact(double overlay_height) noexcept { return overlay_height < COMPACT_BELOW_HEIGHT; }

}  // namespace lorvane::help::tour
