/*
 * Turns page table rows, section numbers and flags into finished captions, margins and visibility
 * flags for the shell chrome. No state is kept between calls, so equal arguments give equal
 * models. Several pages are known here by literal index, so reordering the page table means
 * changing navigation_item, page and history_section together.
 */
#include "features/shell/shell_view_model.h"

#include <string>

#include "base/error.h"
#include "runtime/error_text.h"

namespace lorvane::shell {
namespace {

// Followed by the index of a page the table does not hold.
constexpr std::string_view SHELL_MODEL_UNKNOWN_PAGE = "Unknown shell page: ";

// The sign is tested first, because the cast would turn -1 into a huge number. The result refers
// into the caller's table and is valid only as long as that is.
const PageMeta& shell_model_entry(std::span<const PageMeta> pages, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) {
        std::string text(SHELL_MODEL_UNKNOWN_PAGE);
        text.append(std::to_string(index));
        throw ValueError(text);
    }
    return pages[static_cast<std::size_t>(index)];
}

// Qt takes a single "&" as a mnemonic marker; a doubled one shows as "&".
std::string shell_model_escape_mnemonics(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // "A & B" becomes "A && B"; text that is already doubled would be doubled again, so escape it
    // once only.
    for (const char c : text) {
        escaped.push_back(c);
        if (c == '&') escaped.push_back('&');
    }
    return escaped;
}

std::string shell_model_menu_text(std::string_view title, bool opened) {
    std::string text(title);
    text.append("   ");
    text.append(opened ? "-" : "+");
    return text;
}

}  // namespace

ShellNavigationItem ShellViewModelBuilder::navigation_item(const PageMeta& entry, int index) {
    std::string action = "page";
    if (index == 0) action = "advisor";
    else if (index == 1) action = "history";
    else if (index == 3) action = "fealt";
    // Hidden items still get a full model with their index. Only the caption is escaped; the
    // tooltip takes the context as it stands.
    const bool hidden = index == 4 || index == 5 || index == 6 || index == 7 || index == 9;
    return {index, shell_model_escape_mnemonics(entry.sidebar_title), entry.context, std::move(action), !hidden};
}

ShellMenuModel ShellViewModelBuilder::menu(std::string_view name, bool opened) {
    std::string_view title;
    if (name == "history") title = HISTORY_MENU_TITLE;
    else if (name == "mira") title = MIRA_MENU_TITLE;
    else {
        std::string text(UNKNOWN_SHELL_SUBMENU);
        text.append(name);
        throw ValueError(text);
    }
    // For "mira" and opened, the text is the Mira title, three spaces and "-"; closed, it ends in
    // "+".
    return {shell_model_menu_text(title, opened), std::string(opened ? SUBMENU_EXPANDED : SUBMENU_COLLAPSED), opened};
}

ShellPageModel ShellViewModelBuilder::page(std::span<const PageMeta> pages,
                                           const std::map<int, std::string>& story_keys, int index,
                                           std::optional<int> section, int base_count, int global_stats_index,
                                           int tournament_index) {
    const PageMeta& entry = shell_model_entry(pages, index);
    const bool alchemy = index == 0 && section == 1;
    const bool spies = index == 0 && section == 2;
    const bool fealt = index == 3;

    ShellPageModel model;
    model.base_title = entry.page_title;
    model.base_context = entry.context;
    model.title = entry.page_title;
    model.context = entry.context;
    model.compact = spies || index == global_stats_index || (tournament_index >= 0 && index == tournament_index);
    // Compact goes before fealt here, while the body margins below test fealt first. Page 0 with
    // section 2 is compact and gets 3 above and below; with section 1 it normally gets 15.
    const int vertical = model.compact ? 3 : (fealt ? 13 : 15);
    model.top_margins = {26, vertical, 24, vertical};
    if (fealt) model.body_margins = {0, 0, 0, 0};
    else if (model.compact) model.body_margins = {8, 4, 8, 6};
    else model.body_margins = {24, 18, 24, 14};
    model.alchemy = alchemy;
    model.spies = spies;
    // The order matters: Evidence Alchemy shares page 0 with the other Advisor sections, so it has
    // to be tested before the lookup by page index.
    if (alchemy) model.story_room = "alchemy";
    else if (index == global_stats_index) model.story_room = "matchups";
    else if (const auto found = story_keys.find(index); found != story_keys.end()) model.story_room = found->second;
    else model.story_room = "fealt";
    // Only title and context change; base_title and base_context keep the table's text, so both
    // captions stay available.
    if (alchemy) {
        model.title = std::string(ALCHEMY_TITLE);
        model.context = std::string(ALCHEMY_CONTEXT);
    } else if (spies) {
        model.title = std::string(SPY_REPORTS_TITLE);
        model.context = std::string(SPY_REPORTS_CONTEXT);
    }
    model.spacer = fealt ? 0 : 10;
    model.context_visible = !fealt;
    model.status_visible = !fealt;
    model.mira_open = index == 0;
    model.history_open = index == 1;
    // With a base_count of 12, the guide shows on pages 5, 6, 7 and 11; from 12 on it is off.
    const bool guideless = index <= 4 || index == 8 || index == 9 || index == 10;
    model.guide_visible = index < base_count && !guideless;
    return model;
}

ShellHistoryModel ShellViewModelBuilder::history_section(std::span<const PageMeta> pages, int section,
                                                         std::string_view tab_text, int stream_replays_index,
                                                         int rank_timeline_index) {
    // The context comes from page 1 for every section, so a table with fewer than two pages throws
    // here.
    const PageMeta& history = shell_model_entry(pages, 1);
    const bool timeline = section == rank_timeline_index;
    return {section == stream_replays_index,
            timeline,
            {24, 18, 24, 14},
            timeline ? std::string("Match History") : std::string(tab_text),
            history.context,
            "matches"};
}

ShellOperationModel ShellViewModelBuilder::operation(bool running, std::string_view error) {
    // Running wins: an error passed along with it is dropped.
    if (running) return {false, std::string(SHELL_WORKING)};
    if (error.empty()) return {true, std::nullopt};
    return {true, std::string(error)};
}

std::string ShellViewModelBuilder::view_error(std::exception_ptr error) {
    return std::string(UNABLE_TO_REFRESH_VIEW) + runtime::error_text(std::move(error));
}

}  // namespace lorvane::shell
