/*
 * Turns the Advisor's result values into models holding the texts, numbers and flags of the page,
 * the hero, the variations, the opponent wheel and its legend. Data passes through arguments and
 * return values: page() combines the ranking rows with the remembered selection and adds the
 * placeholder hero and journal, while wheel() tags the rows from opponents() with the class key
 * that legend() reads for its colour. Health and win rates arrive as fractions and are shown as
 * percentages, whereas farm values are points around zero.
 */
#include "features/advisor/models/advisor_view_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "cards/classes/class_colors.h"
#include "cards/decks/deck_classes.h"
#include "engine/voting/presentation.h"
#include "features/advisor/models/captain_dialogue.h"
#include "features/advisor/models/model_values.h"
#include "publications/archetype_labels.h"

namespace lorvane::advisor {
namespace {

using detail::number;
using detail::text;

// Coverage is consulted when total_health yields no number. The test is on presence, so a
// total_health of zero is kept.
std::optional<double> health_of(const Value& row) {
    if (auto health = number(row["total_health"])) return health;
    return number(row["coverage"]);
}

// The value rounded to one decimal (correctly, ties to even), without the
// sign of a negative zero.
double one_decimal(double value) {
    if (!std::isfinite(value)) return value;
    // The largest double has 309 digits before the point, so sign, point and one decimal bring the
    // longest text to 312 characters.
    char buffer[400];
    // Rounding through decimal text works on the exact binary value: 0.15 is stored slightly low
    // and gives 0.1, where multiplying by ten first would reach 1.5 and round up to 0.2.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    double rounded = value;
    std::from_chars(buffer, written.ptr, rounded);
    // An input of -0.04 is written as "-0.0" and read back as negative zero; adding positive zero
    // drops that sign.
    return rounded + 0.0;
}

// Joins at most the first two rows, in the order they come. An empty result tells hero() to leave
// that side out of the edge line.
std::string edge_entries(const Value& rows) {
    std::string joined;
    const auto list = detail::items(rows);
    for (std::size_t i = 0; i < list.size() && i < 2; ++i) {
        if (!joined.empty()) joined += " · ";
        joined += text(list[i]["opponent"]) + " " + advantage_text(detail::number_or(list[i]["farm_value"], 0.0));
    }
    return joined;
}

AdvisorHeroModel empty_hero(bool blocked, const Value& risk_acceptance) {
    AdvisorHeroModel hero;
    hero.name = "No recommendations yet";
    hero.score_text = "—";
    hero.tier = "0 = even field";
    hero.card_class = "MAGE";
    hero.voice = captain_lines(std::nullopt, blocked);
    hero.edge = "More evidence is needed before Lorvane can identify an edge.";
    if (blocked) {
        const double risk = detail::number_or(risk_acceptance, 0.0);
        char buffer[64];
        // The risk is already a percentage and is not multiplied by 100. Adding 0.0 keeps -0.4
        // from printing as "-0", and a non-finite value prints as 0.
        std::snprintf(buffer, sizeof buffer, "%.0f", std::isfinite(risk) ? std::nearbyint(risk) + 0.0 : 0.0);
        hero.summary = std::string("No deck meets the ") + buffer +
                       "% minimum field health. Lower Risk Acceptance or add evidence.";
    } else {
        hero.summary =
            "Recommendations need recorded opponents and available matchup evidence from at least one enabled source.";
    }
    return hero;
}

}  // namespace

std::string farm_tier(std::optional<double> score_in) {
    // A missing score reads as an even field. The bounds are tested from the top down: 1 is still
    // a small edge, while -1 is already slightly unfavored and -3 falls to the last text.
    const double score = score_in.value_or(0.0);
    if (score >= 6) return "Crushing the current field";
    if (score >= 3) return "Strong into the current field";
    if (score >= 1) return "Small edge";
    if (score > -1) return "Even field";
    if (score > -3) return "Slightly unfavored";
    return "Bad into the current field";
}

// The order of the checks sets the priority: disabled sources hide every other reason, and a risk
// block outranks missing evidence. The closing flag is true for the two cases whose text sends the
// player to Alchemy.
AdvisorEmptyModel AdvisorViewModelBuilder::empty(bool has_opponents, bool blocked, bool sources_enabled) {
    if (!sources_enabled) {
        return {"The ink is waiting.",
                "“Captain, our reports are sealed. Let Derazaz open a source of knowledge, and we can begin to chart "
                "a course.”",
                "Enable a source in Alchemy so Mira can use its matchup evidence.", true};
    }
    if (blocked) {
        return {"No course is certain enough. Yet.",
                "“I have studied the reports, Captain. None of our decks meets the confidence you ask of me. More "
                "battles will make the charts clearer.”",
                "Play more matches to build evidence, or adjust Risk Acceptance in Alchemy.", true};
    }
    if (has_opponents) {
        return {"The next chapter needs more ink.",
                "“We have sighted our rivals, Captain, but their battles are still missing from these pages. I need "
                "more evidence before I can recommend a course.”",
                "Play more matches. Recommendations appear here when matchup evidence becomes available from an "
                "enabled source.",
                false};
    }
    return {"A story waiting to be written.",
            "“No rivals on the chart. No course to recommend. But every great expedition starts exactly here, "
            "Captain.”",
            "Return to the battlefield. As opponents are identified and matchup evidence becomes available, Mira will "
            "chart your wheel and recommend your next deck here.",
            false};
}

AdvisorPageModel AdvisorViewModelBuilder::page(const Value& result, const Value& rankings, const Value& visuals,
                                               const std::optional<Value>& current, bool sources_enabled,
                                               const AdvisorSelectionState& selection) {
    AdvisorPageModel model;
    model.sources_enabled = sources_enabled;
    for (const auto& row : detail::items(result["rankings"])) {
        const Value& passes = row["passes_risk"];
        // An explicit false is needed to block; a row without the field does not count. One such
        // row marks the whole page as blocked, even when other rows pass.
        if (passes.is_bool() && !passes.as_bool()) model.blocked = true;
    }
    const bool has_current = current && !current->is_null();
    const std::string current_code = has_current ? text((*current)["visual"]["deck_code"]) : std::string();
    const auto listed = detail::items(rankings);
    std::optional<std::int64_t> restored;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Value& row = listed[i];
        const Value* visual = visuals.is_map() ? visuals.find(text(row["deck"])) : nullptr;
        const Value visual_value = visual != nullptr ? *visual : Value();
        // A row without any health figure counts as 0, and negative values are raised to 0 before
        // they reach the row model.
        const double health = std::max(0.0, 100.0 * health_of(row).value_or(0.0));
        AdvisorGroupModel group{recommendation_row_model(static_cast<std::int64_t>(i) + 1, row, visual_value, health,
                                                         100.0, false),
                                true};
        if (has_current && visual != nullptr && visual->is_map()) {
            const Value& code = (*visual)["deck_code"];
            // Both codes must be real strings, so two missing codes do not count as the same deck.
            // The matching group stays in the list with its main row hidden, which keeps group
            // positions equal to ranking positions.
            if (code.is_string() && code.as_string() == current_code && (*current)["visual"]["deck_code"].is_string())
                group.main_visible = false;
        }
        model.groups.push_back(std::move(group));
        // The first row with the remembered deck wins if the name occurs twice.
        if (!restored && selection.deck && row["deck"].is_string() && row["deck"].as_string() == *selection.deck) {
            restored = static_cast<std::int64_t>(i);
        }
    }
    // Expansion and exact identity belong to the remembered deck, so they are restored only if
    // that deck is still listed. Otherwise the first row is selected and both keep the model's
    // defaults.
    if (restored) {
        model.selected_row = restored;
        model.expand_selected = selection.expanded;
        model.restore_exact_identity = selection.exact_identity;
    } else if (!listed.empty()) {
        model.selected_row = 0;
    }
    // The scroll position returns whenever there are rows, even if the remembered deck is gone.
    if (!listed.empty()) model.restore_scroll = selection.scroll;
    model.empty_hero = empty_hero(model.blocked, result["risk_acceptance"]);
    model.has_opponents = result["distribution"].size() > 0;
    model.visible = !listed.empty() || has_current || result["top_rankings"].size() > 0;
    // Must follow the assignments of has_opponents and blocked, since both choose the text.
    model.empty_journal = empty(model.has_opponents, model.blocked, sources_enabled);
    return model;
}

