#pragma once

// Presentation models of the Fealt page: the ordered directory, one filtered
// register page with its captions, the inspector of the selected player, the
// player book's header, deck page and defeated-opponent slots, and the deck
// roster's list and rows. Pure and immutable: the widgets only apply what
// these return.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_profile.h"

namespace lorvane::fealt {

inline constexpr std::int64_t PAGE_SIZE = 50;

inline constexpr std::string_view FEALT_ACTION_TOOLTIP = "Fealt player";
inline constexpr std::string_view EMPTY_DIRECTORY_TEXT = "Refresh to discover participating players.";
inline constexpr std::string_view NO_MATCHING_PLAYERS_TEXT = "No players match these filters.";
inline constexpr std::string_view SEASON_RESET_TOOLTIP = "Monthly reset · waiting for a rank from the current season";
inline constexpr std::string_view LAST_DETECTED_PREFIX = "Last detected in Hearthstone · ";

inline constexpr std::string_view OWN_BOOK_CAPTION = "Your captain\u2019s book";
inline constexpr std::string_view CIRCLE_CAPTION = "In your circle";
inline constexpr std::string_view OPEN_BOOK_CAPTION = "Open captain\u2019s book";
inline constexpr std::string_view FEALTED_IDENTITY_COLOR = "#bd9bdf";
inline constexpr std::string_view IDENTITY_COLOR = "#9daebe";

inline constexpr std::string_view INSPECTOR_OWN_CAPTION = "YOUR CAPTAIN\u2019S BOOK";
inline constexpr std::string_view INSPECTOR_CAPTION = "A FEALTED CREW · STRONGER VOYAGES";
inline constexpr std::string_view INSPECTOR_NOBODY_NAME = "Fealt Network";
inline constexpr std::string_view INSPECTOR_NOBODY_RANK = "Choose a player to inspect their experience.";
inline constexpr std::string_view INSPECTOR_NOBODY_PREVIEW = "Choose a captain.";
inline constexpr std::string_view INSPECTOR_NO_HIGHLIGHTS =
    "No archetypes with 20+ games and WR above 50%. Open the player book to explore the rest.";
inline constexpr std::string_view INSPECTOR_GAMES_SPAN = "<br><span style='font:13px Segoe UI;color:#bcae95'>";

inline constexpr std::string_view BOOK_RANK_NOT_DETECTED = "RANK NOT DETECTED";
inline constexpr std::string_view BOOK_PERIOD_OWN = "LOCAL · CURRENT UNIVERSE";
inline constexpr std::string_view BOOK_PERIOD_SUMMARY = "PUBLIC SUMMARY";
inline constexpr std::string_view BOOK_PERIOD_EVIDENCE = "RECENT MATCHUP EVIDENCE";
inline constexpr std::string_view BOOK_PERIOD_PUBLISHED = "PUBLISHED · ALL AVAILABLE RESULTS";
inline constexpr std::string_view BOOK_PERIOD_TOOLTIP_SUFFIX =
    " Advisor evidence keeps its separate rolling 3-day window.";

inline constexpr std::string_view EMPTY_SLOT_NAME = "No defeated opponent in this slot";
inline constexpr std::string_view EMPTY_SLOT_TOOLTIP = "No available result";
inline constexpr std::string_view WINNING_COLOR = "#285f35";
inline constexpr std::string_view LOSING_COLOR = "#8d2e29";
inline constexpr std::string_view SMALL_SAMPLE_SUFFIX = " · Small sample";
inline constexpr std::int64_t SMALL_SAMPLE_GAMES = 5;
inline constexpr int SLOT_CAPTION_SIZE = 23;
inline constexpr int SMALL_SLOT_CAPTION_SIZE = 21;

inline constexpr std::string_view DETAILS_TOP_OPPONENTS = "TOP 3 DEFEATED OPPONENTS";
inline constexpr std::string_view DETAILS_FEALT_FOR_MATCHUPS = "Fealt this player, then refresh to download matchups";
inline constexpr std::string_view DETAILS_NO_OPPONENTS = "No defeated opponents in the available results";
inline constexpr std::string_view DETAILS_NO_QUALIFYING = "No qualifying decks";
inline constexpr std::string_view DETAILS_NO_DECKS = "No decks published yet";
inline constexpr std::string_view DETAILS_NO_RESULTS = "No results";
inline constexpr std::string_view DETAILS_PUBLIC_SUMMARY = "Public summary";
inline constexpr std::string_view DETAILS_EXPLORE_OTHERS = "Open the deck list to explore the other decks.";
inline constexpr std::string_view DETAILS_RANKING_TOOLTIP =
    "Decks and defeated opponents are ranked by min(games, 50) × (observed win rate \u2212 50%). Counts above 50 "
    "do not increase the volume multiplier.";

inline constexpr std::string_view ROSTER_QUALIFIED_SUFFIX = " qualified decks · 20+ games and WR > 50% · ";
inline constexpr std::string_view ABSENT_LIST_NOT_FEALTED = "Fealt this player to download deck lists";
inline constexpr std::string_view ABSENT_LIST_NOT_DOWNLOADED = "Deck list not downloaded · Refresh";
inline constexpr std::string_view ABSENT_LIST_NOT_PUBLISHED = "Card list not published";
inline constexpr std::string_view COPY_LIST_TOOLTIP = "Copy player\u2019s most played published deck list";
inline constexpr std::string_view NO_LIST_TOOLTIP = "No published card list is available";

// (class key, caption, caption colour) of a player's book identity.
using FealtIdentity = std::tuple<std::string, std::string, std::string>;
// (player id text, available, own account) of a deck roster.
using FealtDeckScope = std::tuple<std::string, bool, bool>;

struct FealtDirectoryRow {
    std::string player_id;
    // Captain, Rank, Classes, Fealt.
    std::array<std::string, 4> values;
    std::string player_tooltip;
    std::string rank_tooltip;
    Value archetypes;  // at most three highlight mappings
    std::string archetype_tooltip;
    bool checked = false;
    bool editable = false;
    std::string action_tooltip;
    FealtIdentity identity;
    friend bool operator==(const FealtDirectoryRow&, const FealtDirectoryRow&) = default;
};

struct FealtDirectoryPage {
    std::vector<std::int64_t> filtered_indices;
    std::vector<std::int64_t> visible_indices;
    std::int64_t page = 0;
    std::vector<FealtDirectoryRow> rows;
    std::int64_t selected_index = 0;
    std::string count;
    std::string discover_tooltip;
    std::string circle_tooltip;
    bool previous_enabled = false;
    bool next_enabled = false;
    bool empty = true;
    std::string empty_text;
    friend bool operator==(const FealtDirectoryPage&, const FealtDirectoryPage&) = default;
};

// Filters and paging of one register page. The rank filter is the text
// "legend", one of the Legend limits 100, 300 and 1000, or null for none.
struct FealtDirectoryQuery {
    std::string query;
    std::optional<std::string> class_key;
    Value rank_filter;
    bool circle = false;
    std::int64_t page = 0;
    std::optional<std::string> selected_id;
    std::int64_t page_size = PAGE_SIZE;
};

struct FealtDirectorySelection {
    std::string player_id;
    std::string caption;
    std::string name;
    std::string rank;
    // Tuple of mappings: card_class, class_caption, text, rate.
    Value archetypes;
    bool fealt_enabled = false;
    bool profile_enabled = false;
    std::string fealt_caption;
    std::string preview;
    friend bool operator==(const FealtDirectorySelection&, const FealtDirectorySelection&) = default;
};

struct FealtBookHeader {
    Value data;  // the profile, its decks in ranking order
    std::string rank;
    std::string rank_caption;
    std::string fealt_caption;
    std::string period;
    std::string period_tooltip;
    Value qualified;
    std::string selected;
    friend bool operator==(const FealtBookHeader&, const FealtBookHeader&) = default;
};

struct FealtMatchupModel {
    Value match;  // the matchup, null for an empty slot
    std::string accessible_name;
    std::string tooltip;
    std::string rate;
    std::string rate_color;
    std::string caption;
    int caption_size = SLOT_CAPTION_SIZE;
    friend bool operator==(const FealtMatchupModel&, const FealtMatchupModel&) = default;
};

struct FealtBookDetails {
    Value deck;  // null without a deck
    std::string title;
    std::string title_tooltip;
    std::string rate;
    std::string record;
    std::string record_tooltip;
    // Games, win rate, evidence source.
    std::array<std::string, 3> metrics;
    std::string highlights;
    std::string highlights_tooltip;
    std::array<FealtMatchupModel, 3> matches;
    std::string context;
    friend bool operator==(const FealtBookDetails&, const FealtBookDetails&) = default;
};

struct FealtDeckListModel {
    FealtDeckScope scope;
    bool expanded = false;
    Value qualified;
    Value other;
    Value decks;
    Value shown;
    Value records;  // change signature of the list
    std::string title;
    std::string subtitle;
    std::string more_caption;
    friend bool operator==(const FealtDeckListModel&, const FealtDeckListModel&) = default;
};

struct FealtDeckRowModel {
    std::string card_class;
    std::string title;
    std::optional<double> rate;
    std::string rate_text;
    std::string record_html;
    std::string absent_list;
    std::string copy_tooltip;
    friend bool operator==(const FealtDeckRowModel&, const FealtDeckRowModel&) = default;
};

// A copy of the map with the member replaced in place or appended; nested
// trees are shared.
[[nodiscard]] Value with_member(const Value& map, std::string_view key, Value value);

// The fraction as a percentage with one decimal and "%": 0.618 gives "61.8%".
[[nodiscard]] std::string fealt_percent(double fraction);

// Up to three highlight archetypes: display_archetypes when the entry carries
// them (even empty), else its archetypes, else its expert archetype.
[[nodiscard]] Value predominant_archetypes(const Value& player);
[[nodiscard]] std::string rank_label(const Value& player);
[[nodiscard]] std::string player_label(const Value& player);

// The players in directory order, each with display_archetypes from its
// profile; a player missing from the profiles gets its profile on the spot.
[[nodiscard]] Value directory_players(const Value& players, const std::map<std::string, Value>& profiles,
                                      const ProfileContext& context = {});

[[nodiscard]] std::string fealt_action_caption(const Value& player, bool fealted);
[[nodiscard]] FealtIdentity fealt_identity_model(const Value& player);

[[nodiscard]] FealtDirectoryPage fealt_directory_page(const Value& players, const FealtDirectoryQuery& query = {});
// The inspector of the player (null: nobody selected).
[[nodiscard]] FealtDirectorySelection fealt_directory_selection(const Value& player,
                                                                const std::map<std::string, Value>& profiles);

[[nodiscard]] FealtBookHeader fealt_book_header(const Value& profile,
                                                const std::optional<std::string>& selected = std::nullopt,
                                                bool small_selection = false);
// (small-selection flag, position of the named deck among the tabs or -1).
[[nodiscard]] std::pair<bool, std::int64_t> fealt_book_selection(const Value& profile,
                                                                 const std::optional<std::string>& name,
                                                                 const Value& tabs);
// The slot of a matchup (null: an empty slot).
[[nodiscard]] FealtMatchupModel fealt_matchup_model(const Value& matchup);
[[nodiscard]] FealtBookDetails fealt_book_details(const Value& profile, const std::optional<std::string>& name);

// (class name, case-folded deck name).
[[nodiscard]] std::pair<std::string, std::string> fealt_group_key(const Value& deck);
[[nodiscard]] std::string fealt_list_count(std::int64_t count);
[[nodiscard]] FealtDeckListModel fealt_deck_list_model(const Value& profile, std::string_view label, bool expanded,
                                                       const std::optional<FealtDeckScope>& current_scope);
[[nodiscard]] FealtDeckRowModel fealt_deck_row_model(const Value& deck, const Value& visual, const Value& profile,
                                                     std::string_view fallback_class = {});

}  // namespace lorvane::fealt
