#pragma once

// The thin line symbols of the sidebar, the top bar and a few buttons:
// inline vector drawings on a 24 by 24 grid, rendered in three states.

#include <QIcon>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

class QAbstractButton;

namespace lorvane::ui {

// One symbol: its name and the SVG elements of its drawing.
struct NavigationDrawing {
    std::string_view name;
    std::string_view elements;
};

inline constexpr std::array<NavigationDrawing, 15> DRAWINGS{{
    {"overlay",
     R"(<rect x="3" y="4" width="18" height="14" rx="2"/><path d="M8 21h8m-4-3v3M7 8h4v6H7Zm7 0h3m-3 3h3"/>)"},
    {"update", R"(<path d="M20 9a8 8 0 0 0-14-3L3 9m0-6v6h6M4 15a8 8 0 0 0 14 3l3-3m0 6v-6h-6"/>)"},
    {"close", R"(<path d="m6 6 12 12M18 6 6 18"/>)"},
    {"pie", R"(<path d="M12 3v9h9a9 9 0 1 1-9-9Zm3 0a6 6 0 0 1 6 6h-6Z"/>)"},
    {"compass", R"(<circle cx="12" cy="12" r="9"/><path d="m16 8-2.5 5.5L8 16l2.5-5.5Z"/>)"},
    {"history", R"(<path d="M3 10a9 9 0 1 1 1 7M3 4v6h6m3-4v6l4 2"/>)"},
    {"cards", R"(<rect x="7" y="3" width="13" height="17" rx="2"/><path d="M4 7H3v15h13v-1M10 8h7m-7 4h7"/>)"},
    {"users",
     R"(<circle cx="9" cy="8" r="3"/><path d="M3 20v-2a6 6 0 0 1 12 0v2M16 5a3 3 0 0 1 0 6m2 3a5 5 0 0 1 3 4v2"/>)"},
    {"book", R"(<path d="M12 5v16M3 4c4-1 6-1 9 1 3-2 5-2 9-1v15c-4-1-6-1-9 1-3-2-5-2-9-1Z"/>)"},
    {"chart", R"(<path d="M4 3v17h17M8 15l4-5 4 2 5-7"/>)"},
    {"flask", R"(<path d="M9 3h6m-5 0v6l-6 10c-1 2 1 2 2 2h12c2 0 3 0 2-2L14 9V3M7 15h10"/>)"},
    {"eye", R"(<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12Z"/><circle cx="12" cy="12" r="3"/>)"},
    {"play", R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="m10 8 6 4-6 4Z"/>)"},
    {"trophy",
     R"(<path d="M8 3h8v6a4 4 0 0 1-8 0V3Zm0 2H4v3a4 4 0 0 0 4 4m8-7h4v3a4 4 0 0 1-4 4m-4 1v6m-5 2h10m-7-2h4"/>)"},
    {"puzzle", R"(<path d="M4 4h6a3 3 0 1 1 4 0h6v6a3 3 0 1 0 0 4v6h-6a3 3 0 1 0-4 0H4v-6a3 3 0 1 1 0-4Z"/>)"},
}};

// The symbol of each page of the window's page stack, by page index.
inline constexpr std::array<std::pair<int, std::string_view>, 9> PAGE_SYMBOLS{{
    {0, "compass"},
    {1, "history"},
    {2, "cards"},
    {3, "users"},
    {5, "chart"},
    {6, "chart"},
    {8, "book"},
    {10, "chart"},
    {11, "trophy"},
}};

// The page's symbol; "puzzle" for a page without one.
[[nodiscard]] std::string_view page_symbol(int index) noexcept;

// The symbol as an icon: Normal/Off #a9b9c9, Normal/On #e8d3a3 and
// Disabled/Off #5d6c7d, each a 64 by 64 pixmap. An unknown name is the
// puzzle piece. The 24 most recently used names are kept.
[[nodiscard]] QIcon navigation_icon(std::string_view name);

// Sets the symbol's icon on the button at 19 by 19.
void apply_navigation_icon(QAbstractButton& button, std::string_view name);

// How many icons have been drawn so far.
[[nodiscard]] std::size_t navigation_icon_draw_count() noexcept;

}  // namespace lorvane::ui