// Ranks count from 1 in the order of the given pairs; nothing is sorted here. Unlike page(),
// health is read from total_health alone, without the coverage fallback or the lower bound.
std::vector<AdvisorVariantModel> AdvisorViewModelBuilder::variations(
    const std::vector<std::pair<Value, Value>>& choices) {
    std::vector<AdvisorVariantModel> variants;
    variants.reserve(choices.size());
    std::int64_t rank = 0;
    for (const auto& [choice, visual] : choices) {
        ++rank;
        const double health = 100.0 * detail::number_or(choice["total_health"], 0.0);
        AdvisorVariantModel variant{recommendation_row_model(rank, choice, visual, health, 100.0, true), "", ""};
        const std::string deck = text(choice["deck"]);
        std::string shown = text(choice["display_name"]);
        if (shown.empty()) shown = deck;
        variant.accessible_name = shown + " · " + deck;
        // Tests for the key, not its text: a choice with an empty display_name shows the deck name
        // but gets no tooltip from here.
        if (!choice.contains("display_name")) {
            variant.title_tooltip = deck + "\nOrdered by Derazaz opinion versus your opponent mix";
        }
        variants.push_back(std::move(variant));
    }
    return variants;
}

AdvisorHeroModel AdvisorViewModelBuilder::hero(const Value& data_in, const Value& visual_in) {
    const Value data = detail::map_or_empty(data_in);
    const Value visual = detail::map_or_empty(visual_in);
    AdvisorHeroModel hero;
    hero.score = detail::number_or(data["farm_value"], 0.0);
    hero.score_text = advantage_text(one_decimal(hero.score));
    // The tier uses the unrounded score while the text uses the rounded one, so 2.96 is rounded to
    // 3.0 for display yet still reads "Small edge".
    hero.tier = farm_tier(hero.score);
    if (visual["cards"].is_sequence()) hero.card_class = cards::infer_deck_class(visual["cards"]);
    std::string name = text(data["display_name"]);
    if (name.empty()) name = text(data["deck"]);
    hero.name = publications::presentation_name(name);
    // Without a win rate, the score is taken as percentage points above or below one half: a score
    // of 4 gives 0.54.
    const double rate = number(data["winrate"]).value_or(0.5 + hero.score / 100.0);
    // Missing figures take the cautious end: health falls back to 0 and risk to 1.
    hero.summary = detail::percent_text(rate) + " opinion · " + detail::percent_text(health_of(data).value_or(0.0)) +
                   " field health · " + detail::percent_text(detail::number_or(data["risk"], 1.0)) + " risk";
    const std::string best = edge_entries(data["best"]);
    const std::string worst = edge_entries(data["worst"]);
    if (!best.empty()) hero.edge = "Favorable  " + best;
    // The separator is added only after a favorable part, so a lone "Watch" entry starts the line.
    if (!worst.empty()) hero.edge += (hero.edge.empty() ? "" : "     |     ") + ("Watch  " + worst);
    if (hero.edge.empty()) hero.edge = "No matchup edge available yet.";
    hero.copy_enabled = !text(visual["deck_code"]).empty();
    // The selection carries the full data plus the inferred class, or null when no class is known.
    hero.selection = detail::with_member(data, "_deck_class", hero.card_class ? Value(*hero.card_class) : Value());
    hero.voice = captain_lines(data);
    return hero;
}

