#pragma once

// The explanations the main window gives its controls: each control by its
// attribute path in the window ("observer_page.rank_map"), its title and
// text, and whether a "?" marker is placed beside it; the order in which
// they are installed; and the topic of the page help.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::help::context {

struct ContextHelpRow {
    std::string_view control;
    std::string_view title;
    std::string_view text;
    bool marker = false;
};

// The collection filter row's control: its entries are the filters below.
inline constexpr std::string_view CARD_FILTERS_CONTROL = "card_collection.filters";

// The 21 rows in table order; row 20 stands for every collection filter.
extern const std::array<ContextHelpRow, 21> CONTEXT_HELP;

// The collection's filters in the order of its filter mapping.
inline constexpr std::array<std::string_view, 10> CARD_FILTER_KEYS{
    "cardClass", "rarity", "set", "type", "cost", "attack", "health", "race", "spellSchool", "mechanics"};

// ("Card filter: " + key, "Filters the card list by " + key + ". ...").
[[nodiscard]] std::pair<std::string, std::string> card_filter_help(std::string_view key);

enum class HelpActionKind { explain, marker };

struct HelpAction {
    HelpActionKind kind = HelpActionKind::explain;
    // "card_collection.filters.<key>" for a collection filter.
    std::string control;
    std::string title;
    std::string text;
    friend bool operator==(const HelpAction&, const HelpAction&) = default;
};

// Rows 1 to 16 (each explained, then marked unless it is row 1 to 4, 8 or
// 9); rows 17 to 19 and every filter explained, then all of them marked;
// row 21 explained and marked.
[[nodiscard]] const std::vector<HelpAction>& install_actions();

// The help book topic of the page help: "spies" on Advisor section 2
// (Spy Reports), else the room key of the current page.
[[nodiscard]] std::string page_help_topic(std::string_view room_key, int page, int section);

}  // namespace lorvane::help::context
