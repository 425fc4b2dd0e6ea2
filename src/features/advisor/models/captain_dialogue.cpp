/*
 * Picks the captain's lines by a ladder of early returns: no choice first, then a choice without
 * usable evidence, then a verdict on health and score. The last stage adds an optional warning
 * about one opponent and fixed closing lines. Each path returns at least two lines, so a caller
 * can show the first without checking for an empty list.
 */
#include "features/advisor/models/captain_dialogue.h"

#include <cmath>

#include "features/advisor/models/model_values.h"

namespace lorvane::advisor {
namespace {

// Needs one matchup with positive weight and an explicit false in prior_only; a missing or
// non-Boolean prior_only counts as no evidence.
bool has_evidence(const Value& choice) {
    for (const auto& matchup : detail::items(choice["matchups"])) {
        const Value& prior = matchup["prior_only"];
        if (detail::number_or(matchup["weight"], 0.0) > 0.0 && prior.is_bool() && !prior.as_bool()) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> captain_lines(const std::optional<Value>& choice, bool blocked) {
    if (!choice || !choice->is_map() || choice->size() == 0) {
        if (blocked) {
            return {"Our charts don’t meet your sailing limits yet. Let’s gather more evidence.",
                    "You can ease the sailing limits. Just keep the thinner evidence in mind."};
        }
        return {"Come aboard. Show me who you’re facing, and we’ll chart a route together.",
                "Pick a deck. I’ll help you read the waters ahead.",
                "One rough game doesn’t define you. We look at the journey."};
    }
    const Value& row = *choice;
    std::string deck = detail::text(row["display_name"]);
    if (deck.empty()) deck = detail::text(row["deck"]);
    if (deck.empty()) deck = "This deck";
    const auto score = detail::number(row["winrate"]);
    // Coverage stands in only when total_health is not a number at all. A NaN total_health does
    // not fall back and ends in the thin-evidence line below.
    std::optional<double> health = detail::number(row["total_health"]);
    if (!health) health = detail::number(row["coverage"]);
    if (!has_evidence(row) || !score || !std::isfinite(*score)) {
        return {"I’ve put " + deck + " on the chart. We still need matchup evidence to judge it.",
                "Give me a few more encounters. I’d rather read the sea than guess."};
    }
    std::vector<std::string> lines;
    // Health is tested before score, so thin evidence hides even a good winrate. A winrate of 0.58
    // reads as thin at health 0.3, promising at 0.5 and steadier at 0.7; a winrate of exactly 0.5
    // counts as no edge.
    if (!health || !std::isfinite(*health) || *health < 0.4) {
        lines.push_back(deck + " is on our chart. The evidence is thin, so let’s take it gently.");
    } else if (*score <= 0.5) {
        lines.push_back(deck + " isn’t showing an edge here. Let’s take a look at your other routes.");
    } else if (*health >= 0.7) {
        lines.push_back(deck + " has a steadier chart behind it. Let’s keep watching your opponents.");
    } else {
        lines.push_back(deck + " looks promising against your mix. Let’s see how it feels in your hands.");
    }
    // Only the first entry is used, so the order of the row's list decides which opponent is
    // named.
    const auto worst = detail::items(row["worst"]);
    if (!worst.empty()) {
        const std::string opponent = detail::text(worst.front()["opponent"]);
        if (!opponent.empty()) {
            lines.push_back("Keep an eye on " + opponent + ". That matchup deserves a second look.");
        }
    }
    lines.emplace_back("I can help you choose a route. Your next game still needs your best play.");
    lines.emplace_back("A deck you know well is worth your attention. Take time to learn its turns.");
    lines.emplace_back("A losing streak can feel louder than the evidence. Let’s keep both in view.");
    return lines;
}

}  // namespace lorvane::advisor
