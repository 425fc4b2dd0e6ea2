#pragma once

// The texts of the matchup dossier: class display names, win-rate texts,
// rates compared with a baseline, and every fixed caption the page shows.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/catalog/recorded_results.h"

namespace lorvane::engine {

// The default class order of the dossier.
inline constexpr std::array<std::string_view, 11> DOSSIER_CLASSES{
    "WARRIOR", "PALADIN", "HUNTER",      "ROGUE",       "PRIEST", "SHAMAN",
    "MAGE",    "WARLOCK", "DEMONHUNTER", "DEATHKNIGHT", "DRUID",
};
inline constexpr std::string_view DOSSIER_DEFAULT_CLASS = "DRUID";

// Colours.
inline constexpr std::string_view DOSSIER_RATE_COLOUR = "#f6d68a";
inline constexpr std::string_view DOSSIER_LIST_COLOUR = "#e0edf7";
inline constexpr std::string_view DOSSIER_ACCENT_COLOUR = "#f5d58e";
inline constexpr std::string_view DOSSIER_BETTER_COLOUR = "#73d99c";
inline constexpr std::string_view DOSSIER_WORSE_COLOUR = "#ef7d82";
inline constexpr std::array<std::string_view, 3> DOSSIER_OPPONENT_COLOURS{DOSSIER_RATE_COLOUR, DOSSIER_LIST_COLOUR,
                                                                          DOSSIER_ACCENT_COLOUR};

// Fixed texts.
inline constexpr std::string_view NO_RATE = "\u2014";
inline constexpr std::string_view BETTER_MARK = " \u2191";
inline constexpr std::string_view WORSE_MARK = " \u2193";
inline constexpr std::string_view NO_MATCHING_ARCHETYPES = "No matching archetypes";
inline constexpr std::string_view ARCHETYPES_NOTE_SUFFIX = " archetypes \u00b7 recorded results";
inline constexpr std::string_view WHOLE_ARCHETYPE = "Whole archetype";
inline constexpr std::string_view NO_GAMES_FOR_FILTERS = " \u00b7 No recorded games for the selected rank and period";
inline constexpr std::string_view GAMES_SEPARATOR = " games \u00b7 ";
inline constexpr std::string_view VICTORIES_SEPARATOR = " victories \u00b7 ";
inline constexpr std::string_view DEFEATS_SUFFIX = " defeats";
inline constexpr std::string_view SMALL_SAMPLE_SUFFIX = " \u00b7 Small sample";
inline constexpr std::string_view VERSUS_PREFIX = "Versus ";
inline constexpr std::string_view ALL_OPPONENT_ARCHETYPES = "All opponent archetypes";
inline constexpr std::string_view WIN_RATE_SEPARATOR = " win rate \u00b7 ";
inline constexpr std::string_view WINS_MARK = " W / ";
inline constexpr std::string_view LOSSES_MARK = " L";
inline constexpr std::string_view NO_RECORDED_GAMES = "No recorded games";
inline constexpr std::string_view SMALL_SAMPLE_TOOLTIP = "Small sample: fewer than 30 games";
inline constexpr std::string_view RECORDED_GAMES_SUFFIX = " recorded games";
inline constexpr std::string_view CHOOSE_ARCHETYPE = "Choose archetype";
inline constexpr std::string_view VS_PREFIX = "vs ";
inline constexpr std::string_view NO_OPPOSING_ARCHETYPE = "No opposing archetype";
inline constexpr std::string_view ARCHETYPE_CAPTION = "Archetype";
inline constexpr std::string_view DECK_CAPTION = "Deck";
inline constexpr std::string_view AFFINITY_SEPARATOR = " affinity, ";
inline constexpr std::string_view NO_DECK_VARIANTS = "No deck variants recorded for this archetype.";
inline constexpr std::string_view WHEEL_HEADING = "ASTRAL AFFINITIES";
inline constexpr std::string_view LIST_HEADING = "DECKS";
inline constexpr std::string_view GAMES_SUFFIX = " games";
inline constexpr std::string_view DOT_SEPARATOR = " \u00b7 ";
inline constexpr std::string_view PICKER_SEPARATOR = "   \u00b7   ";

// Fewer games than this are a small sample.
inline constexpr std::int64_t SMALL_SAMPLE_GAMES = 30;

// Wins and losses.
using WinLossTotal = std::pair<std::int64_t, std::int64_t>;

// A rate text and its colour.
struct RateText {
    std::string text;
    std::string colour;

    friend bool operator==(const RateText&, const RateText&) = default;
};

// "Death Knight", "Demon Hunter", else the key in title case.
[[nodiscard]] std::string class_name(std::string_view class_key);

// (sum of wins, sum of losses).
[[nodiscard]] WinLossTotal totals(std::span<const ArchetypeResultRow> rows);

// The win percentage with one decimal and "%" ("66.7%"), "—" without games.
[[nodiscard]] std::string rate_text(std::int64_t wins, std::int64_t losses);

// The rate text compared exactly with the baseline's: " ↑" in the better
// colour when higher, " ↓" in the worse colour when lower, else plain in
// `colour`; plain as well when inactive or either side has no games.
[[nodiscard]] RateText compared_rate(std::int64_t wins, std::int64_t losses, WinLossTotal baseline, bool active,
                                     std::string_view colour = DOSSIER_RATE_COLOUR);

// "<games with thousands separators> games".
[[nodiscard]] std::string games_text(std::int64_t games);

}  // namespace lorvane::engine
