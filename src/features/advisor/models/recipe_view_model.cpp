/*
 * Turns recipe settings and result rows into the texts, levels and switch states of the recipe
 * controls, and turns a control draft back into an engine configuration. A stored recipe enters
 * through initial, which validates it and reads levels, switches and risk from the validated
 * result. Result rows go to availability and feedback, which limit the risk steps and word the
 * result line. Sources are matched by position across the arrays and engine tables, and risk
 * levels 0 to 5 stand for percentages in steps of 20.
 */
#include "features/advisor/models/recipe_view_model.h"

#include <algorithm>

#include "engine/advisor/advisor_calculator.h"
#include "engine/settings/client_settings.h"
#include "engine/voting/presentation.h"
#include "features/advisor/models/captain_dialogue.h"
#include "features/advisor/models/model_values.h"

namespace lorvane::advisor {
namespace {

// The enum value doubles as the index into engine::SOURCE_KEYS, the name and definition tables,
// and the level and switch arrays, so reordering SourceKey means reordering them all.
std::size_t position(SourceKey key) noexcept { return static_cast<std::size_t>(key); }

// Built on the first call and kept until the program ends, so references from source_definition
// stay valid. Rows are picked by position, not by their key field, and must stand in SourceKey
// order.
const std::array<SourceDefinition, 3>& definitions() {
    static const std::array<SourceDefinition, 3> table{{
        {SourceKey::global,
         "Global",
         "Published community matchup results.",
         "#79bcff",
         "Derazaz fills 300 citizens for each directed archetype matchup. GP is 20, 40, 60, 80 or 100. The Global "
         "entity enters voting with pop = 10 + (GP − 10) × Global health, with health as a fraction. At 0% health it "
         "retains 10 pop; at 100% it uses GP. GP does not change the 300-citizen capacity.",
         "At GP 80 and 80% Global health: pop 66.",
         {"20", "60", "100"}},
        {SourceKey::fealt,
         "Fealt",
         "Shared results from players you follow.",
         "#c9a7f2",
         "Shared matches use amplification 1× to 5×. Fealt health temporarily stays at 100% until the server "
         "supplies each match’s rank. One match at 5× contributes pop 5 and repairs up to five weakest citizens to "
         "100%.",
         "Raise amplification to give this source more influence.",
         {"1×", "3×", "5×"}},
        {SourceKey::personal,
         "Personal",
         "Your own recorded matchup results.",
         "#87d4c4",
         "Each recorded match has health based on its played rank and age relative to your health reference rank. "
         "Voting pop = amplification × health; wins and losses are weighted by that pop. Each amplified copy repairs "
         "one weakest citizen only up to that match’s health. Disabling Personal keeps your encounters in the wheel.",
         "Raise amplification to give this source more influence.",
         {"1×", "3×", "5×"}},
    }};
    return table;
}

// Levels index six-entry arrays such as RISK_NAMES, so a value outside 0 to 5 would read past
// their end.
int clamp_level(int level) { return std::clamp(level, 0, 5); }

}  // namespace

std::string_view source_key_name(SourceKey key) noexcept { return engine::SOURCE_KEYS[position(key)]; }

std::string_view source_name(SourceKey key) noexcept {
    // Repeats the name fields of the definitions table as constants; a renamed source has to
    // change in both places.
    static constexpr std::array<std::string_view, 3> names{"Global", "Fealt", "Personal"};
    return names[position(key)];
}

const SourceDefinition& source_definition(SourceKey key) { return definitions()[position(key)]; }

// A switched-off source loses its level in the caption but keeps it in the model. For level 3 the
// active caption reads GP 60 for the global source and 3× amplification for the other two.
SourceStateModel AdvisorRecipeViewModelBuilder::source_state(SourceKey key, int level, bool active) {
    SourceStateModel state{level, active, ""};
    if (!active) {
        state.caption = "Disabled · excluded from voting";
    } else if (key == SourceKey::global) {
        state.caption = "GP " + std::to_string(level * 20);
    } else {
        state.caption = std::to_string(level) + "× amplification";
    }
    return state;
}

SourceControlModel AdvisorRecipeViewModelBuilder::source(SourceKey key, std::string description, std::string color,
                                                         int level, bool active) {
    // Works on a copy, because the description and colour given here must not leak into the shared
    // table.
    SourceDefinition definition = source_definition(key);
    definition.description = std::move(description);
    definition.color = std::move(color);
    return {std::move(definition), source_state(key, level, active)};
}

AdvisorRecipeModel AdvisorRecipeViewModelBuilder::initial(
    const Value& saved, const std::optional<engine::StatsBlendSettings>& settings,
    std::optional<std::span<const engine::RecencyProfile>> profiles) {
    AdvisorRecipeModel model;
    // Everything below reads the validated configuration rather than the saved value, so the
    // controls agree with model.configuration.
    model.configuration = engine::ClientSettingsValidator::recipe(saved, settings, profiles);
    const auto& influence = model.configuration.settings();
    const std::array<int, 3> levels{engine::level_value(influence.global_influence),
                                    engine::level_value(influence.fealt_influence),
                                    engine::level_value(influence.personal_influence)};
    for (const auto key : SOURCE_ORDER) {
        const auto& definition = source_definition(key);
        model.sources[position(key)] = source(key, definition.description, definition.color, levels[position(key)],
                                              model.configuration.enabled_sources()[position(key)]);
    }
    const std::span<const engine::RecencyProfile> table = profiles.value_or(engine::RECENCY_PROFILES);
    for (const auto& profile : table) model.recency_items.emplace_back(profile.name, profile.name);
    // A level covers 20 percentage points, so an acceptance of 60 gives level 3; the cast drops a
    // remainder and risk clamps the result.
    model.risk = risk(static_cast<int>(model.configuration.risk_acceptance() / 20));
    return model;
}

RecipeRiskModel AdvisorRecipeViewModelBuilder::risk(int level_in) {
    const int level = clamp_level(level_in);
    const std::string acceptance = std::to_string(level * 20);
    return {level, acceptance + " · " + std::string(RISK_NAMES[static_cast<std::size_t>(level)]),
            "Minimum field health: " + acceptance +
                "%. Applied after averaging all opponents in the wheel; opinions remain unchanged."};
}

// The figure from available_risk is cut down to whole steps of 20, so 79 allows level 3 and leaves
// level 4, which needs 80, disabled. Level 0 stays enabled whatever the figure, since the clamp
// keeps allowed at 0 or above.
RecipeAvailabilityModel AdvisorRecipeViewModelBuilder::availability(const Value& rows, int current_level) {
    const auto list = detail::items(rows);
    RecipeAvailabilityModel model;
    model.allowed = clamp_level(static_cast<int>(engine::available_risk(list) / 20));
    for (int level = 0; level <= 5; ++level) {
        const auto at = static_cast<std::size_t>(level);
        model.enabled[at] = level <= model.allowed;
        model.tooltips[at] = model.enabled[at]
                                 ? "Minimum field health: " + std::to_string(level * 20) + "%."
                                 : "No deck reaches " + std::to_string(level * 20) +
                                       "% field health against this opponent wheel.";
    }
    // Filled only when the current level is too high, with the model of the highest allowed level;
    // an empty clamped means the current choice can stay.
    if (current_level > model.allowed) model.clamped = risk(model.allowed);
    return model;
}

RecipeFeedbackModel AdvisorRecipeViewModelBuilder::feedback(const Value& rows, const std::array<bool, 3>& enabled) {
    // Checked before the rows, so a user with every source off is told about the switches and not
    // about lacking evidence.
    if (std::none_of(enabled.begin(), enabled.end(), [](bool on) { return on; })) {
        return {"All sources are disabled. Enable at least one source to get recommendations."};
    }
    const auto list = detail::items(rows);
    // This early return also keeps the average below from dividing by zero.
    if (list.empty()) {
        return {"Settings saved. No eligible recommendations yet. The Advisor needs recorded opponents and available "
                "matchup evidence."};
    }
    std::string names;
    for (const auto key : SOURCE_ORDER) {
        if (!enabled[position(key)]) continue;
        if (!names.empty()) names += " + ";
        names += source_name(key);
    }
    double sum = 0.0;
    // A row without a usable coverage adds 0 but still counts in the divisor: 0.8 and a missing
    // value average to 0.4.
    for (const auto& row : list) sum += detail::number_or(row["coverage"], 0.0);
    const double coverage = sum / static_cast<double>(list.size());
    return {"Derazaz delivers: " + names + " · Total health: " + detail::percent_text(coverage) +
            " average over the opponent wheel · N = 300 per matchup."};
}

WorkshopRecipeModel AdvisorRecipeViewModelBuilder::workshop(std::vector<WorkshopSource> sources) {
    WorkshopRecipeModel model;
    model.sources = std::move(sources);
    return model;
}

CaptainAcceptanceModel AdvisorRecipeViewModelBuilder::acceptance(int level_in) {
    const int level = clamp_level(level_in);
    const auto at = static_cast<std::size_t>(level);
    CaptainAcceptanceModel model;
    // State and label come from two engine arrays read at the same clamped level; level 3 gives a
    // max_acceptance of 60.
    model.mood = Value::map({{"state", Value(engine::MOODS[at])},
                             {"label", Value(engine::MOOD_LABELS[at])},
                             {"max_acceptance", Value(level * 20)}});
    model.detail = "Selected Risk Acceptance: " + std::to_string(level * 20) +
                   "%. Decks need at least this much average field health.";
    return model;
}

std::vector<std::string> AdvisorRecipeViewModelBuilder::voice(const std::optional<Value>& choice, bool blocked) {
    return captain_lines(choice, blocked);
}

Value AdvisorRecipeViewModelBuilder::available_mood(const Value& rows) {
    const auto list = detail::items(rows);
    return engine::crew_mood(list);
}

engine::RecipeConfiguration AdvisorRecipeViewModelBuilder::configuration(
    const RecipeDraft& draft, const std::optional<engine::StatsBlendSettings>& settings) {
    engine::RecipeInputs inputs;
    // Given settings replace the draft's source levels completely. Those levels are then not read,
    // so an invalid one fails only when no settings are passed.
    if (settings) {
        inputs.settings = *settings;
    } else {
        inputs.settings = {engine::influence_level(draft.source_levels[0]),
                           engine::influence_level(draft.source_levels[1]),
                           engine::influence_level(draft.source_levels[2])};
    }
    inputs.enabled = Value::tuple({draft.enabled_sources[0], draft.enabled_sources[1], draft.enabled_sources[2]});
    // Widened before multiplying, so the product cannot overflow int; level 3 becomes 60. Unlike
    // in risk, the level is not clamped here.
    inputs.risk_acceptance = Value(static_cast<std::int64_t>(draft.risk_level) * 20);
    inputs.global_target = draft.global_target ? Value(*draft.global_target) : Value();
    inputs.recency_profile = draft.recency_profile;
    return engine::RecipeConfiguration::build(inputs);
}

}  // namespace lorvane::advisor
