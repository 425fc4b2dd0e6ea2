// The Evidence Alchemy models and the recipe configuration of a draft.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "engine/estimation/estimation_types.h"
#include "features/advisor/models/recipe_view_model.h"
#include "support/expect_error.h"

namespace lorvane::advisor {
namespace {

using RecipeBuilder = AdvisorRecipeViewModelBuilder;

Value recipe_json(std::string_view text) { return parse_json(text); }

// The second argument is a level and the third says whether the source is switched on. Global
// levels are worth 20 GP each, so level 5 reads GP 100 and level 2 reads GP 40. The personal and
// fealt sources show the level itself as a multiplier.
TEST(RecipeViewModel, SourceCaptionsAndControls) {
    EXPECT_EQ(RecipeBuilder::source_state(SourceKey::global, 5, true).caption, "GP 100");
    EXPECT_EQ(RecipeBuilder::source_state(SourceKey::personal, 1, true).caption, "1× amplification");
    EXPECT_EQ(RecipeBuilder::source_state(SourceKey::fealt, 3, true).caption, "3× amplification");
    // The off switch is decided before the level. Level 4 would otherwise give a GP or
    // amplification caption, yet each source in SOURCE_ORDER falls back to the same text.
    for (const auto key : SOURCE_ORDER) {
        EXPECT_EQ(RecipeBuilder::source_state(key, 4, false).caption, "Disabled · excluded from voting");
    }
    const SourceControlModel global = RecipeBuilder::source(SourceKey::global, "d", "#000", 2, true);
    EXPECT_EQ(global.definition.name, "Global");
    // The three ticks label levels 1, 3 and 5 of the scale, which is why the last tick for fealt
    // below is 5×.
    EXPECT_EQ(global.definition.ticks, (std::array<std::string, 3>{"20", "60", "100"}));
    EXPECT_EQ(global.definition.help_example, "At GP 80 and 80% Global health: pop 66.");
    EXPECT_EQ(global.state.caption, "GP 40");
    EXPECT_EQ(RecipeBuilder::source(SourceKey::fealt, "d", "#000", 2, true).definition.ticks[2], "5×");
    // This spelling is also the key used in the "enabled" map that initial() reads further down,
    // so a renamed key would break the stored recipe as well as this check.
    EXPECT_EQ(source_key_name(SourceKey::personal), "personal_influence");
}

TEST(RecipeViewModel, RiskAvailabilityAndFeedback) {
    EXPECT_EQ(RecipeBuilder::risk(3).caption, "60 · Acceptable");
    EXPECT_EQ(RecipeBuilder::risk(3).help_text,
              "Minimum field health: 60%. Applied after averaging all opponents in the wheel; opinions remain "
              "unchanged.");
    // Deck B has the higher health, 0.95, but its one matchup is marked prior_only, so it must not
    // raise the limit. Deck A then decides: 0.59 reaches 40% but not 60%, and it is not rounded
    // up.
    const Value rows = recipe_json(R"([
        {"deck": "A", "winrate": 0.55, "total_health": 0.59, "matchups": [{"weight": 1, "prior_only": false}]},
        {"deck": "B", "winrate": 0.6, "total_health": 0.95, "matchups": [{"weight": 1, "prior_only": true}]}])");
    // The second argument is the level the user asked for. Level 3 needs 60% and level 2 is the
    // highest that a deck reaches, so levels 0 to 2 stay enabled and the request is lowered.
    const RecipeAvailabilityModel limited = RecipeBuilder::availability(rows, 3);
    EXPECT_EQ(limited.allowed, 2);
    EXPECT_EQ(limited.enabled, (std::array<bool, 6>{true, true, true, false, false, false}));
    EXPECT_EQ(limited.tooltips[2], "Minimum field health: 40%.");
    EXPECT_EQ(limited.tooltips[3], "No deck reaches 60% field health against this opponent wheel.");
    EXPECT_EQ(limited.tooltips[4], "No deck reaches 80% field health against this opponent wheel.");
    EXPECT_EQ(limited.tooltips[5], "No deck reaches 100% field health against this opponent wheel.");
    // The field is optional and is dereferenced on the next line, so the check has to stop the
    // test when it is empty.
    ASSERT_TRUE(limited.clamped);
    EXPECT_EQ(limited.clamped->caption, "40 · Risky");
    // Asking for exactly the allowed level needs no correction, so clamped stays empty.
    EXPECT_FALSE(RecipeBuilder::availability(rows, 2).clamped);
    // Without rows there is no health to compare, yet level 0 stays enabled, so the control keeps
    // one valid position.
    const RecipeAvailabilityModel none = RecipeBuilder::availability(Value::list({}), 0);
    EXPECT_EQ(none.allowed, 0);
    EXPECT_EQ(none.enabled, (std::array<bool, 6>{true, false, false, false, false, false}));

