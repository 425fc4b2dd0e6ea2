// The client settings over a cache port that keeps JSON bodies the way the
// account file does: values are written as compact JSON and decoded on every
// read, so a damaged body reads exactly as it would from the file.
#include "engine/settings/client_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "store/database/cache_table.h"
#include "store/database/sqlite.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

// Keeps raw body text by key, so a test can seed a value through put, plant broken text straight
// in bodies, or compare the exact text a save wrote. Setting failure turns reads into store errors
// while writes go on working.
class BodyCache final : public SettingsCache {
public:
    Value read(std::string_view key) override {
        ++reads;
        if (failure) throw store::DatabaseError(*failure, 5);
        const auto it = bodies.find(std::string(key));
        // A missing key answers with an empty list, not null and not an error. The settings have
        // to take that list as nothing stored.
        if (it == bodies.end()) return Value::list({});
        return store::decode_cache_body(key, it->second);
    }
    void write(std::string_view key, const Value& value) override {
        bodies[std::string(key)] = write_json(value, JsonFormat::compact_ascii());
    }
    void put(std::string_view key, const Value& value) { write(key, value); }

    std::map<std::string, std::string, std::less<>> bodies;
    std::optional<std::string> failure;
    int reads = 0;
};

Value json(std::string_view text) { return parse_json(text); }

