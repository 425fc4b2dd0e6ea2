#pragma once

// The Tournament Lab's ban planner as texts and colours: the verdict of a
// ban analysis, the cells of the ban-scenario and game-matchup grids, the
// explanation of one chosen scenario and the texts of the lineup strips.
// Qt-free; the page's widgets show what these return.

#include <cstddef>
#include <string>
#include <string_view>

#include "features/tournament/conquest.h"

namespace lorvane::tournament {

inline constexpr std::string_view NO_EVIDENCE_VERDICT =
    "No supported non-mirror matchups · neutral priors. Explore bans below; no evidence-based preference yet.";
inline constexpr std::string_view INCOMPLETE_HINT =
    "Add from the left. Choosing another deck of the same class replaces that slot.";
inline constexpr std::string_view MIRROR_TOOLTIP = "Same-archetype symmetry prior";
inline constexpr std::string_view SUPPORTED_TOOLTIP = "Advisor archetype evidence";
inline constexpr std::string_view PRIOR_TOOLTIP = "No evidence: neutral prior";
inline constexpr std::string_view PRIOR_SUFFIX = " · prior";
inline constexpr std::string_view BANNED_TEXT = "BANNED";
inline constexpr std::string_view BANNED_TEXT_COLOUR = "#ec9f91";
inline constexpr std::string_view BANNED_BORDER = "#c77e73";
inline constexpr std::string_view SLOT_BORDER = "#375565";
inline constexpr std::string_view SLOT_BACKGROUND = "#122735";
inline constexpr std::string_view GRID_TEXT_COLOUR = "#e7eff2";
inline constexpr std::string_view FAVOURED_COLOUR = "#1e493f";
inline constexpr std::string_view UNFAVOURED_COLOUR = "#4b3038";
inline constexpr std::string_view NEUTRAL_COLOUR = "#223747";
inline constexpr std::string_view REMOVE_DECK_TOOLTIP = "Remove this deck from the lineup";
inline constexpr std::string_view YOUR_LINEUP_CAPTION = "02  ·  YOUR LINEUP";
inline constexpr std::string_view OPPONENT_LINEUP_CAPTION = "03  ·  OPPONENT LINEUP";
inline constexpr std::string_view YOUR_ACCENT = "#83ccb8";
inline constexpr std::string_view OPPONENT_ACCENT = "#d7a7b0";
inline constexpr std::string_view BAN_SCENARIOS_TAB = "Ban scenarios";
inline constexpr std::string_view GAME_MATCHUPS_TAB = "Game matchups";

// "Safe ban: {b's name at safe_ban}  ·  Safe floor {floor:.1%}  ·  Balanced
// {score:.1%}", or NO_EVIDENCE_VERDICT when no pair is supported.
[[nodiscard]] std::string verdict(const Analysis& analysis, const Lineup& b);
// "Choose {size} different classes for each side to see your ban plan."
[[nodiscard]] std::string incomplete_verdict(int size);

struct GridCell {
    std::string text;
    std::string tooltip;
    std::string_view background;
};

// The background of a grid value: favoured above 0.51, unfavoured below
// 0.49, neutral otherwise (both bounds included).
[[nodiscard]] std::string_view cell_colour(double value) noexcept;
// Archetype names equal after case folding.
[[nodiscard]] bool is_mirror(const Deck& x, const Deck& y);
// Ban scenario (row, column): the opponent bans your deck x, you ban their y.
[[nodiscard]] GridCell scenario_cell(double value, const Deck& x, const Deck& y);
// The single-game estimate of x against y.
[[nodiscard]] GridCell matchup_cell(const Matchup& matchup, const Deck& x, const Deck& y);
// "You ban {b[column]} · Opponent bans {a[row]} → Series estimate {v:.1%}.
// Evidence: {known}/{pairs} non-mirror pairs. Random remaining-deck picks;
// archetype estimates."; empty for a cell outside the analysis.
[[nodiscard]] std::string scenario_hint(const Analysis& analysis, const Lineup& a, const Lineup& b, std::size_t row,
                                        std::size_t column);
// "{index + 1:02d}  ·  Choose a class".
[[nodiscard]] std::string empty_slot_text(std::size_t index);
// The class's display name ("DEATHKNIGHT" → "Death Knight", in any case),
// any other key in title case.
[[nodiscard]] std::string class_title(std::string_view key);

}  // namespace lorvane::tournament
