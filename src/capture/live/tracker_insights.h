#pragma once

// Match insights for the overlay: the counters the game reports and the public
// play and death histories that matter for the cards in play, one row per
// player and insight. Pure functions of a snapshot and the card metadata map
// (card id to card record; a missing record or field reads as absent).
//
// Insights exist only for Standard games, and a counter the game did not
// report is left out, never estimated.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

// The counter tags the live-game tracker copies into a snapshot's
// `counter_tags`, for each player.
inline constexpr std::array<std::string_view, 12> PUBLIC_COUNTER_TAGS = {
    "CORPSES",
    "CORPSES_SPENT_THIS_GAME",
    "IMBUES_THIS_GAME",
    "IMBUE_SUB_COUNTER",
    "NUM_SPELLS_PLAYED_THIS_GAME",
    "SPELLS_PLAYED_THIS_TURN",
    "NUM_CARDS_PLAYED_THIS_TURN",
    "NUM_CARDS_DRAWN_THIS_TURN",
    "CTHUN_ABILITY1_USED",
    "CTHUN_ABILITY2_USED",
    "CTHUN_ABILITY3_USED",
    "CTHUN_ABILITY4_USED",
};

// Insight keys, in the order insights are built for each player.
inline constexpr std::string_view INSIGHT_CORPSES = "corpses";
inline constexpr std::string_view INSIGHT_CORPSES_SPENT = "corpses_spent";
inline constexpr std::string_view INSIGHT_IMBUE = "imbue";
inline constexpr std::string_view INSIGHT_CTHUN = "cthun";
inline constexpr std::string_view INSIGHT_SPELLS = "spells";
inline constexpr std::string_view INSIGHT_PLAYS_TURN = "plays_turn";
inline constexpr std::string_view INSIGHT_DRAWS_TURN = "draws_turn";
inline constexpr std::string_view INSIGHT_SPELLS_TURN = "spells_turn";
inline constexpr std::string_view INSIGHT_RAFAAM = "rafaam";
inline constexpr std::string_view INSIGHT_SCHOOLS = "schools";
inline constexpr std::string_view INSIGHT_DEATHS = "deaths";
inline constexpr std::string_view INSIGHT_BOARD_ORDER = "board_order";
inline constexpr std::string_view INSIGHT_COSTS = "costs";

// Titles.
inline constexpr std::string_view CORPSES_TITLE = "Corpses";
inline constexpr std::string_view CORPSES_SPENT_TITLE = "Spent";
inline constexpr std::string_view IMBUE_TITLE = "Imbue";
inline constexpr std::string_view CTHUN_TITLE = "C\u2019Thun";
inline constexpr std::string_view SPELLS_TITLE = "Spells";
inline constexpr std::string_view PLAYS_TURN_TITLE = "Played";
inline constexpr std::string_view DRAWS_TURN_TITLE = "Drawn";
inline constexpr std::string_view SPELLS_TURN_TITLE = "Spells/turn";
inline constexpr std::string_view RAFAAM_TITLE = "Rafaam";
inline constexpr std::string_view SCHOOLS_TITLE = "Schools";
inline constexpr std::string_view DEATHS_TITLE = "Deaths";
inline constexpr std::string_view BOARD_ORDER_TITLE = "Board";
inline constexpr std::string_view COSTS_TITLE = "Costs";

// Detail texts.
inline constexpr std::string_view REPORTED_VALUE_PREFIX = "Current value reported by Hearthstone. ";
inline constexpr std::string_view CORPSES_DETAIL = "Available corpses.";
inline constexpr std::string_view CORPSES_SPENT_DETAIL = "Corpses spent during this game.";
inline constexpr std::string_view IMBUE_DETAIL = "Imbues this game.";
inline constexpr std::string_view CTHUN_DETAIL_PREFIX = "Unique abilities triggered: ";
inline constexpr std::string_view CTHUN_NONE = "none";
inline constexpr std::string_view CTHUN_DETAIL_SUFFIX = ". Repeated triggers do not advance the checklist.";
inline constexpr std::string_view CTHUN_UNKNOWN_ABILITY_PREFIX = "Ability ";
inline constexpr std::array<std::string_view, 4> CTHUN_ABILITY_CARDS = {"BE_013t1", "BE_013t2", "BE_013t3", "BE_013t4"};
inline constexpr std::string_view SPELLS_COUNTER_WITH_HISTORY_DETAIL =
    "Spell total reported by Hearthstone. Related cards show the captured public hand-play history.";
inline constexpr std::string_view SPELLS_HISTORY_DETAIL =
    "Spells played from hand in the captured public history; this is not a count of every recast or automatic "
    "effect.";
inline constexpr std::string_view SPELLS_COUNTER_DETAIL = "Spell total reported by Hearthstone.";
inline constexpr std::string_view TURN_COUNTER_DETAIL =
    "Current-turn total reported by Hearthstone; resets according to game tags.";
inline constexpr std::string_view RAFAAM_CARD_ID = "TIME_005";
inline constexpr std::string_view RAFAAM_DETAIL =
    "Distinct supporting Rafaams played from hand. Repeated copies do not advance this count; the tracker does not "
    "assume the opponent holds Timethief Rafaam.";
inline constexpr std::string_view SCHOOLS_DETAIL_SUFFIX = ". From observed spells played from hand; automatic casts may be absent.";
inline constexpr std::string_view DEATHS_DETAIL = "Minion deaths in captured history. Repeated deaths count separately.";
inline constexpr std::string_view BOARD_ORDER_DETAIL_PREFIX = "Entry order: ";
inline constexpr std::string_view BOARD_ORDER_SEPARATOR = " \u2192 ";
inline constexpr std::string_view BOARD_ORDER_DETAIL_SUFFIX =
    ". This is entry order, not a complete prediction of every Deathrattle interaction.";
inline constexpr std::string_view COSTS_DETAIL =
    "Cards in hand whose live cost differs from the catalog cost. Each copy retains its own live cost.";

// Insight preference values and key prefixes.
inline constexpr std::string_view INSIGHT_AUTO = "auto";
inline constexpr std::string_view INSIGHT_ALWAYS = "always";
inline constexpr std::string_view INSIGHT_NEVER = "never";
inline constexpr std::string_view OWN_INSIGHT_PREFIX = "own:";
inline constexpr std::string_view OPPONENT_INSIGHT_PREFIX = "opponent:";

struct TrackerInsight {
    std::string key;
    std::int64_t player = 0;
    std::string title;
    std::string value;
    std::string detail;
    std::vector<std::string> cards;
    bool relevant = true;
    friend bool operator==(const TrackerInsight&, const TrackerInsight&) = default;
};

// Preference key ("own:" or "opponent:" and the insight key, or the insight
// key alone) to "auto", "always" or "never".
using InsightPreferences = std::map<std::string, std::string>;

// The insights of a "FT_STANDARD" snapshot, player by player ascending (the
// local player and every non-zero player of a card), each in key order; none
// for any other format.
[[nodiscard]] std::vector<TrackerInsight> build_tracker_insights(const OverlaySnapshot& snapshot, const Value& metadata);

// The insights to show: those whose preference is "always", and the relevant
// ones whose preference is "auto" (the default). "never" hides.
[[nodiscard]] std::vector<TrackerInsight> visible_insights(const std::vector<TrackerInsight>& insights,
                                                           const InsightPreferences& preferences,
                                                           std::int64_t local_player);

// Whether one insight is shown under the preferences.
[[nodiscard]] bool insight_visible(const TrackerInsight& insight, const InsightPreferences& preferences,
                                   std::int64_t local_player);

}  // namespace lorvane::capture
