/*
 * Turns a fixed table of help rows into one ordered list of actions, each either an explanation or
 * a marker for a control. The builder reads the table by position, copies rows into actions that
 * own their strings, and replaces the collection filter row with one generated entry per filter
 * key. The list is built on the first request and shared by later callers. A separate function
 * picks the help book topic for a page and uses none of this data.
 */
#include "features/help/context_help.h"

namespace lorvane::help::context {

// Row order matters: the builder below addresses rows by index, so inserting or moving a row means
// adjusting its loop bounds and the index 20 as well. The builder consults the marker flag for the
// first sixteen rows only; the later rows it installs get a marker whatever the flag says.
const std::array<ContextHelpRow, 21> CONTEXT_HELP{{
    {"hero_farm_value", "Statistical advantage",
     "Estimated performance against your opponent mix, expressed as percentage points above or below an even 50% "
     "win rate. +3 points means an estimated 53% win rate.",
     false},
    {"hero_collection_summary", "Deck crafting cost",
     "Shows missing card copies and estimated crafting cost using your local collection snapshot. Refresh your "
     "collection to check ownership.",
     false},
    {"advisor_patch_status", "Advisor history",
     "Personal and Fealt use all eligible local history across patches. Global reads the current public rank/time "
     "windows. Advisor has no patch selector or patch cutoff.",
     false},
    {"card_layout", "Card artwork layout",
     "Arranges card artwork in recommendation rows. This changes only the display, not the calculations.", false},
    {"friend_input", "Follow a player",
     "Enter a BattleTag to follow that player. Available authorized shared snapshots can then contribute Fealt "
     "evidence.",
     true},
    {"follow_button", "Follow",
     "Adds the entered player to your followed list. Matchup evidence appears when a shared snapshot is available.",
     true},
    {"remove_follow_button", "Remove followed player",
     "Stops following the selected player. Their results will no longer contribute as followed-player evidence.",
     true},
    {"capture_status", "Match detection",
     "Shows whether automatic Hearthstone match detection is active. Incomplete or unidentified matches stay local "
     "until classification is available.",
     false},
    {"rank_status", "Detected rank",
     "Shows the current detected Standard rank. Match rank is recorded at capture time and helps establish evidence "
     "relevance.",
     false},
    {"published_meta.window_combo", "Published statistics window",
     "Selects the published time window used to display deck statistics. This does not change your Advisor "
     "settings.",
     true},
    {"published_meta.rank_combo", "Published statistics rank",
     "Selects the published rank bucket used to display deck statistics.", true},
    {"observer_page.rank_map", "Observation depths",
     "Hover to highlight a chamber; click to select its rank interval. All ranks includes every depth. These "
     "reports describe the wider ladder, not just your own encounters.",
     true},
    {"observer_page.classes", "Observation class", "Filters opponent observations by class.", true},
    {"observer_page.archetype", "Opponent archetype", "Selects the opponent archetype to inspect in the timeline.",
     true},
    {"observer_page.metric_combo", "Observation metric",
     "Observation count shows how often an opponent was recorded. Share of field shows its percentage of the "
     "observed field, not its win rate.",
     true},
    {"observer_page.duration", "Observation time window",
     "Selects the timeline duration within the available published observation window.", true},
    {"card_collection.search", "Search cards",
     "Searches the displayed card definitions. Combine search with filters to narrow the results.", true},
    {"card_collection.format_filter", "Card format",
     "Standard uses the current Lorvane card universe. Wild includes owned legacy cards.", true},
    {"card_collection.refresh_account_button", "Refresh collection",
     "Reads a collection snapshot from your signed-in Hearthstone account. Ownership and dust information are "
     "stored only on this computer.",
     true},
    {CARD_FILTERS_CONTROL, "Card filter: ",
     "Filters the card list by the filter's key. Filters combine with search and the selected format; they do not "
     "change your collection.",
     true},
    {"sync_button", "Sync now",
     "Refresh public card definitions, archetype classification and published statistics. To refresh owned cards, "
     "use Sync from Hearthstone in Cards.",
     true},
}};

// The key is inserted exactly as passed: "rarity" gives the title "Card filter: rarity" and a text
// that starts "Filters the card list by rarity."
std::pair<std::string, std::string> card_filter_help(std::string_view key) {
    std::string title = "Card filter: ";
    title.append(key);
    std::string text = "Filters the card list by ";
    text.append(key);
    text.append(". Filters combine with search and the selected format; they do not change your collection.");
    return {std::move(title), std::move(text)};
}

namespace {

// Copies the row's views into owned strings, so an action can be stored, moved or edited without
// touching the table.
HelpAction context_row_action(HelpActionKind kind, const ContextHelpRow& row) {
    return HelpAction{kind, std::string(row.control), std::string(row.title), std::string(row.text)};
}

// The sequence has 54 actions: 26 from the first sixteen rows (16 explanations, 10 markers), 26
// from three card rows and ten filters, and 2 from the last row. Index 19 is skipped because the
// filter loop supplies one entry per key in its place.
std::vector<HelpAction> build_context_install_actions() {
    std::vector<HelpAction> actions;
    // Rows 1 to 16.
    for (std::size_t i = 0; i < 16; ++i) {
        const ContextHelpRow& row = CONTEXT_HELP[i];
        actions.push_back(context_row_action(HelpActionKind::explain, row));
        // Here a marker directly follows its own explanation, unlike the card entries, whose
        // markers wait until all of them are explained.
        if (row.marker) actions.push_back(context_row_action(HelpActionKind::marker, row));
    }
    // Rows 17 to 19, then every collection filter: explained, then marked.
    std::vector<HelpAction> later;
    for (std::size_t i = 16; i < 19; ++i) later.push_back(context_row_action(HelpActionKind::explain, CONTEXT_HELP[i]));
    for (std::string_view key : CARD_FILTER_KEYS) {
        auto [title, text] = card_filter_help(key);
        std::string control(CARD_FILTERS_CONTROL);
        control.append(".");
        control.append(key);
        later.push_back(HelpAction{HelpActionKind::explain, std::move(control), std::move(title), std::move(text)});
    }
    // Copies rather than moves, because the next loop needs the same entries again to make the
    // markers.
    for (const HelpAction& explained : later) actions.push_back(explained);
    for (HelpAction marked : later) {
        marked.kind = HelpActionKind::marker;
        actions.push_back(std::move(marked));
    }
    // Row 21.
    actions.push_back(context_row_action(HelpActionKind::explain, CONTEXT_HELP[20]));
    actions.push_back(context_row_action(HelpActionKind::marker, CONTEXT_HELP[20]));
    return actions;
}

}  // namespace

const std::vector<HelpAction>& install_actions() {
    // Built once, on the first call; the language makes concurrent first calls wait. Callers share
    // this one vector and need not copy it.
    static const std::vector<HelpAction> actions = build_context_install_actions();
    return actions;
}

std::string page_help_topic(std::string_view room_key, int page, int section) {
    // Both numbers must match: page 0 with section 1 returns the room key, and so does page 3 with
    // section 2.
    if (page == 0 && section == 2) return "spies";
    return std::string(room_key);
}

}  // namespace lorvane::help::context