    // The coverage values 0.5 and 0.7 average to the 60.0% in the text. The flags follow the order
    // global, fealt, personal, so the middle false drops fealt from the list of names.
    EXPECT_EQ(RecipeBuilder::feedback(recipe_json(R"([{"coverage": 0.5}, {"coverage": 0.7}])"), {true, false, true}).text,
              "Derazaz delivers: Global + Personal · Total health: 60.0% average over the opponent wheel · N = 300 per "
              "matchup.");
    // The rows are not empty here, which shows that switched-off sources decide the message before
    // the rows are looked at.
    EXPECT_EQ(RecipeBuilder::feedback(rows, {false, false, false}).text,
              "All sources are disabled. Enable at least one source to get recommendations.");
    EXPECT_EQ(RecipeBuilder::feedback(Value::list({}), {true, true, true}).text,
              "Settings saved. No eligible recommendations yet. The Advisor needs recorded opponents and available "
              "matchup evidence.");
}

TEST(RecipeViewModel, AcceptanceWorkshopAndVoice) {
    // Level 7 lies above the top level 5 and is treated as 5, giving 100%. configuration() below
    // is stricter and throws for a risk level out of range.
    const CaptainAcceptanceModel top = RecipeBuilder::acceptance(7);
    EXPECT_EQ(top.detail, "Selected Risk Acceptance: 100%. Decks need at least this much average field health.");
    EXPECT_EQ(top.mood, recipe_json(R"({"state": "ecstatic", "label": "Ecstatic", "max_acceptance": 100})"));
    EXPECT_EQ(RecipeBuilder::acceptance(0).mood["state"], Value("terrified"));
    // Each entry holds a colour, a level and the enabled flag. One entry in gives one source out;
    // the list is not padded to three.
    const WorkshopRecipeModel workshop = RecipeBuilder::workshop({{"#79bcff80", 2, true}});
    EXPECT_EQ(workshop.sources.size(), 1U);
    EXPECT_TRUE(workshop.line.starts_with("My formula: a fistful of moon-mushrooms"));
    EXPECT_EQ(RecipeBuilder::voice(std::nullopt, true).size(), 2U);
    // No rows leave risk level 0 as the highest available, so the mood matches the one
    // acceptance(0) gives.
    EXPECT_EQ(RecipeBuilder::available_mood(Value::list({}))["state"], Value("terrified"));
}

TEST(RecipeViewModel, InitialAndConfiguration) {
    // The stored values do not carry over: a risk of 1 still ends at 60, and the unknown profile
    // "Sometimes" is replaced by "Adaptiv" without an error. Loading is lenient, while
    // configuration() rejects the same profile name.
    const AdvisorRecipeModel legacy = RecipeBuilder::initial(recipe_json(R"({"risk": 1, "recency_profile": "Sometimes"})"));
    EXPECT_EQ(legacy.configuration.risk_acceptance(), 60);
    EXPECT_EQ(legacy.risk.caption, "60 · Acceptable");
    EXPECT_EQ(legacy.configuration.recency_profile(), "Adaptiv");
    ASSERT_EQ(legacy.recency_items.size(), 3U);
    EXPECT_EQ(legacy.recency_items[0], (std::pair<std::string, std::string>{"Adaptiv", "Adaptiv"}));
    EXPECT_EQ(legacy.sources[0].state.caption, "GP 60");

    // The three influences are given in the order global, fealt, personal, the same order as the
    // sources array. VERY_HIGH shows as level 5 and VERY_LOW as level 1.
    const engine::StatsBlendSettings settings{engine::InfluenceLevel::VERY_HIGH, engine::InfluenceLevel::LOW,
                                              engine::InfluenceLevel::VERY_LOW};
    const AdvisorRecipeModel given = RecipeBuilder::initial(
        recipe_json(R"({"enabled": {"global_influence": true, "fealt_influence": false, "personal_influence": true}})"),
        settings);
    EXPECT_EQ(given.sources[0].state.caption, "GP 100");
    // The LOW influence set for fealt stays hidden, because the "enabled" map switches that source
    // off and the disabled caption wins.
    EXPECT_EQ(given.sources[1].state.caption, "Disabled · excluded from voting");
    EXPECT_EQ(given.sources[2].state.caption, "1× amplification");

    RecipeDraft draft;
    // These levels differ from the settings above on purpose, so the checks below can tell which
    // of the two was used.
    draft.source_levels = {1, 2, 3};
    draft.enabled_sources = {true, false, true};
    draft.risk_level = 2;
    draft.global_target = "Legend";
    draft.recency_profile = "Conservative";
    const engine::RecipeConfiguration with_settings = RecipeBuilder::configuration(draft, settings);
    EXPECT_EQ(with_settings.risk_acceptance(), 40);
    // Settings passed in replace the draft's source levels. Risk, enabled sources, target and
    // profile still come from the draft.
    EXPECT_EQ(with_settings.settings(), settings);
    EXPECT_EQ(with_settings.enabled_sources(), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(with_settings.global_target(), std::optional<std::string>("Legend"));
    EXPECT_EQ(with_settings.recency_profile(), "Conservative");
    // Without settings the draft's levels are converted: fealt is the second entry, and its level
    // 2 becomes LOW.
    EXPECT_EQ(RecipeBuilder::configuration(draft).settings().fealt_influence, engine::InfluenceLevel::LOW);

    // Each bad draft is a copy with one field changed, so the expected message can be traced to
    // that field. Level 6 is one past the highest risk level.
    RecipeDraft bad_risk = draft;
    bad_risk.risk_level = 6;
    test::expect_error<ValueError>([&] { (void)RecipeBuilder::configuration(bad_risk); }, "Invalid risk acceptance");
    RecipeDraft bad_profile = draft;
    bad_profile.recency_profile = "Sometimes";
    test::expect_error<ValueError>([&] { (void)RecipeBuilder::configuration(bad_profile); },
                                   "Unknown recipe or recency profile");
    RecipeDraft bad_level = draft;
    // Source levels start at 1, so 0 is rejected here, although 0 is a valid risk level.
    bad_level.source_levels = {0, 3, 3};
    test::expect_error<ValueError>([&] { (void)RecipeBuilder::configuration(bad_level); }, "Invalid influence level");
}

}  // namespace
}  // namespace lorvane::advisor
