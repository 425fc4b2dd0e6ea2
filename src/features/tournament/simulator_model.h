#pragma once

// The tournament simulator's view decisions: its selectable learning rates
// and speeds, the texts of its pool summary and feedback line, the rows of
// the lineup race (order, filter, Top cut, cell texts and colours), the
// summary line, the cells of the everyone-against-everyone matrix and the
// deck presence rows. Qt-free; the simulator widget shows what these return.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "features/tournament/conquest.h"
#include "features/tournament/tournament_field.h"

namespace lorvane::tournament {

struct LearningRateChoice {
    std::string_view label;
    double value = 0.0;
};
inline constexpr std::array<LearningRateChoice, 5> LEARNING_RATES{
    {{"0.1", 0.1}, {"0.01", 0.01}, {"0.001", 0.001}, {"0.0001", 0.0001}, {"1e-05", 1e-05}}};
inline constexpr std::size_t DEFAULT_LEARNING_RATE_CHOICE = 2;

struct SpeedChoice {
    std::string_view label;
    int interval_ms = 0;
};
inline constexpr std::array<SpeedChoice, 3> SPEEDS{{{"Fast", 0}, {"0.5 sec", 500}, {"1 sec", 1000}}};
inline constexpr std::size_t DEFAULT_SPEED_CHOICE = 1;

inline constexpr int TOP_MIN = 5;
inline constexpr int TOP_MAX = 200;
inline constexpr int TOP_DEFAULT = 50;
// Lineups at or below this share are not shown in the race.
inline constexpr double RACE_SHARE_FLOOR = 1e-8;

inline constexpr std::string_view SIMULATOR_LEAD = "Your deck pool. Every valid lineup. One evolving meta.";
inline constexpr std::string_view SIMULATOR_CAPTION =
    "Check decks on the left, then generate. Every valid lineup plays every other lineup. The simulation adjusts "
    "their shares over time, as in the orchestrator.";
inline constexpr std::string_view GENERATE_TITLE = "Generate tournament";
inline constexpr std::string_view CANCEL_BUILD_TITLE = "Cancel build";
inline constexpr std::string_view POOL_SUMMARY_START = "Choose a deck pool first.";
inline constexpr std::string_view LEARNING_RATE_CAPTION = "Learning rate";
inline constexpr std::string_view LEARNING_RATE_TOOLTIP =
    "Same additive update as the orchestrator: share += LR × (expected series win rate − 50%), then normalize.";
inline constexpr std::string_view SPEED_CAPTION = "Speed";
inline constexpr std::string_view REVIVE_TITLE = "Revive eliminated";
inline constexpr std::string_view REVIVE_TOOLTIP =
    "Off: a lineup with share ≤ 1e−9 stays eliminated. On: positive payoff can bring it back.";
inline constexpr std::string_view PAUSE_TITLE = "Pause";
inline constexpr std::string_view RESUME_TITLE = "Resume";
inline constexpr std::string_view STEP_TITLE = "+100 steps";
inline constexpr std::string_view RESET_TITLE = "Reset";
inline constexpr std::string_view FILTER_PLACEHOLDER = "Filter generated lineups by deck or class…";
inline constexpr std::string_view TOP_CAPTION = "Top";
inline constexpr std::string_view SUMMARY_START =
    "The field starts with equal shares. No opponent lineup needs to be entered manually.";
inline constexpr std::string_view RACE_TAB = "Live lineup race";
inline constexpr std::string_view MATRIX_TAB = "Everyone vs everyone";
inline constexpr std::string_view DECKS_TAB = "Deck presence";
inline constexpr std::string_view SIMULATED_NOTE =
    "Shares are simulated tournament populations, not observed ladder popularity. Uniform deck picks and "
    "sequential ban bounds follow the orchestrator.";
inline constexpr std::string_view INSPECT_TITLE = "Inspect selected lineup";
inline constexpr std::string_view FEEDBACK_START = "Ready when you choose at least four different classes.";
inline constexpr std::string_view GENERATING_FEEDBACK =
    "Generating all valid lineups and their pairwise tournament matrix…";
inline constexpr std::string_view BUILD_CANCELLED = "Build cancelled. No partial matrix is used.";
inline constexpr std::string_view EVIDENCE_CHANGED = "Evidence changed. Generate a fresh tournament matrix.";
inline constexpr std::string_view POOL_CHANGED = "Pool or evidence changed. Generate a fresh tournament matrix.";
inline constexpr std::string_view INPUTS_READY =
    "Generate to compare the entire selected field. No manual opponent needed.";
inline constexpr std::string_view VERSION_AUTHORITY_MISMATCH =
    "Tournament inputs and gate require one version authority";
inline constexpr std::array<std::string_view, 4> RACE_HEADERS{
    {"Generated lineup", "Simulated share", "WR vs current field", "Edge vs 50%"}};
inline constexpr std::array<std::string_view, 3> DECK_HEADERS{
    {"Deck", "In generated lineups", "Chance a lineup contains it"}};
inline constexpr std::string_view PAYOFF_ABOVE_COLOUR = "#85cfb5";
inline constexpr std::string_view PAYOFF_BELOW_COLOUR = "#dda395";
inline constexpr std::string_view PAYOFF_EVEN_COLOUR = "#a5b8c6";
inline constexpr std::string_view MATRIX_TEXT_COLOUR = "#e2eaf0";

// "{decks} checked decks → {count:,} lineups → {pairs:,} pair comparisons".
[[nodiscard]] std::string pool_summary(std::size_t decks, std::int64_t count);
// INPUTS_READY when there are lineups, else "Check decks from at least {3|4}
// different classes." (3 for "bo3", 4 otherwise).
[[nodiscard]] std::string inputs_feedback(std::int64_t count, std::string_view format_key);
// "Comparing lineup pairs… {done:,} / {total:,}".
[[nodiscard]] std::string progress_feedback(std::int64_t done, std::int64_t total);
// "All {size:,} lineups generated. Every pair compared. Evidence: {s}/{p}
// non-mirror deck pairs." and " Neutral priors only." without support.
[[nodiscard]] std::string build_feedback(const TournamentField& field);
// The deck names joined by " / ".
[[nodiscard]] std::string lineup_title(const Lineup& lineup);
// "L{index + 1:03d}".
[[nodiscard]] std::string lineup_label(std::size_t index);

struct RaceRow {
    std::size_t index = 0;
    // "L007   A / B / C".
    std::string lineup;
    std::string share;
    std::string payoff;
    std::string edge;
    // The colour of the payoff and edge cells.
    std::string_view colour;
    // The tooltip of every cell.
    std::string title;
    double share_value = 0.0;
};

struct RaceView {
    std::vector<RaceRow> rows;
    // The largest share of the whole population.
    double largest_share = 0.0;
};

// The shown lineups: by share descending then index, a share above
// RACE_SHARE_FLOOR, the case-folded and trimmed filter contained in the
// case-folded names and class keys of the decks, at most `top` of them.
[[nodiscard]] RaceView race_view(const TournamentField& field, const MetaState& state, std::string_view filter,
                                 int top);
// "Step {step:,} · {size:,} lineups · {alive:,} alive · Field vs itself
// {Σ share × payoff:.2%} · Share bars scaled to current leader".
[[nodiscard]] std::string summary_text(const TournamentField& field, const MetaState& state);

struct MatrixCell {
    std::string text;
    std::string_view background;
    std::string tooltip;
};
// Lineup `row` against lineup `column`.
[[nodiscard]] MatrixCell matrix_cell(const TournamentField& field, std::size_t row, std::size_t column);

struct DeckRow {
    std::string name;
    std::string lineups;
    std::string share;
};
[[nodiscard]] std::vector<DeckRow> deck_rows(const TournamentField& field, const MetaState& state);

}  // namespace lorvane::tournament
