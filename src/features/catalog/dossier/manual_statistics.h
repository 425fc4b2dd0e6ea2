#pragma once

// The statistics plate of the matchup dossier: a vote record read leniently,
// its five-line description and the rows the plate paints.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::catalog {

// One matchup's vote; every field keeps its default when the record lacks it
// or holds no finite number there.
struct ManualVote {
    double opinion = 0.5;
    double population = 0.0;
    double global_opinion = 0.5;
    double global_pop = 0.0;
    double global_wins = 0.0;
    double global_losses = 0.0;
    double fealt_opinion = 0.5;
    double fealt_pop = 0.0;
    double fealt_wins = 0.0;
    double fealt_losses = 0.0;
    double personal_opinion = 0.5;
    double personal_pop = 0.0;
    double personal_wins = 0.0;
    double personal_losses = 0.0;
    // The source populations are recorded games rather than votes.
    bool raw_source_display = false;
    double total_health = 0.0;

    // Any value: a map gives its fields, anything else the defaults.
    [[nodiscard]] static ManualVote from_value(const Value& record);

    friend bool operator==(const ManualVote&, const ManualVote&) = default;
};

inline constexpr std::string_view MANUAL_NO_VOTES = "no participating votes";
inline constexpr std::string_view MANUAL_WINRATE = "winrate";
inline constexpr std::string_view MANUAL_VOTE_POP = "vote pop";
inline constexpr std::string_view MANUAL_GAMES = "games";
inline constexpr std::string_view MANUAL_HEALTH_PREFIX = "Matchup health: ";
inline constexpr std::string_view MANUAL_NO_EVIDENCE = "No current evidence";
inline constexpr std::string_view MANUAL_NO_VALUE = "\u2014";

// The shortest general form with at most six significant digits ("40",
// "12.5", "1.23457e+06").
[[nodiscard]] std::string manual_number(double value);

// "Final: …", "Global: …", "Fealt: …", "Personal: …" and
// "Matchup health: …", joined by line breaks.
[[nodiscard]] std::string manual_statistics_description(const std::optional<ManualVote>& vote);

// One painted row of the plate.
struct PlateRow {
    std::string label;
    // A percentage, or "—".
    std::string value;
    // The filled share of the track (0..1); none draws no bar.
    std::optional<double> bar;
    // "#rrggbb".
    std::string colour;
    // The row's baseline in the plate's reference drawing.
    int y = 0;

    friend bool operator==(const PlateRow&, const PlateRow&) = default;
};

[[nodiscard]] std::array<PlateRow, 5> plate_rows(const std::optional<ManualVote>& vote);

}  // namespace lorvane::catalog
