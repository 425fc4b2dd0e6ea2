// The recipe: the checks of build() in their order, the recency table and
// the persisted form.
#include "engine/estimation/recipe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

// Pins how loose recipe inputs become a checked configuration and what is derived from it. build()
// reads the flags, risk, target and profile and raises the error of the first check that fails, so
// the order of the checks is part of its contract. The profile then determines the decay, and
// with_settings() gives a variant with other influence levels. The last test fixes the stored JSON
// text down to its key order.
TEST(Recipe, BuildChecksInOrder) {
    // Each case edits a default set of inputs, so what it changes is the one cause of the result.
    // The flag at the end tells a wrong type from a wrong value.
    struct Case {
        const char* name;
        std::function<void(RecipeInputs&)> edit;
        std::string error;  // empty: accepted
        bool type_error = false;
    };
    // Risk is a choice among set values, not a range: 0 and 100 pass while 50 between them is
    // refused, as are true, 60.0 and "60". Profile names match exactly, including case. The flags
    // must be a list or tuple of three, so a text of three letters and a map of three entries both
    // fail. The three cases with two faults fix the order: flags before risk, risk before target,
    // target before profile.
    const Case cases[] = {
        {"defaults", [](RecipeInputs&) {}, ""},
        {"risk 0", [](RecipeInputs& in) { in.risk_acceptance = 0; }, ""},
        {"risk 100", [](RecipeInputs& in) { in.risk_acceptance = 100; }, ""},
        {"risk 50", [](RecipeInputs& in) { in.risk_acceptance = 50; }, std::string(INVALID_RISK_ACCEPTANCE)},
        {"risk true", [](RecipeInputs& in) { in.risk_acceptance = true; }, std::string(INVALID_RISK_ACCEPTANCE)},
        {"risk 60.0", [](RecipeInputs& in) { in.risk_acceptance = 60.0; }, std::string(INVALID_RISK_ACCEPTANCE)},
        {"risk text", [](RecipeInputs& in) { in.risk_acceptance = "60"; }, std::string(INVALID_RISK_ACCEPTANCE)},
        {"profile Adaptive", [](RecipeInputs& in) { in.recency_profile = "Adaptive"; },
         std::string(UNKNOWN_RECIPE_OR_PROFILE)},
        {"profile balanced", [](RecipeInputs& in) { in.recency_profile = "balanced"; },
         std::string(UNKNOWN_RECIPE_OR_PROFILE)},
        {"recipe v2", [](RecipeInputs& in) { in.recipe = "derazaz-v2"; }, std::string(UNKNOWN_RECIPE_OR_PROFILE)},
        {"two flags", [](RecipeInputs& in) { in.enabled = Value::list({true, true}); },
         std::string(EXPECTED_THREE_SOURCE_FLAGS)},
        {"four flags", [](RecipeInputs& in) { in.enabled = Value::tuple({true, true, true, true}); },
         std::string(EXPECTED_THREE_SOURCE_FLAGS)},
        {"flags as text", [](RecipeInputs& in) { in.enabled = "abc"; }, std::string(EXPECTED_THREE_SOURCE_FLAGS)},
        {"flags as a map", [](RecipeInputs& in) { in.enabled = parse_json(R"({"a":1,"b":1,"c":1})"); },
         std::string(EXPECTED_THREE_SOURCE_FLAGS)},
        {"target 5", [](RecipeInputs& in) { in.global_target = 5; }, std::string(INVALID_GLOBAL_TARGET), true},
        {"target text", [](RecipeInputs& in) { in.global_target = "Top 300"; }, ""},
        // The first failing check names the error.
        {"two flags and risk 50",
         [](RecipeInputs& in) {
             in.enabled = Value::list({true, true});
             in.risk_acceptance = 50;
         },
         std::string(EXPECTED_THREE_SOURCE_FLAGS)},
        {"risk 50 and target 5",
         [](RecipeInputs& in) {
             in.risk_acceptance = 50;
             in.global_target = 5;
         },
         std::string(INVALID_RISK_ACCEPTANCE)},
        {"target 5 and profile Adaptive",
         [](RecipeInputs& in) {
             in.global_target = 5;
             in.recency_profile = "Adaptive";
         },
         std::string(INVALID_GLOBAL_TARGET), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each case keep one edit from leaking into the next.
        RecipeInputs inputs;
        c.edit(inputs);
        if (c.error.empty()) {
            EXPECT_NO_THROW((void)RecipeConfiguration::build(inputs));
        } else if (c.type_error) {
            // Among these checks the target is the one that raises TypeError, since a number there
            // has the wrong type; the other refusals are ValueErrors.
            lorvane::test::expect_error<TypeError>([&] { (void)RecipeConfiguration::build(inputs); }, c.error);
        } else {
            lorvane::test::expect_error<ValueError>([&] { (void)RecipeConfiguration::build(inputs); }, c.error);
        }
    }
    RecipeInputs risk;
    risk.risk_acceptance = 50;
    // The literal texts here and below guard the wording of the messages, which the table compares
    // with their own constants.
    lorvane::test::expect_error<ValueError>([&] { (void)RecipeConfiguration::build(risk); }, "Invalid risk acceptance");
    RecipeInputs profile;
    profile.recency_profile = "Adaptive";
    lorvane::test::expect_error<ValueError>([&] { (void)RecipeConfiguration::build(profile); },
                                   "Unknown recipe or recency profile");
    RecipeInputs flags;
    flags.enabled = Value::list({true, false});
    lorvane::test::expect_error<ValueError>([&] { (void)RecipeConfiguration::build(flags); }, "Expected three source flags");
    RecipeInputs target;
    target.global_target = 5;
    lorvane::test::expect_error<TypeError>([&] { (void)RecipeConfiguration::build(target); }, "Invalid Global target");
}

TEST(Recipe, FieldsAndDerivedValues) {
    // The decay per half hour equals the published figures bit for bit.
    ASSERT_EQ(RECENCY_PROFILES.size(), 3u);
    EXPECT_EQ(RECENCY_PROFILES[0].name, "Adaptiv");
    EXPECT_EQ(RECENCY_PROFILES[1].name, "Balanced");
    EXPECT_EQ(RECENCY_PROFILES[2].name, "Conservative");
    // Exact equality is intended, so a derivation that rounds differently fails. As a check on the
    // figure, 0.8909 to the sixth power is about 0.5, so this profile halves in six half hours, or
    // three hours.
    EXPECT_EQ(RECENCY_PROFILES[0].phi(), 0.8908987181403393);
    // About 0.5 after 48 half hours, so this profile halves in one day.
    EXPECT_EQ(RECENCY_PROFILES[1].phi(), 0.9856631986401876);
    // About 0.5 after 144 half hours, or three days, the slowest decay of the three.
    EXPECT_EQ(RECENCY_PROFILES[2].phi(), 0.9951980443443538);

    RecipeInputs inputs;
    inputs.settings = {InfluenceLevel::HIGH, InfluenceLevel::VERY_LOW, InfluenceLevel::BALANCED};
    // Flags follow the empty-value rule.
    inputs.enabled = Value::list({1, "", Value()});
    inputs.risk_acceptance = 20;
    inputs.global_target = "Diamond + Legend";
    inputs.recency_profile = "Conservative";
    const RecipeConfiguration recipe = RecipeConfiguration::build(inputs);
    // Flags need not be booleans: 1 counts as on and null as off. That is looser than risk, which
    // refuses true.
    EXPECT_EQ(recipe.enabled_sources(), (std::array<bool, 3>{true, false, false}));
    EXPECT_EQ(recipe.risk_acceptance(), 20);
    EXPECT_EQ(recipe.global_target(), "Diamond + Legend");
    EXPECT_EQ(recipe.recency_profile(), "Conservative");
    EXPECT_EQ(recipe.recipe(), RECIPE_ID);
    EXPECT_EQ(recipe.phi(), 0.9951980443443538);
    // Conservative gives 0.5 here, while the default Balanced recipe gives 0.25 in the next test.
    EXPECT_EQ(recipe.patch_weight(), 0.5);
    // The flags are held by position and exposed under the influence names, in the order global,
    // fealt, personal.
    EXPECT_EQ(recipe.enabled(),
              parse_json(R"({"global_influence": true, "fealt_influence": false, "personal_influence": false})"));
    // The parameters must repeat the recipe's own values, including the derived decay and patch
    // weight.
    const RecipeParameters parameters = recipe.parameters();
    EXPECT_EQ(parameters.settings, inputs.settings);
    EXPECT_EQ(parameters.enabled, recipe.enabled());
    EXPECT_EQ(parameters.risk, 20);
    EXPECT_EQ(parameters.global_target, "Diamond + Legend");
    EXPECT_EQ(parameters.phi, recipe.phi());
    EXPECT_EQ(parameters.patch_weight, 0.5);

    // Only settings change; the profile's values are derived again.
    const RecipeConfiguration other = recipe.with_settings({});
    // An empty argument means default settings, BALANCED for each source, not "keep the present
    // ones".
    EXPECT_EQ(other.settings(), StatsBlendSettings());
    EXPECT_EQ(other.enabled_sources(), recipe.enabled_sources());
    EXPECT_EQ(other.phi(), recipe.phi());
    EXPECT_NE(other, recipe);
    // Putting the first settings back must give an equal recipe, which shows that flags, risk,
    // target and profile came through both steps. It also shows that with_settings() left the
    // recipe it was called on unchanged.
    EXPECT_EQ(other.with_settings(inputs.settings), recipe);
    // Default inputs must build the same recipe as the default constructor, so the two sets of
    // defaults cannot drift apart.
    EXPECT_EQ(RecipeConfiguration::build({}), RecipeConfiguration());
}

TEST(Recipe, PersistedForm) {
    const char* stored =
        R"({"influence":{"global_influence":3,"fealt_influence":3,"personal_influence":3},)"
        R"("enabled":{"global_influence":true,"fealt_influence":true,"personal_influence":true},)"
        R"("risk_acceptance":60,"recipe":"derazaz-v1","global_target":null,"recency_profile":"Balanced"})";
    const Value persisted = RecipeConfiguration().persisted();
    EXPECT_EQ(persisted, parse_json(stored));
    // The text check is stricter than the value check above: it also fixes key order and spacing.
    // An unset target is written as null and not left out.
    EXPECT_EQ(write_json(persisted, JsonFormat::compact_ascii()), stored);
    EXPECT_EQ(RecipeConfiguration().phi(), 0.9856631986401876);
    EXPECT_EQ(RecipeConfiguration().patch_weight(), 0.25);

    RecipeInputs inputs;
    inputs.settings.fealt_influence = InfluenceLevel::VERY_HIGH;
    // A tuple serves as well as the list used in the other tests.
    inputs.enabled = Value::tuple({false, true, true});
    // Risk 0 is a real choice and must be stored as 0, not replaced by the default 60.
    inputs.risk_acceptance = 0;
    inputs.global_target = "Top 100";
    inputs.recency_profile = "Adaptiv";
    // Just the fealt level was raised, so the influence map reads 3, 5, 3, and the target now
    // appears as text where the default wrote null.
    EXPECT_EQ(write_json(RecipeConfiguration::build(inputs).persisted(), JsonFormat::compact_ascii()),
              R"({"influence":{"global_influence":3,"fealt_influence":5,"personal_influence":3},)"
              R"("enabled":{"global_influence":false,"fealt_influence":true,"personal_influence":true},)"
              R"("risk_acceptance":0,"recipe":"derazaz-v1","global_target":"Top 100","recency_profile":"Adaptiv"})");
}

}  // namespace
}  // namespace lorvane::engine
