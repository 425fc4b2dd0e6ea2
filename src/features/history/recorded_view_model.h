#pragma once

// Presentation of recorded matchup results (the actual, directed wins and
// losses of one deck against one opponent): matrix cells and headers, sorted
// detail rows, the totals banner, tooltips, the focus text of a selected
// cell, the axis pickers' choices, a matchup's timeline, the page summary and
// the captions of the source controls. Pure; every model is an immutable value.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/catalog/recorded_results.h"

namespace lorvane::history {

using RecordedRow = engine::ArchetypeResultRow;
// (deck, opponent).
using RecordedPair = std::pair<std::string, std::string>;
// (fill, text).
using RecordedColors = std::pair<std::string, std::string>;
// The chosen names of the deck axis and of the opponent axis; nothing means every name with data.
using RecordedAxes = std::pair<std::optional<std::vector<std::string>>, std::optional<std::vector<std::string>>>;

struct RecordedCellModel {
    std::string deck;
    std::string opponent;
    std::optional<RecordedRow> row;
    std::string dense_text;
    std::string ledger_text;
    std::string tooltip;
    std::string rate;
    std::string record;
    std::string caption;
    std::string ink;
    RecordedColors colors;
    friend bool operator==(const RecordedCellModel&, const RecordedCellModel&) = default;
};

struct RecordedHeroValue {
    std::string caption;
    std::string value;
    std::string color;
    friend bool operator==(const RecordedHeroValue&, const RecordedHeroValue&) = default;
};

struct RecordedHeroModel {
    std::int64_t wins = 0;
    std::int64_t games = 0;
    std::int64_t decks = 0;
    std::int64_t matchups = 0;
    std::string description;
    std::array<RecordedHeroValue, 4> values;
    friend bool operator==(const RecordedHeroModel&, const RecordedHeroModel&) = default;
};

struct RecordedTooltipModel {
    std::string title;
    std::string meta;
    std::string rules;
    std::string owned;
    friend bool operator==(const RecordedTooltipModel&, const RecordedTooltipModel&) = default;
};

inline constexpr std::array<std::string_view, 7> DETAIL_HEADERS{"Your deck", "Opponent", "Wins",          "Losses",
                                                                "Games",     "Win rate", "Identification"};

struct RecordedDetail {
    RecordedRow row;
    std::array<std::string, 7> values;  // in the order of DETAIL_HEADERS
    friend bool operator==(const RecordedDetail&, const RecordedDetail&) = default;
};

struct RecordedPresentation {
    engine::ResultRows rows;  // input order
    std::map<std::string, std::int64_t> deck_games;
    std::map<std::string, std::int64_t> opponent_games;
    std::map<RecordedPair, RecordedRow> lookup;
    std::map<RecordedPair, RecordedCellModel> cells;
    std::vector<RecordedDetail> details;  // most games first
    RecordedHeroModel hero;
    friend bool operator==(const RecordedPresentation&, const RecordedPresentation&) = default;
};

struct RecordedHeader {
    std::string name;
    std::int64_t total = 0;
    std::string tooltip;
    friend bool operator==(const RecordedHeader&, const RecordedHeader&) = default;
};

struct RecordedMatrixModel {
    std::vector<std::string> decks;
    std::vector<std::string> opponents;
    std::vector<RecordedHeader> deck_headers;
    std::vector<RecordedHeader> opponent_headers;
    std::vector<std::vector<RecordedCellModel>> cells;  // one list per deck, one cell per opponent
    friend bool operator==(const RecordedMatrixModel&, const RecordedMatrixModel&) = default;
};

// What a matrix cell hands over when it is selected.
struct RecordedCellPayload {
    std::string deck;
    std::string opponent;
    std::optional<RecordedRow> row;
    friend bool operator==(const RecordedCellPayload&, const RecordedCellPayload&) = default;
};

struct RecordedFocusModel {
    std::optional<RecordedPair> selection;
    std::string focus;
    std::string result;
    friend bool operator==(const RecordedFocusModel&, const RecordedFocusModel&) = default;
};

struct RecordedTimelinePoint {
    std::string label;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    friend bool operator==(const RecordedTimelinePoint&, const RecordedTimelinePoint&) = default;
};

struct RecordedTimelineModel {
    std::vector<RecordedTimelinePoint> points;
    std::string mode = "daily";
    std::string description;
    std::string tooltip;
    std::vector<std::int64_t> stamps;  // day numbers, 1 January of year 1 being day 1
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::vector<std::string> labels;
    friend bool operator==(const RecordedTimelineModel&, const RecordedTimelineModel&) = default;
};

struct RecordedSourceModel {
    std::string first_window;
    std::string last_window;
    std::string rank_tooltip;
    std::string published_tooltip;
    std::string refresh_caption;
    std::string refresh_tooltip;
    friend bool operator==(const RecordedSourceModel&, const RecordedSourceModel&) = default;
};

// (matrix legend, detail legend) of the personal statistics page.
inline constexpr std::pair<std::string_view, std::string_view> RECORDED_MODE_LEGENDS{
    "Rows: your deck \u2193 \u00b7 Columns: opponent \u2192 \u00b7 Green >52% \u00b7 Neutral 48\u201352% \u00b7 "
    "Rose <48% \u00b7 Muted: fewer than 30 games \u00b7 \u2014 No data",
    "Most games first \u00b7 Recorded totals for the selected player and filters. Hover for complete details."};

struct RecordedStatsControlsModel {
    std::vector<Value> patches;
    std::vector<std::string> ranks;  // "All ranks" first
    bool motion = false;
    std::pair<std::string, std::string> mode_legends{RECORDED_MODE_LEGENDS.first, RECORDED_MODE_LEGENDS.second};
    friend bool operator==(const RecordedStatsControlsModel&, const RecordedStatsControlsModel&) = default;
};

struct RecordedStatsPageModel {
    std::shared_ptr<const RecordedPresentation> presentation;
    std::string message;
    std::vector<RecordedTimelinePoint> timeline;
    std::vector<std::string> catalog;
    std::string scope;
    std::string source_label;
};

// Green above 0.5, rose below, gold at exactly 0.5.
[[nodiscard]] std::string recorded_ink(double rate);
// Neutral without a row or games; muted below 30 games; bands strict at 0.52 and 0.48.
[[nodiscard]] RecordedColors recorded_cell_colors(const std::optional<RecordedRow>& row);
// A row without games reads as no data.
[[nodiscard]] RecordedCellModel recorded_cell_model(std::string_view deck, std::string_view opponent,
                                                    const std::optional<RecordedRow>& row);
[[nodiscard]] RecordedHeroModel recorded_hero_model(std::span<const RecordedRow> rows);
[[nodiscard]] RecordedTooltipModel recorded_tooltip_model(const std::optional<RecordedRow>& row,
                                                          std::string_view deck = "",
                                                          std::string_view opponent = "");
[[nodiscard]] std::shared_ptr<const RecordedPresentation> recorded_presentation(engine::ResultRows rows);
[[nodiscard]] RecordedMatrixModel recorded_matrix_model(const RecordedPresentation& presentation,
                                                        const RecordedAxes& axes = {}, bool ledger = false);
[[nodiscard]] RecordedFocusModel recorded_focus_model(const std::optional<RecordedCellPayload>& payload);
// (name, selected) of one axis (0 decks, 1 opponents).
[[nodiscard]] std::vector<std::pair<std::string, bool>> recorded_axis_options(
    const RecordedPresentation& presentation, std::span<const std::string> catalog, const RecordedAxes& axes,
    int axis);
[[nodiscard]] RecordedTimelineModel recorded_timeline_model(std::span<const RecordedTimelinePoint> points,
                                                            std::string_view mode = "daily");
[[nodiscard]] std::string recorded_page_summary(std::span<const RecordedRow> rows, bool global_mode,
                                                std::string_view version, std::string_view rank,
                                                std::string_view window, std::string_view player_name);
[[nodiscard]] RecordedSourceModel recorded_source_model(bool global_mode);
// (class, selected deck).
[[nodiscard]] std::pair<std::string, std::string> recorded_source_selection(std::span<const RecordedRow> rows,
                                                                            std::string_view current_class,
                                                                            std::string_view selected_deck);
[[nodiscard]] std::string recorded_source_opponent(std::span<const RecordedRow> rows, std::string_view selected_deck,
                                                   std::string_view opponent_class);
[[nodiscard]] RecordedStatsControlsModel recorded_stats_controls(std::vector<Value> patches,
                                                                 std::vector<std::string> ranks, bool motion);
// Reuses the given presentation only when it was built from rows equal to these.
[[nodiscard]] RecordedStatsPageModel recorded_stats_page_model(
    engine::ResultRows rows, std::string message, std::vector<RecordedTimelinePoint> timeline,
    std::string_view identity, std::string_view current_user, std::vector<std::string> catalog,
    std::shared_ptr<const RecordedPresentation> presentation = nullptr);

}  // namespace lorvane::history
