/*
 * Turns finished analyses into the strings and background colours of the ban planner. Nothing is
 * estimated here: probabilities, support flags and ban indices arrive computed, and lineups supply
 * the names. In the scenario grid a row is a deck of lineup a that the opponent bans, and a column
 * is a deck of lineup b that you ban. That orientation has to match the matrix built by
 * `Conquest`.
 */
#include "features/tournament/ban_planner.h"

#include <cstdio>

#include "base/case_fold.h"
#include "base/text.h"
#include "features/tournament/tournament_texts.h"
#include "engine/catalog/dossier_texts.h"

namespace lorvane::tournament {

std::string verdict(const Analysis& analysis, const Lineup& b) {
    if (analysis.known == 0) return std::string(NO_EVIDENCE_VERDICT);
    std::string text = "Safe ban: ";
    // The index refers to the opponent's lineup. If it does not fit the lineup passed in, the name
    // stays blank and the figures are still shown.
    if (analysis.safe_ban < b.size()) text.append(b[analysis.safe_ban].name);
    text.append("  ·  Safe floor ").append(percent_text(analysis.floor, 1));
    text.append("  ·  Balanced ").append(percent_text(analysis.score, 1));
    return text;
}

std::string incomplete_verdict(int size) {
    std::string text = "Choose ";
    text.append(std::to_string(size)).append(" different classes for each side to see your ban plan.");
    return text;
}

std::string_view cell_colour(double value) noexcept {
    // The unrounded value decides, so 0.5104 is coloured as favoured although its text reads
    // 51.0%. NaN fails both comparisons and comes out neutral.
    if (value > 0.51) return FAVOURED_COLOUR;
    if (value < 0.49) return UNFAVOURED_COLOUR;
    return NEUTRAL_COLOUR;
}

bool is_mirror(const Deck& x, const Deck& y) { return case_fold(x.archetype) == case_fold(y.archetype); }

GridCell scenario_cell(double value, const Deck& x, const Deck& y) {
    std::string tooltip = "Opponent bans ";
    tooltip.append(x.name).append("; you ban ").append(y.name);
    return GridCell{percent_text(value, 1), std::move(tooltip), cell_colour(value)};
}

GridCell matchup_cell(const Matchup& matchup, const Deck& x, const Deck& y) {
    const bool mirror = is_mirror(x, y);
    std::string text = percent_text(matchup.probability, 1);
    if (mirror || !matchup.supported) text.append(PRIOR_SUFFIX);
    // Mirror is tested first because `Conquest` reports equal archetypes as supported with 0.5;
    // the flag alone would present a symmetry assumption as evidence.
    const std::string_view tooltip = mirror ? MIRROR_TOOLTIP : matchup.supported ? SUPPORTED_TOOLTIP : PRIOR_TOOLTIP;
    return GridCell{std::move(text), std::string(tooltip), cell_colour(matchup.probability)};
}

std::string scenario_hint(const Analysis& analysis, const Lineup& a, const Lineup& b, std::size_t row,
                          std::size_t column) {
    // The lineups and the matrix are separate arguments and may differ in size, so the indices are
    // checked against both before any of them is read.
    if (row >= a.size() || column >= b.size() || row >= analysis.matrix.size() ||
        column >= analysis.matrix[row].size()) {
        return {};
    }
    std::string text = "You ban ";
    text.append(b[column].name).append(" · Opponent bans ").append(a[row].name);
    text.append(" → Series estimate ").append(percent_text(analysis.matrix[row][column], 1));
    text.append(". Evidence: ").append(std::to_string(analysis.known)).append("/");
    text.append(std::to_string(analysis.pairs));
    text.append(" non-mirror pairs. Random remaining-deck picks; archetype estimates.");
    return text;
}

std::string empty_slot_text(std::size_t index) {
    char number[32];
    // Slots are shown from 1 and padded to two digits: index 0 gives "01", index 9 gives "10". A
    // larger number widens the text and is not cut.
    std::snprintf(number, sizeof number, "%02zu", index + 1);
    std::string text = number;
    text.append("  ·  Choose a class");
    return text;
}

std::string class_title(std::string_view key) { return engine::class_name(ascii_upper(key)); }

}  // namespace lorvane::tournament