std::vector<Value> AdvisorViewModelBuilder::opponents(const Value& distribution) {
    const auto rows = detail::items(distribution);
    return engine::advisor_wheel_rows(rows);
}

OpponentWheelModel AdvisorViewModelBuilder::wheel(const Value& distribution, const Value& classes,
                                                  const Value& selected) {
    std::vector<Value> segments;
    for (const auto& row : opponents(distribution)) {
        // The substitute name serves the class lookup; the row's own opponent field is passed on
        // unchanged.
        std::string name = text(row["opponent"]);
        if (name.empty()) name = "Unknown";
        const Value* key = classes.is_map() ? classes.find(name) : nullptr;
        // The class is stored as text in both cases, empty when the map has no entry for the
        // opponent.
        segments.push_back(detail::with_member(row, "_deck_class", key != nullptr ? Value(text(*key)) : Value("")));
    }
    return opponent_wheel_model(Value::list(std::move(segments)), selected);
}

// Expects segments that already carry _deck_class, as wheel() writes it, and keeps their order. A
// missing weight counts as 0.
std::vector<AdvisorLegendRow> AdvisorViewModelBuilder::legend(const Value& segments) {
    std::vector<AdvisorLegendRow> rows;
    for (const auto& segment : detail::items(segments)) {
        const Value& accent = cards::class_theme(segment["_deck_class"])["accent"];
        rows.push_back({text(segment["opponent"]), detail::whole_percent(detail::number_or(segment["weight"], 0.0)),
                        text(accent)});
    }
    return rows;
}

}  // namespace lorvane::advisor
