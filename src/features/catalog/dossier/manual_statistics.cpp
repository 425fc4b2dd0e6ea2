/*
 * Reads a matchup's vote record into a `ManualVote` and renders it twice, as five lines of text
 * and as five plate rows. Both renderers replace an absent vote by a default one, whose zero
 * populations lead to the "no votes" forms. Health has no population to tell it apart, so both
 * look at the optional itself for that row.
 */
#include "features/catalog/dossier/manual_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace lorvane::catalog {

namespace {

// Leaves the field untouched when the key is missing, no number or not finite, so the default set
// in `ManualVote` survives. The range is not checked: an opinion of 1.2 is kept.
void read_manual_field(const Value& record, std::string_view key, double& field) {
    const Value* value = record.find(key);
    if (value == nullptr || !value->is_number()) return;
    const double number = value->as_double();
    if (std::isfinite(number)) field = number;
}

// A number counts as set when it is not zero; text, even "true", counts as unset.
bool manual_flag(const Value& record, std::string_view key) {
    const Value* value = record.find(key);
    if (value == nullptr) return false;
    if (value->is_bool()) return value->as_bool();
    if (value->is_number()) return value->as_double() != 0.0;
    return false;
}

// One decimal, with no clamping: 0.5234 becomes "52.3%" and 1.2 becomes "120.0%".
std::string manual_percent(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", fraction * 100.0);
    return buffer;
}

// `nearbyint` follows the current rounding mode, by default half to even: 0.125 gives "12%" and
// 0.375 gives "38%".
std::string manual_whole_percent(double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", std::nearbyint(fraction * 100.0));
    return buffer;
}

std::string manual_source_line(std::string_view label, double opinion, double population, bool games,
                               double wins, double losses) {
    std::string line(label);
    line.append(": ");
    // Must come before the opinion is written, since the default opinion of 0.5 would otherwise
    // read as a real 50.0% winrate.
    if (population == 0.0) {
        line.append(MANUAL_NO_VOTES);
        return line;
    }
    line.append(manual_percent(opinion));
    line.append(" ").append(MANUAL_WINRATE).append(" \u00b7 ");
    line.append(manual_number(population));
    line.append(" ");
    // With games the line runs on to wins and losses, as in "Global: 52.5% winrate · 40 games · 21
    // W / 19 L"; without them it ends at "vote pop".
    if (!games) {
        line.append(MANUAL_VOTE_POP);
        return line;
    }
    line.append(MANUAL_GAMES);
    line.append(" \u00b7 ");
    line.append(manual_number(wins));
    line.append(" W / ");
    line.append(manual_number(losses));
    line.append(" L");
    return line;
}

}  // namespace

ManualVote ManualVote::from_value(const Value& record) {
    ManualVote vote;
    // Returns before any lookup, as the reads below expect a map.
    if (!record.is_map()) return vote;
    read_manual_field(record, "opinion", vote.opinion);
    read_manual_field(record, "population", vote.population);
    read_manual_field(record, "global_opinion", vote.global_opinion);
    read_manual_field(record, "global_pop", vote.global_pop);
    read_manual_field(record, "global_wins", vote.global_wins);
    read_manual_field(record, "global_losses", vote.global_losses);
    read_manual_field(record, "fealt_opinion", vote.fealt_opinion);
    read_manual_field(record, "fealt_pop", vote.fealt_pop);
    read_manual_field(record, "fealt_wins", vote.fealt_wins);
    read_manual_field(record, "fealt_losses", vote.fealt_losses);
    read_manual_field(record, "personal_opinion", vote.personal_opinion);
    read_manual_field(record, "personal_pop", vote.personal_pop);
    read_manual_field(record, "personal_wins", vote.personal_wins);
    read_manual_field(record, "personal_losses", vote.personal_losses);
    read_manual_field(record, "total_health", vote.total_health);
    vote.raw_source_display = manual_flag(record, "raw_source_display");
    return vote;
}

std::string manual_number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string manual_statistics_description(const std::optional<ManualVote>& vote) {
    const ManualVote shown = vote.value_or(ManualVote{});
    const bool games = shown.raw_source_display;
    // `ManualVote` has no wins or losses for the final figure, so this line is always in the vote
    // form and the two zeros are not printed.
    std::string text = manual_source_line("Final", shown.opinion, shown.population, false, 0, 0);
    text.append("\n");
    text.append(manual_source_line("Global", shown.global_opinion, shown.global_pop, games, shown.global_wins,
                                   shown.global_losses));
    text.append("\n");
    text.append(manual_source_line("Fealt", shown.fealt_opinion, shown.fealt_pop, games, shown.fealt_wins,
                                   shown.fealt_losses));
    text.append("\n");
    text.append(manual_source_line("Personal", shown.personal_opinion, shown.personal_pop, games,
                                   shown.personal_wins, shown.personal_losses));
    text.append("\n");
    text.append(MANUAL_HEALTH_PREFIX);
    // Keeps a vote with zero health ("0.0%") apart from no vote at all.
    if (vote) {
        text.append(manual_percent(vote->total_health));
    } else {
        text.append(MANUAL_NO_EVIDENCE);
    }
    return text;
}

// The value text shows the opinion as it is while the bar is clamped to the track, so 1.2 paints
// "120.0%" beside a full bar. A zero population leaves the dash and no bar, which differs from a
// bar of length 0.
std::array<PlateRow, 5> plate_rows(const std::optional<ManualVote>& vote) {
    const ManualVote shown = vote.value_or(ManualVote{});
    const auto source_row = [](std::string label, double opinion, double population, std::string colour, int y) {
        PlateRow row{std::move(label), std::string(MANUAL_NO_VALUE), std::nullopt, std::move(colour), y};
        if (population != 0.0) {
            row.value = manual_percent(opinion);
            row.bar = std::clamp(opinion, 0.0, 1.0);
        }
        return row;
    };
    // Depends on the vote being present and not on its population: a vote without participants
    // still shows its health, here in whole percent where the description uses one decimal.
    PlateRow health{"Matchup health", std::string(MANUAL_NO_VALUE), std::nullopt, "#e1bb6a", 163};
    if (vote) {
        health.value = manual_whole_percent(vote->total_health);
        health.bar = std::clamp(vote->total_health, 0.0, 1.0);
    }
    return {
        source_row("Final", shown.opinion, shown.population, "#e1bb6a", 39),
        source_row("Global", shown.global_opinion, shown.global_pop, "#6cb9ea", 70),
        source_row("Fealt", shown.fealt_opinion, shown.fealt_pop, "#a780d5", 101),
        source_row("Personal", shown.personal_opinion, shown.personal_pop, "#83d2bb", 132),
        std::move(health),
    };
}

}  // namespace lorvane::catalog
