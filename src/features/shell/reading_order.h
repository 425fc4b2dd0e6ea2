#pragma once

// The order in which a person reads boxes that share one parent: line by
// line from the top, each line from left to right. The keyboard focus of the
// shell walks the widget tree in this order, sibling by sibling.

#include <cstddef>
#include <span>
#include <vector>

#include "features/shell/canvas_geometry.h"

namespace lorvane::shell {

// The indices of `boxes` in reading order. Where free bands run across the
// whole set, it is read row by row from the top; otherwise, where free bands
// run down it, the part left of the widest one (the leftmost of equals) is
// read before the rest; each part is read again the same way. Boxes that no
// band separates are read line by line: taken from the top (then from the
// left), a box joins the line being read when it overlaps every box of that
// line vertically by at least half the smaller height, and each line is read
// by left edge (then top, then index). A box of no width or height counts as
// one pixel wide or high.
[[nodiscard]] std::vector<std::size_t> reading_order(std::span<const Rect> boxes);

}  // namespace lorvane::shell
