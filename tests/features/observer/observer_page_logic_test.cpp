// The Spy Reports page's widget-free decisions: saved preferences, control
// data comparison, result acceptance, graph reuse and the status texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/observer/observer_page_logic.h"
#include "features/observer/observer_view_model.h"

namespace lorvane::observer {
namespace {

// Checks the page's decisions as plain functions over values, queries and models, so no widget is
// needed. Preferences are restored from a stored value of doubtful shape, written back in a fixed
// form and compared with control data. Small hand-made view models then decide whether a result is
// accepted and whether a graph may reuse the model on the page. The last test fixes the exact
// status texts. Most tests walk a table of cases, and the tuple built here is the rank zone that
// the preference tests share.
Value spy_logic_zone() { return Value::tuple({Value("diamond"), Value("legend_1001_plus")}); }

TEST(SpyPreferences, RestoresAnySavedShape) {
    struct Case {
        const char* name;
        Value stored;
        Value region;
        Value duration;
        Value rank;
        Value metric;
        std::vector<ArchetypeKey> disabled;
    };
    // This matches the default region passed to the restore call below. It applies when the stored
    // region is missing, null or not recognised.
    const Value defaults_region("EU");
    // Each field falls back by itself, so one bad entry does not discard the others. In the hidden
    // curves case four entries are stored and one survives: the pair lacks its third element, the
    // boolean does not count as a number, and the last entry is no list. The rank is stored as a
    // list but comes back as a tuple.
    const std::vector<Case> cases{
        {"missing", Value(), defaults_region, Value(604800), Value(), Value("share"), {}},
        {"a list", Value::list({}), defaults_region, Value(604800), Value(), Value("share"), {}},
        {"null region", Value::map({{"region", Value()}}), defaults_region, Value(604800), Value(), Value("share"), {}},
        {"unknown region", Value::map({{"region", Value("UNKNOWN")}}), defaults_region, Value(604800), Value(),
         Value("share"), {}},
        {"saved region", Value::map({{"region", Value("US")}}), Value("US"), Value(604800), Value(), Value("share"), {}},
        {"zone, period and metric",
         Value::map({{"rank", Value::list({Value("diamond"), Value("legend_1001_plus")})},
                     {"duration", Value(259200)},
                     {"metric", Value("count")}}),
         defaults_region, Value(259200), spy_logic_zone(), Value("count"), {}},
        {"hidden curves",
         Value::map({{"disabled", Value::list({Value::list({Value("MAGE"), Value(17), Value("active")}),
                                               Value::list({Value("MAGE"), Value(17)}),
                                               Value::list({Value("MAGE"), Value(true), Value("cold")}),
                                               Value("x")})}}),
         defaults_region, Value(604800), Value(), Value("share"), {{"MAGE", 17, "active"}}},
        {"hidden curves not a list", Value::map({{"disabled", Value("MAGE")}}), defaults_region, Value(604800),
         Value(), Value("share"), {}},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to a failure, which would otherwise point at the same lines
        // for each case.
        SCOPED_TRACE(c.name);
        const SpyPreferences restored = restore_spy_preferences(c.stored, "EU");
        EXPECT_EQ(restored.region, c.region);
        EXPECT_EQ(restored.duration, c.duration);
        EXPECT_EQ(restored.rank, c.rank);
        // A restored rank is null, a tuple or a string. A list must not get through, since plain
        // equality treats a list and a tuple as different.
        EXPECT_TRUE(restored.rank.is_null() || restored.rank.is_tuple() || restored.rank.is_string());
        EXPECT_EQ(restored.metric, c.metric);
        EXPECT_EQ(restored.disabled, c.disabled);
    }
}

TEST(SpyPreferences, SavesSortedThreeElementLists) {
    // The keys go in with WARRIOR first and are expected with MAGE first, so the saved value does
    // not depend on the order in which curves were hidden.
    const Value saved = spy_preferences_value(Value("EU"), Value(259200), spy_logic_zone(), Value("count"),
                                              {{"WARRIOR", 3, "cold"}, {"MAGE", 17, "active"}});
    EXPECT_EQ(saved["region"], Value("EU"));
    EXPECT_EQ(saved["duration"], Value(259200));
    // The rank is written as the tuple it was given, while the hidden curves become lists.
    EXPECT_EQ(saved["rank"], spy_logic_zone());
    EXPECT_EQ(saved["metric"], Value("count"));
    const Value expected = Value::list({Value::list({Value("MAGE"), Value(17), Value("active")}),
                                        Value::list({Value("WARRIOR"), Value(3), Value("cold")})});
    EXPECT_EQ(saved["disabled"], expected);
    // The saved object restores to the same choices.
    const SpyPreferences back = restore_spy_preferences(saved, "US");
    EXPECT_EQ(back.rank, spy_logic_zone());
    // The keys return in the sorted order of the saved value, not in the order first passed in.
    EXPECT_EQ(back.disabled, (std::vector<ArchetypeKey>{{"MAGE", 17, "active"}, {"WARRIOR", 3, "cold"}}));
}

TEST(SpyPreferences, ItemDataReadsListsAsTuples) {
    const Value list = Value::list({Value("diamond"), Value("legend_1001_plus")});
    // Plain equality tells the two kinds apart, which is why control data needs its own
    // comparison.
    EXPECT_NE(list, spy_logic_zone());
    EXPECT_TRUE(item_data_matches(list, spy_logic_zone()));
    EXPECT_TRUE(item_data_matches(spy_logic_zone(), list));
    EXPECT_TRUE(item_data_matches(Value(), Value()));
    EXPECT_TRUE(item_data_matches(Value("diamond"), Value("diamond")));
    // A single value does not match a list that merely contains it.
    EXPECT_FALSE(item_data_matches(Value("diamond"), list));
    // Null means no value and differs from an empty tuple, even though both hold nothing.
    EXPECT_FALSE(item_data_matches(Value(), Value::tuple({})));
    // The same rule lets an archetype key match its saved three-element list.
    EXPECT_TRUE(item_data_matches(ArchetypeKey{"MAGE", 1, "active"}.to_value(),
                                  Value::list({Value("MAGE"), Value(1), Value("active")})));
}

// Builds just enough of a model for the decisions below: scope, query and layers without points. A
// layer without a key is appended after the given keys, so the layer list is not empty even when
// no keys are passed.
std::shared_ptr<ObserverViewModel> spy_logic_model(std::int64_t scope, ObserverQueryFields fields,
                                                   std::vector<ArchetypeKey> keys = {}) {
    auto model = std::make_shared<ObserverViewModel>();
    model->scope = scope;
    model->query = ObserverQuery::make(std::move(fields));
    auto layers = std::make_shared<std::vector<ObserverLayer>>();
    // The class doubles as the layer's label, since these tests look at keys and not at labels.
    for (auto& key : keys) layers->push_back(ObserverLayer{key, key.cls, {}});
    layers->push_back(ObserverLayer{std::nullopt, "Other", {}});
    model->layers = layers;
    return model;
}

// Scope and query must both match. Each refusal changes one of them, so a late answer for an older
// scope or for other controls is turned away.
TEST(SpyResults, AcceptsOnlyTheCurrentRevisionAndControls) {
    const auto model = spy_logic_model(3, {.player_class = "MAGE"});
    EXPECT_TRUE(accepts_result(*model, 3, ObserverQuery({.player_class = "MAGE"})));
    EXPECT_FALSE(accepts_result(*model, 2, ObserverQuery({.player_class = "MAGE"})));
    EXPECT_FALSE(accepts_result(*model, 3, ObserverQuery({.player_class = "DRUID"})));
    EXPECT_FALSE(accepts_result(*model, 3, ObserverQuery()));
}

TEST(SpyResults, GraphReusesAMatchingModel) {
    const ArchetypeKey shown_key{"MAGE", 4, "active"};
    // The model is built without a selection and has one keyed layer.
    const auto model = spy_logic_model(1, {}, {shown_key});
    struct Case {
        const char* name;
        ObserverQueryFields controls;
        std::optional<ArchetypeKey> archetype;
        bool reuses;
    };
    // The second case selects the archetype in the controls while the model's query has none, and
    // the model is still reused because it holds that layer. The third key differs from the shown
    // one in its number alone, 5 instead of 4, and that is enough to refuse. The remaining cases
    // change a part of the query that shapes the data.
    const std::vector<Case> cases{
        {"same query, no archetype", {}, std::nullopt, true},
        {"a shown layer", {.selected = shown_key}, shown_key, true},
        {"a key without layer", {}, ArchetypeKey{"MAGE", 5, "active"}, false},
        {"another period", {.duration = 259200}, std::nullopt, false},
        {"another resolution", {.resolution = "detail"}, std::nullopt, false},
        {"another class", {.player_class = "MAGE"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graph_reuses_model(model.get(), ObserverQuery(c.controls), c.archetype), c.reuses);
    }
    // Without a model there is nothing to reuse, and the null pointer is answered with false.
    EXPECT_FALSE(graph_reuses_model(nullptr, ObserverQuery(), std::nullopt));
}

TEST(SpyTexts, StatusLines) {
    struct Case {
        Value artifact;
        const char* publication;
        const char* loaded;
    };
    // Missing or null fields show a dash, but a missing total shows 0. The total must be an
    // integer: true and 12.0 both read as 0, while 1234 is printed with a thousands separator. The
    // version is not held to that, so 2.5 appears as it stands.
    const std::vector<Case> cases{
        {Value::map({{"patch", Value("31.2")}, {"version", Value(7)}, {"total", Value(1234)}}),
         "Patch 31.2 \u00b7 publication v7", "Opponent observations loaded \u00b7 1,234 encounters"},
        {Value::map({}), "Patch \u2014 \u00b7 publication v\u2014", "Opponent observations loaded \u00b7 0 encounters"},
        {Value::map({{"patch", Value()}, {"version", Value(2.5)}, {"total", Value(true)}}),
         "Patch \u2014 \u00b7 publication v2.5", "Opponent observations loaded \u00b7 0 encounters"},
        {Value::map({{"total", Value(12.0)}}), "Patch \u2014 \u00b7 publication v\u2014",
         "Opponent observations loaded \u00b7 0 encounters"},
        {Value(), "Patch \u2014 \u00b7 publication v\u2014", "Opponent observations loaded \u00b7 0 encounters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(publication_status(c.artifact), c.publication);
        EXPECT_EQ(observations_loaded_status(c.artifact), c.loaded);
    }
    // The error's own message follows a fixed prefix unchanged.
    EXPECT_EQ(update_error_text("Invalid observation count"),
              "Unable to update observations: Invalid observation count");
    EXPECT_EQ(OBSERVER_VERSION_AUTHORITY, "Observer inputs and gate require one version authority");
}

}  // namespace
}  // namespace lorvane::observer
