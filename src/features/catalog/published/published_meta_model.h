#pragma once

// What the publication inspector shows of one statistics publication and its
// classifier edition, prepared without widgets: the archetype and deck rows,
// both-perspective archetype counts and directed exact-deck counts per
// (window, rank), the leader and member items of an archetype, their summary
// texts and the matchup cells of the selected item. Everything here is pure;
// the results never change once made.
//
// Archetype entries, deck entries, deck visuals and inspector items are
// Value maps, since items merge a deck entry with its visual and travel on
// into the deck pin and the clipboard.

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

namespace lorvane::catalog {

struct CountRow {
    std::int64_t opponent = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;

    friend bool operator==(const CountRow&, const CountRow&) = default;
};

// (window key, rank key, pilot archetype index or deck index).
using CountKey = std::tuple<std::string, std::string, std::int64_t>;
using CountIndex = std::map<CountKey, std::vector<CountRow>>;

struct RankLabel {
    std::string label;
    std::string key;

    friend bool operator==(const RankLabel&, const RankLabel&) = default;
};

struct PublishedMetaModel {
    Value archetypes = Value::list({});  // archetype entries in publication order
    Value decks = Value::list({});       // deck entries in publication order
    // Archetype index → its deck entries, most population first, then by deck index.
    std::map<std::int64_t, std::vector<Value>> decks_by_archetype;
    CountIndex archetype_counts;  // both perspectives
    CountIndex deck_counts;       // as piloted
    std::vector<std::string> windows;
    std::vector<RankLabel> ranks;
    std::string status;
    std::string artifact_meta;
    bool has_deck_stats = false;
};

struct PublishedArchetypeModel {
    std::string title;
    std::string subtitle;
    std::string leader_heading;
    Value leader;                // the leader item
    std::vector<Value> decks;    // member items
    std::string member_heading;
    std::string empty_cold_note;
    bool select_first_member = false;
};

// Opponent, wins, losses, win rate.
using MatchupCell = std::array<std::string, 4>;

struct PublishedStatsModel {
    // Per shown item, in row order; nothing keeps the row's current summary.
    std::vector<std::optional<std::string>> summaries;
    std::vector<MatchupCell> matchups;
    std::string detail_meta;
};

struct DeckRowModel {
    std::string badge;
    std::string title;
    bool can_copy = false;
    std::string summary;
};

struct HelpText {
    std::string_view title;
    std::string_view body;
    std::string_view example;
};

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> RANK_LABELS{{
    {"bronze_platinum", "Bronze\u2013Platinum"},
    {"diamond_legend_1001_plus", "Diamond + Legend 1001+"},
    {"legend_301_1000", "Legend 301\u20131000"},
    {"legend_101_300", "Legend 101\u2013300"},
    {"legend_1_100", "Top 100"},
}};

inline constexpr HelpText POPULATION_HELP{
    "Published archetype population",
    "Current games is the archetype population supplied by this publication. It is not the number of games "
    "against one opponent. Advisor reads directed matchup counts for the eligible rank groups and time windows; "
    "each Global pool admits at most 300 unique games.",
    "334 Dragon Warrior games can be spread across several opponents. Check the matchup table below for the "
    "selected rank/window, or hover an Advisor slice for its evidence origins.",
};

inline constexpr std::string_view INVALID_PUBLISHED_NUMBER = "Invalid published number: ";
inline constexpr std::string_view NO_DECK_GAMES_NOTE = " \u00b7 no deck-level games for this window/rank";
inline constexpr std::string_view NO_CARDS_TEXT = "Card universe not synced / deck mask unavailable";
inline constexpr std::string_view NO_ARCHETYPES_TITLE = "No archetypes published";
inline constexpr std::string_view NO_ARCHETYPES_SUBTITLE =
    "Publish a classifier/stats version after enough Diamond/Legend observations arrive.";
// Standard, the format of every published deck code.
inline constexpr std::int64_t PUBLISHED_DECK_FORMAT = 2;

// The label of a rank key, or the key itself.
[[nodiscard]] std::string rank_label(std::string_view key);

// The model of a statistics publication read with a card-universe registry.
// A malformed index, id or population in an archetype or deck row is a
// ValueError INVALID_PUBLISHED_NUMBER followed by the value's text.
[[nodiscard]] PublishedMetaModel build_published_meta_model(const Value& stats, const Value& registry);

// The second line of an archetype list row.
[[nodiscard]] std::string published_archetype_caption(const Value& archetype);

[[nodiscard]] std::string published_deck_summary(std::int64_t wins, std::int64_t losses,
                                                 std::optional<std::int64_t> population, bool leader);

// `position` counts from 1.
[[nodiscard]] DeckRowModel published_deck_row_model(const Value& item, std::int64_t position, bool leader);

// The leader's base64 mask: a cold archetype's own captain, else the
// classifier row of the archetype's class and id; empty without one.
[[nodiscard]] std::string published_leader_mask(const Value& archetype, const Value& classifier);

// {"mask", "cards", "deck_code", "class"}; never throws: whatever could not be
// made stays empty (no cards, or cards without a code).
[[nodiscard]] Value published_deck_visual(std::string_view mask, std::string_view card_class, const Value& registry,
                                          const Value& metadata, const Value& heroes);

// `visuals` holds the visual of every mask by mask text; a mask it lacks
// reads as a visual without cards.
[[nodiscard]] PublishedArchetypeModel published_archetype_model(const Value& archetype,
                                                                const std::vector<Value>& decks,
                                                                std::string_view leader_mask,
                                                                const std::map<std::string, Value>& visuals,
                                                                bool has_deck_stats);

[[nodiscard]] std::vector<CountRow> published_stats_rows(const CountIndex& archetype_counts,
                                                         const CountIndex& deck_counts, const Value& item,
                                                         std::string_view window, std::string_view rank);

[[nodiscard]] PublishedStatsModel published_stats_model(const Value& archetypes, const CountIndex& archetype_counts,
                                                        const CountIndex& deck_counts, const Value& selected,
                                                        const std::vector<Value>& shown, std::string_view window,
                                                        std::string_view rank, std::string_view detail_line);

[[nodiscard]] std::vector<MatchupCell> published_matchup_cells(const Value& archetypes,
                                                               const std::vector<CountRow>& rows);

// (title, detail line).
[[nodiscard]] std::pair<std::string, std::string> published_selection_meta(const Value& item,
                                                                           std::string_view window_text,
                                                                           std::string_view rank_text);

}  // namespace lorvane::catalog
