/*
 * Turns win and loss counts into the short strings the dossier shows. One path formats a rate on
 * its own; another adds an arrow and a colour by comparing it with a baseline. A record without
 * games gets the NO_RATE text instead of a division by zero.
 */
#include "engine/catalog/dossier_texts.h"

#include <cstdio>

#include "base/text.h"

namespace lorvane::engine {

namespace {
// Products of two int64 values fit exactly.
__extension__ using Wide = __int128;
}  // namespace

std::string class_name(std::string_view class_key) {
    if (class_key == "DEATHKNIGHT") return "Death Knight";
    if (class_key == "DEMONHUNTER") return "Demon Hunter";
    return title_case(class_key);
}

WinLossTotal totals(std::span<const ArchetypeResultRow> rows) {
    WinLossTotal total{0, 0};
    for (const ArchetypeResultRow& row : rows) {
        total.first += row.wins;
        total.second += row.losses;
    }
    return total;
}

std::string rate_text(std::int64_t wins, std::int64_t losses) {
    const std::int64_t games = wins + losses;
    if (games <= 0) return std::string(NO_RATE);
    // printf rounds the exact binary value, ties to even: 6.25 gives "6.2".
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(wins) / static_cast<double>(games));
    return text;
}

RateText compared_rate(std::int64_t wins, std::int64_t losses, WinLossTotal baseline, bool active,
                       std::string_view colour) {
    std::string text = rate_text(wins, losses);
    const std::int64_t games = wins + losses;
    const std::int64_t baseline_games = baseline.first + baseline.second;
    if (!active || games <= 0 || baseline_games <= 0) return {std::move(text), std::string(colour)};
    // Cross-multiplying compares the two fractions without rounding: 2-1 against a baseline of 6-4
    // gives 2 * 10 = 20 over 6 * 3 = 18, so it is better. Rates that print the same can therefore
    // still carry an arrow. Both game counts must be positive here, or the direction of the
    // comparison would not hold.
    const Wide own = static_cast<Wide>(wins) * baseline_games;
    const Wide other = static_cast<Wide>(baseline.first) * games;
    if (own > other) return {text + std::string(BETTER_MARK), std::string(DOSSIER_BETTER_COLOUR)};
    if (own < other) return {text + std::string(WORSE_MARK), std::string(DOSSIER_WORSE_COLOUR)};
    return {std::move(text), std::string(colour)};
}

std::string games_text(std::int64_t games) { return thousands(games) + std::string(GAMES_SUFFIX); }

}  // namespace lorvane::engine