TEST(ClientSettings, NothingStoredGivesEveryDefault) {
    BodyCache cache;
    const ClientSettingsRepository settings(cache);
    const RecipeConfiguration recipe = settings.recipe();
    EXPECT_EQ(recipe, RecipeConfiguration());
    EXPECT_EQ(recipe.settings(), StatsBlendSettings{});
    EXPECT_EQ(recipe.enabled_sources(), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(recipe.risk_acceptance(), 60);
    EXPECT_FALSE(recipe.global_target());
    EXPECT_EQ(recipe.recency_profile(), "Balanced");
    EXPECT_EQ(settings.capture(), CaptureSettings());
    EXPECT_EQ(settings.history_periods(), HistoryPeriodSettings("all", "season"));
    EXPECT_EQ(settings.active_region(), "UNKNOWN");
    EXPECT_FALSE(settings.guide_seen());
    EXPECT_EQ(settings.ledger_axes(), LedgerAxesSettings());
    EXPECT_EQ(settings.spy_preferences(), Value::map({}));
    EXPECT_TRUE(cache.bodies.empty()) << "reads write nothing";
}

struct RecipeCase {
    const char* stored;
    std::int64_t risk;
    const char* profile;
    std::optional<std::string> target;
};

TEST(ClientSettings, StoredRecipesReadByTheFallbackRules) {
    // risk 0, 1 and 2 map to 80, 60 and 0, and the unknown 7 gives 60; risk_acceptance wins when
    // both are present. Its 50, the text 80 and true are refused and give 60, while 100.0 passes
    // as 100. An absent profile gives Balanced, but an unknown or mistyped one gives Adaptiv. The
    // target Legend is dropped, Top 1000 is kept, and a body that is not a map counts as empty.
    const RecipeCase cases[] = {
        {R"({"risk":0})", 80, "Balanced", std::nullopt},
        {R"({"risk":1})", 60, "Balanced", std::nullopt},
        {R"({"risk":2})", 0, "Balanced", std::nullopt},
        {R"({"risk":7})", 60, "Balanced", std::nullopt},
        {R"({"risk_acceptance":50})", 60, "Balanced", std::nullopt},
        {R"({"risk_acceptance":"80"})", 60, "Balanced", std::nullopt},
        {R"({"risk_acceptance":true})", 60, "Balanced", std::nullopt},
        {R"({"risk_acceptance":0,"risk":1})", 0, "Balanced", std::nullopt},
        {R"({"risk_acceptance":100.0})", 100, "Balanced", std::nullopt},
        {R"({"recency_profile":"Fast"})", 60, "Adaptiv", std::nullopt},
        {R"({"recency_profile":3})", 60, "Adaptiv", std::nullopt},
        {R"({"recency_profile":"Conservative"})", 60, "Conservative", std::nullopt},
        {R"({"global_target":"Legend"})", 60, "Balanced", std::nullopt},
        {R"({"global_target":"Top 1000"})", 60, "Balanced", "Top 1000"},
        {R"([1,2])", 60, "Balanced", std::nullopt},
        {R"("text")", 60, "Balanced", std::nullopt},
    };
    for (const RecipeCase& c : cases) {
        SCOPED_TRACE(c.stored);
        const RecipeConfiguration recipe = ClientSettingsValidator::recipe(json(c.stored));
        EXPECT_EQ(recipe.risk_acceptance(), c.risk);
        EXPECT_EQ(recipe.recency_profile(), c.profile);
        EXPECT_EQ(recipe.global_target(), c.target);
    }
}

TEST(ClientSettings, RecipeLevelsFlagsAndCallerOverrides) {
    const Value stored = json(
        R"({"influence":{"global_influence":5,"personal_influence":1},)"
        R"("enabled":{"fealt_influence":false,"personal_influence":0},"risk_acceptance":20})");
    const RecipeConfiguration recipe = ClientSettingsValidator::recipe(stored);
    EXPECT_EQ(recipe.settings().to_dict(), json(R"({"global_influence":5,"fealt_influence":3,"personal_influence":1})"));
    // The absent global flag counts as on; the number 0 for the personal one counts as off.
    EXPECT_EQ(recipe.enabled_sources(), (std::array<bool, 3>{true, false, false}));

    // One bad level gives all-default levels; a non-map "enabled" enables all.
    const RecipeConfiguration damaged =
        ClientSettingsValidator::recipe(json(R"({"influence":{"global_influence":9},"enabled":[false]})"));
    EXPECT_EQ(damaged.settings(), StatsBlendSettings{});
    EXPECT_EQ(damaged.enabled_sources(), (std::array<bool, 3>{true, true, true}));

    // The caller's levels replace the stored ones; its profile table decides
    // the fallback.
    const StatsBlendSettings levels{InfluenceLevel::HIGH, InfluenceLevel::LOW, InfluenceLevel::BALANCED};
    // A table without the stored profile: Adaptiv is accepted with the default table, yet here the
    // answer must come from these two entries, which gives Conservative.
    const std::array<RecencyProfile, 2> table{RECENCY_PROFILES[2], RECENCY_PROFILES[1]};
    const RecipeConfiguration chosen =
        ClientSettingsValidator::recipe(json(R"({"recency_profile":"Adaptiv"})"), levels, std::span(table));
    EXPECT_EQ(chosen.settings(), levels);
    EXPECT_EQ(chosen.recency_profile(), "Conservative");
}

TEST(ClientSettings, SavedRecipeReadsBackEqual) {
    BodyCache cache;
    const ClientSettingsRepository settings(cache);
    RecipeInputs inputs;
    inputs.risk_acceptance = 40;
    inputs.global_target = "Top 300";
    inputs.recency_profile = "Adaptiv";
    inputs.enabled = Value::list({false, true, true});
    const RecipeConfiguration recipe = RecipeConfiguration::build(inputs);
    // The addresses are compared because save_recipe returns its own argument. The result
    // therefore lives only as long as the recipe passed in.
    EXPECT_EQ(&settings.save_recipe(recipe), &recipe);
    EXPECT_EQ(json(cache.bodies.at("matchup_estimation")), recipe.persisted());
    EXPECT_EQ(settings.recipe(), recipe);
}

TEST(ClientSettings, StoredValuesReadByTheirRules) {
    BodyCache cache;
    const ClientSettingsRepository settings(cache);
    cache.put("capture", json(R"({"path":5,"player":"Bob#123"})"));
    EXPECT_EQ(settings.capture(), CaptureSettings("", "Bob#123"));

    // week is not a known period, so journal falls back to all; rank is absent and gives season.
    cache.put("match_history_periods", json(R"({"journal":"week"})"));
    EXPECT_EQ(settings.history_periods(), HistoryPeriodSettings("all", "season"));
    // Each period falls back by itself: 7days is kept although the list given for rank is refused.
    cache.put("match_history_periods", json(R"({"journal":"7days","rank":["day"]})"));
    EXPECT_EQ(settings.history_periods(), HistoryPeriodSettings("7days", "season"));

    // Blank, repeated and non-text names drop out and first appearances keep their order, so A,
    // blank, A, B, 3 becomes A, B. The bare text X is no list and reads as no selection.
    cache.put("global_ledger_study", json(R"({"decks":["A"," ","A","B",3],"opponents":"X"})"));
    const LedgerAxesSettings axes = settings.ledger_axes();
    EXPECT_EQ(axes.decks(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(axes.opponents());
    EXPECT_EQ(axes.payload(), json(R"({"decks":["A","B"],"opponents":null})"));
    // The key is spelled out to fix the form ledger_study_key gives for U7. A name of only a tab
    // is blank and goes; an empty opponents list stays an empty list, which differs from no
    // selection.
    cache.put("global_ledger_study:uU7", json(R"({"decks":[" Mage ","\t"],"opponents":[]})"));
    const LedgerAxesSettings universe = settings.ledger_axes(ledger_study_key("U7"));
    EXPECT_EQ(universe.decks(), (std::vector<std::string>{" Mage "})) << "entries are kept untrimmed";
    EXPECT_EQ(universe.opponents(), std::vector<std::string>{});

    // Text is trimmed and matched by alias, so na gives US and region_eu with spaces gives EU; the
    // number 5 gives CN; null and a map give UNKNOWN.
    for (const auto& [stored, region] : {std::pair{"\"na\"", "US"}, {"\" region_eu \"", "EU"}, {"5", "CN"},
                                         {"null", "UNKNOWN"}, {"{}", "UNKNOWN"}}) {
        cache.put("active_region", json(stored));
        EXPECT_EQ(settings.active_region(), region) << stored;
    }

    // The flag is read by truth, not by type: 1 and a non-empty text count as seen, 0 and an empty
    // list do not.
    for (const auto& [stored, seen] : {std::pair{"true", true}, {"1", true}, {"\"x\"", true}, {"false", false},
                                       {"0", false}, {"[]", false}, {"null", false}}) {
        cache.put("guided_tour_seen:v1", json(stored));
        EXPECT_EQ(settings.guide_seen(), seen) << stored;
    }

    cache.put("spy_report_preferences", json(R"([{"region":"EU"}])"));
    EXPECT_EQ(settings.spy_preferences(), Value::map({}));
    const Value preferences = json(R"({"region":"EU","duration":86400,"rank":null,"metric":"share","disabled":[]})");
    settings.save_spy_preferences(preferences);
    EXPECT_EQ(settings.spy_preferences(), preferences);
}

TEST(ClientSettings, SavesValidateOnTheWayIn) {
    BodyCache cache;
    const ClientSettingsRepository settings(cache);
    // A bad period does not make the save fail: week is stored as all, and the returned settings
    // are what was stored.
    EXPECT_EQ(settings.save_history_periods("week", "day"), HistoryPeriodSettings("all", "day"));
    EXPECT_EQ(cache.bodies.at("match_history_periods"), R"({"journal":"all","rank":"day"})");

    // The number given as path becomes empty text; the spaces around the player are kept, unlike
    // those around a region.
    EXPECT_EQ(settings.save_capture(Value(5), "  Bob#123 "), CaptureSettings("", "  Bob#123 "));
    EXPECT_EQ(cache.bodies.at("capture"), R"({"path":"","player":"  Bob#123 "})");

    EXPECT_EQ(settings.save_active_region(" na "), "US");
    EXPECT_EQ(cache.bodies.at("active_region"), R"("US")");

    settings.mark_guide_seen();
    EXPECT_EQ(cache.bodies.at("guided_tour_seen:v1"), "true");
    EXPECT_TRUE(settings.guide_seen());

    // A tuple is taken like a list; the empty name, the second Aggro and the number 2 are left
    // out, and the null opponents mean no selection.
    const LedgerAxesSettings axes = settings.save_ledger_axes(
        ledger_study_key("U1"), Value::tuple({"Aggro", "", "Aggro", Value(2), "Control"}), Value());
    EXPECT_EQ(axes.decks(), (std::vector<std::string>{"Aggro", "Control"}));
    EXPECT_EQ(cache.bodies.at("global_ledger_study:uU1"), R"({"decks":["Aggro","Control"],"opponents":null})");
    EXPECT_EQ(settings.ledger_axes(ledger_study_key("U1")), axes);
}

// The constructors throw on the kind of input that reads and saves replace with a default or drop,
// so a bad period or a blank name cannot get in by that route.
TEST(ClientSettings, TypedValuesRefuseWhatTheyCannotHold) {
    lorvane::test::expect_error<ValueError>([] { (void)HistoryPeriodSettings("week", "day"); }, INVALID_HISTORY_PERIOD);
    lorvane::test::expect_error<ValueError>([] { (void)HistoryPeriodSettings("all", ""); }, INVALID_HISTORY_PERIOD);
    lorvane::test::expect_error<TypeError>(
        [] { (void)LedgerAxesSettings(std::vector<std::string>{"A", "  "}); }, EXPECTED_LEDGER_AXIS_NAMES);
    lorvane::test::expect_error<TypeError>(
        [] { (void)LedgerAxesSettings(std::nullopt, std::vector<std::string>{""}); }, EXPECTED_LEDGER_AXIS_NAMES);
    EXPECT_EQ(CaptureSettings("/games", "Ann").payload(), json(R"({"path":"/games","player":"Ann"})"));
    EXPECT_EQ(write_json(HistoryPeriodSettings("day", "all").payload(), JsonFormat::compact()),
              R"({"journal":"day","rank":"all"})");
}

// Two kinds of failure are kept apart: a body that will not decode gives the default, a store that
// cannot be read passes its error on to the caller.
TEST(ClientSettings, DamagedBodiesReadAsDefaultsAndStoreFailuresPass) {
    BodyCache cache;
    const ClientSettingsRepository settings(cache);
    for (const char* key : {"matchup_estimation", "capture", "match_history_periods", "active_region",
                            "guided_tour_seen:v1", "global_ledger_study", "spy_report_preferences"}) {
        // Planted straight in the map, as write would only store well-formed JSON. The list has
        // one key for each getter called below.
        cache.bodies[key] = "{";
    }
    EXPECT_EQ(settings.recipe(), RecipeConfiguration());
    EXPECT_EQ(settings.capture(), CaptureSettings());
    EXPECT_EQ(settings.history_periods(), HistoryPeriodSettings());
    EXPECT_EQ(settings.active_region(), "UNKNOWN");
    EXPECT_FALSE(settings.guide_seen());
    EXPECT_EQ(settings.ledger_axes(), LedgerAxesSettings());
    EXPECT_EQ(settings.spy_preferences(), Value::map({}));
    EXPECT_EQ(cache.bodies.at("matchup_estimation"), "{") << "nothing is rewritten by a read";

    // The damaged body is still in place, but read throws the store error first; if that gave a
    // default too, a locked file would look like one with no settings.
    cache.failure = "database is locked";
    lorvane::test::expect_error<store::DatabaseError>([&] { (void)settings.recipe(); }, "database is locked");
    lorvane::test::expect_error<store::DatabaseError>([&] { (void)settings.capture(); }, "database is locked");
}

}  // namespace
}  // namespace lorvane::engine
