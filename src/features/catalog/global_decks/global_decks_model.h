#pragma once

// What the Global decks page decides without widgets: the groups a class and
// search text keep, the summary of a filtered list, whether the loaded
// publication holds a list, where a pending navigation lands, and the legend
// rows beside the record wheel. Also every fixed text the page and its
// widgets show.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/advisor/models/player_record_model.h"

namespace lorvane::catalog {

inline constexpr std::string_view GLOBAL_DECKS_TITLE = "Global decks";
inline constexpr std::string_view GLOBAL_DECKS_INITIAL_SUMMARY = "Published Global results";
inline constexpr std::string_view GLOBAL_DECKS_SUMMARY_TOOLTIP =
    "Recorded Global results \u00b7 selected minimum rank and time period";
// "{lists} lists · {archetypes} archetypes".
inline constexpr std::string_view GLOBAL_DECKS_SUMMARY_FORMAT = "{lists} lists \u00b7 {archetypes} archetypes";
inline constexpr std::string_view GLOBAL_DECKS_NO_LISTS = "No lists for these filters";
inline constexpr std::string_view GLOBAL_DECKS_LOAD_ERROR = "Could not load global decks: ";
inline constexpr std::string_view GLOBAL_DECKS_WHEEL_TITLE = "Opponents encountered";
inline constexpr std::string_view GLOBAL_DECKS_WHEEL_SUBTITLE = "Selected list";
inline constexpr std::string_view GLOBAL_DECKS_SELECT_PROMPT = "Select a deck to see its recorded matchups.";
inline constexpr std::string_view GLOBAL_DECKS_NO_MATCHES = "No recorded matches in this selection.";
inline constexpr std::string_view GLOBAL_DECKS_NO_OPPONENTS = "No opponents reach 3% of this list\u2019s games.";
// "Show all {count} lists".
inline constexpr std::string_view GLOBAL_DECKS_SHOW_ALL_FORMAT = "Show all {count} lists";
inline constexpr std::string_view GLOBAL_DECKS_ALL_SHOWN = "All played lists shown";
inline constexpr std::string_view GLOBAL_DECKS_HIDE_VARIANTS = "Hide variants";
inline constexpr std::string_view GLOBAL_DECKS_SCORE_TOOLTIP = "Recorded win rate for this exact list and selected filters.";
// "{games} games · {wins} W / {losses} L".
inline constexpr std::string_view GLOBAL_DECKS_STAT_FORMAT = "{games} games \u00b7 {wins} W / {losses} L";
inline constexpr std::string_view GLOBAL_DECKS_SEARCH_PLACEHOLDER = "Find a deck\u2026";
inline constexpr std::string_view GLOBAL_DECKS_RANK_NAME = "Minimum rank for global decks";
inline constexpr std::string_view GLOBAL_DECKS_RANK_TOOLTIP =
    "The selected rank and every higher rank are included.";
inline constexpr std::string_view GLOBAL_DECKS_NO_BEST_HEADING = "NO BEST AGAINST LABELS \u00b7 OPEN ALL LISTS";
inline constexpr std::string_view GLOBAL_DECKS_UNAVAILABLE =
    "This published deck is unavailable in the loaded catalog. Refresh Global to sync the publication.";
// Opponents below this share of a list's games stay off the wheel and legend.
inline constexpr double GLOBAL_DECKS_MIN_SHARE = 0.03;

// "Show all {count} lists".
[[nodiscard]] std::string show_all_text(std::size_t count);
// "{games} games · {wins} W / {losses} L".
[[nodiscard]] std::string stat_line(std::int64_t games, std::int64_t wins, std::int64_t losses);
// The recorded win rate of a choice as a percentage with one decimal.
[[nodiscard]] std::string score_text(double winrate);

// The groups of `groups` whose "class_name" equals `class_key` (every group
// for "all") and whose case-folded name contains the trimmed, case-folded
// search text; a frozen list in the same order.
[[nodiscard]] Value filter_groups(const Value& groups, std::string_view class_key, std::string_view search);

// The number of lists of filtered groups and the summary text.
[[nodiscard]] std::size_t list_count(const Value& filtered);
[[nodiscard]] std::string lists_summary(const Value& filtered);

// The deck identity of one choice (data, visual); empty when it has none.
[[nodiscard]] std::string choice_identity(const Value& choice);

// True when the snapshot's voting "decks" hold a row of at least three fields
// whose mask (third field) has this deck identity.
[[nodiscard]] bool holds_published_identity(const Value& snapshot, std::string_view identity);

// The list selected after a rebuild: the remembered one when a filtered
// group still holds it, else the first group's leader; nothing without lists.
[[nodiscard]] std::optional<std::string> selection_after_rebuild(const Value& filtered,
                                                                 const std::optional<std::string>& remembered);

struct PendingNavigation {
    std::optional<std::string> deck_identity;
    std::optional<std::string> archetype;
    std::optional<std::string> rank;
    std::optional<std::string> window;
    friend bool operator==(const PendingNavigation&, const PendingNavigation&) = default;
};

// A request mapping read as a navigation (keys that are not text are left
// out); nothing when the request is no mapping.
[[nodiscard]] std::optional<PendingNavigation> navigation_request(const Value& request);

struct NavigationTarget {
    // The index of the group among `groups`.
    std::size_t group = 0;
    // The list to select: the requested one, else the group's leader.
    std::string identity;
    // The requested list is neither the leader nor among the best rows, so
    // the group's full list must be shown to reach it.
    bool needs_all_lists = false;
    friend bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};

// The group a pending navigation lands on: the first group holding a list
// with the requested identity, or (without an identity) whose name equals
// the requested archetype; nothing while no shown group matches.
[[nodiscard]] std::optional<NavigationTarget> navigation_target(const Value& groups, const PendingNavigation& pending);

struct GlobalLegendRow {
    std::string class_key;
    std::string opponent;
    std::int64_t games = 0;
    // "{games} games".
    std::string games_text;
    // The share of all the list's games, a whole percentage.
    std::string share_text;
    std::string tooltip;
    friend bool operator==(const GlobalLegendRow&, const GlobalLegendRow&) = default;
};

// One row per segment of the wheel model, more games first (ties keep the
// model's order); shares are of the model's record weight.
[[nodiscard]] std::vector<GlobalLegendRow> legend_rows(const advisor::PlayerWheelModel& model);

}  // namespace lorvane::catalog
