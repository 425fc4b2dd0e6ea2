#pragma once

// The values of the Advisor's own settings file (advisor_ui.ini) as the page
// reads them back: anything unusable takes its default.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::advisor {

inline constexpr std::string_view ADVISOR_UI_FILE = "advisor_ui.ini";
inline constexpr std::string_view BUDGET_FILTER_KEY = "budget_filter";
inline constexpr std::string_view CURRENT_DECK_KEY = "current_deck";
inline constexpr std::string_view MIX_SIZES_KEY = "mix_sizes";
inline constexpr std::string_view CARD_LAYOUT_KEY = "card_layout";
inline constexpr std::string_view BUDGET_FILTER_ALL = "all";
inline constexpr std::array<int, 2> DEFAULT_PANEL_SIZES{300, 900};

// The widths of the wheel panel and the deck panel: exactly two whole numbers
// above 0, else 300 and 900. Absent means the default.
[[nodiscard]] std::array<int, 2> panel_sizes(const std::optional<std::vector<std::string>>& stored);

// "Auto", "1 row" or "2 rows"; any other text is "Auto".
[[nodiscard]] std::string card_layout_or_auto(std::string_view text);

}  // namespace lorvane::advisor
