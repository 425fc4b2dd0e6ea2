#pragma once

// ShellViewModelBuilder: the small immutable models that the shell chrome
// applies. Every operation is a pure function of its arguments.

#include <array>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "features/shell/page_table.h"

namespace lorvane::shell {

// The status line while the account lane works.
inline constexpr std::string_view SHELL_WORKING = "Working\u2026";
// Followed by the error text of a result that could not be shown.
inline constexpr std::string_view UNABLE_TO_REFRESH_VIEW = "Unable to refresh view: ";

// Captions of the two main items with a submenu, and the accessible
// descriptions of their open and closed states.
inline constexpr std::string_view HISTORY_MENU_TITLE = "Brann \u00b7 Match History";
inline constexpr std::string_view MIRA_MENU_TITLE = "Mira \u00b7 Advisor";
inline constexpr std::string_view SUBMENU_EXPANDED = "Submenu expanded";
inline constexpr std::string_view SUBMENU_COLLAPSED = "Submenu collapsed";
// Followed by the name of a submenu that does not exist.
inline constexpr std::string_view UNKNOWN_SHELL_SUBMENU = "Unknown shell submenu: ";
// The captions of the Advisor's Evidence Alchemy and Spy Reports sections.
inline constexpr std::string_view ALCHEMY_TITLE = "Evidence Alchemy";
inline constexpr std::string_view ALCHEMY_CONTEXT =
    "Tune Global presence and local vote amplification. Derazaz prepares opinion and health for each matchup.";
inline constexpr std::string_view SPY_REPORTS_TITLE = "Spy Reports";
inline constexpr std::string_view SPY_REPORTS_CONTEXT = "Mira\u2019s reports on opponents across the wider ladder.";

using ShellMargins = geometry::Insets;

// One sidebar item. `action` is what a click sends: "advisor", "history",
// "fealt" or "page".
struct ShellNavigationItem {
    int index = 0;
    std::string text;
    std::string tooltip;
    std::string action;
    bool visible = true;

    friend bool operator==(const ShellNavigationItem&, const ShellNavigationItem&) = default;
};

// The caption state of a main item with a submenu.
struct ShellMenuModel {
    std::string text;
    std::string description;
    bool opened = false;

    friend bool operator==(const ShellMenuModel&, const ShellMenuModel&) = default;
};

// The presentation of one (page, section) pair.
struct ShellPageModel {
    std::string base_title;
    std::string base_context;
    std::string title;
    std::string context;
    bool compact = false;
    ShellMargins top_margins{};
    ShellMargins body_margins{};
    int spacer = 0;
    bool context_visible = true;
    bool status_visible = true;
    bool alchemy = false;
    bool spies = false;
    bool mira_open = false;
    bool history_open = false;
    std::string story_room;
    bool guide_visible = false;

    friend bool operator==(const ShellPageModel&, const ShellPageModel&) = default;
};

// The presentation of one Match History section.
struct ShellHistoryModel {
    bool replays = false;
    bool hero_visible = false;
    ShellMargins body_margins{};
    std::string title;
    std::string context;
    std::string story_room;

    friend bool operator==(const ShellHistoryModel&, const ShellHistoryModel&) = default;
};

// The busy state of the account lane: whether "Sync now" is enabled, and the
// status text to show (none leaves the status line as it is).
struct ShellOperationModel {
    bool sync_enabled = true;
    std::optional<std::string> message;

    friend bool operator==(const ShellOperationModel&, const ShellOperationModel&) = default;
};

class ShellViewModelBuilder {
public:
    // The status text of a freshly built shell.
    static constexpr std::string_view INITIAL_STATUS =
        "Welcome to the Lodge. Manual card sync is ready; match/stat sync is still disabled.";

    // The sidebar item of page `index` of the page table.
    [[nodiscard]] static ShellNavigationItem navigation_item(const PageMeta& entry, int index);
    // The caption of the "history" or "mira" main item; any other name is a
    // ValueError.
    [[nodiscard]] static ShellMenuModel menu(std::string_view name, bool opened);
    // The presentation of page `index` with `section` (none outside the
    // Advisor and Match History). `story_keys` maps a page index to its room;
    // `tournament_index` is -1 while the Tournament Lab is unknown. An index
    // outside the page table is a ValueError.
    [[nodiscard]] static ShellPageModel page(std::span<const PageMeta> pages,
                                             const std::map<int, std::string>& story_keys, int index,
                                             std::optional<int> section, int base_count, int global_stats_index,
                                             int tournament_index);
    // The presentation of Match History section `section`, whose tab shows
    // `tab_text`.
    [[nodiscard]] static ShellHistoryModel history_section(std::span<const PageMeta> pages, int section,
                                                           std::string_view tab_text, int stream_replays_index,
                                                           int rank_timeline_index);
    // Running: sync disabled and SHELL_WORKING. Otherwise sync enabled and the
    // error text, or no message for an empty error.
    [[nodiscard]] static ShellOperationModel operation(bool running = false, std::string_view error = {});
    // UNABLE_TO_REFRESH_VIEW followed by the error's text.
    [[nodiscard]] static std::string view_error(std::exception_ptr error);
};

}  // namespace lorvane::shell
