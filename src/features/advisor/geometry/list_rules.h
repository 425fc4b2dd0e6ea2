#pragma once

// The measures and the keyboard step of the Advisor's deck list and of its
// opponent-mix panel: plain numbers, free of any toolkit.

#include <vector>

namespace lorvane::advisor {

// The variation panel's heading and padding above its rows.
inline constexpr int VARIATION_PANEL_HEAD = 30;
// The space below each variation row.
inline constexpr int VARIATION_ROW_GAP = 2;

// The opponent wheel's height in a mix viewport of w x h pixels: on a wide
// viewport (440 and more) the wheel fills the width up to the height left
// beside the header, on a narrow one it stays between 180 and 320.
[[nodiscard]] int mix_wheel_height(int width, int height) noexcept;

// A group's height: the main row's hint while the row shows, plus, while the
// variation panel shows, its head and every variation row with its gap.
[[nodiscard]] int group_height(bool main_visible, int main_hint, bool panel_shown,
                               const std::vector<int>& variation_hints) noexcept;

// The row that Up (delta -1) or Down (+1) makes current in a list of `count`
// rows: from no row (-1) either key gives row 0, otherwise one step clamped
// to the rows; -1 in an empty list.
[[nodiscard]] int step_row(int current, int count, int delta) noexcept;

}  // namespace lorvane::advisor
