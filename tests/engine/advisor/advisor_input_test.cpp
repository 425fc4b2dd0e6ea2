/*
 * Exercises AdvisorInputBuilder::build(), which turns personal records, Fealt records and a
 * BuildInputs into one request holding a calculation key, filtered record lists and parameters.
 * The tests tell two kinds of sameness apart: same() asks for the very same object, while
 * EXPECT_EQ asks for equal contents. Requests are compared within one builder, because keys from
 * two builders differ even for identical inputs. Times are offsets from the fixed NOW, so the age
 * limit on Global data can be tested to the second.
 */
#include "engine/advisor/advisor_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/advisor/advisor_support.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {
namespace {

using test::game;
using test::NOW;
using test::snapshot;

// Baseline inputs that the tests then vary. The followed id 2001 matches the author_id of the
// Fealt games below, and a null `global` stands for having no Global snapshot.
BuildInputs advisor_input_inputs(Value global = Value()) {
    BuildInputs in;
    in.user_id = 1001;
    in.fealted_ids = {Value(2001)};
    in.global_snapshot = std::move(global);
    in.risk = 60;
    in.now = NOW;
    return in;
}

// Each call creates a new object with equal contents, which the key test relies on. The author is
// 7 rather than user 1001, so that a rewritten author_id becomes visible.
Value history() { return Value::list({game("p-1", "Aggro Rogue", "Big Druid", 1, 0, {{"author_id", 7}})}); }

TEST(AdvisorInput, KeysFollowObjectIdentity) {
    AdvisorInputBuilder builder(std::make_shared<runtime::DerivedResultCache>());
    // Kept in variables so that both builds receive the same objects; calling history() inside
    // each build would change the key.
    const Value personal = history();
    const Value fealt = Value::list({game("f-1", "Aggro Rogue", "Big Druid", 0, 1, {{"author_id", 2001}})});
    const Value global = snapshot(test::two_archetypes());
    const auto first = builder.build(personal, fealt, advisor_input_inputs(global));
    const auto second = builder.build(personal, fealt, advisor_input_inputs(global));
    EXPECT_EQ(first->calculation_key, second->calculation_key);
    EXPECT_NO_THROW((void)first->calculation_key.hash());
    // The second build must hand back the same derived list, not merely an equal one.
    EXPECT_TRUE(first->catalog_personal.same(second->catalog_personal));
    EXPECT_TRUE(first->personal.same(first->catalog_personal));
    // The record arrived with author 7; the builder puts the user's own id in its place.
    EXPECT_EQ(first->personal.at(0)["author_id"], Value(1001));

    // The risk is not part of the key.
    BuildInputs other_risk = advisor_input_inputs(global);
    other_risk.risk = 20;
    EXPECT_EQ(builder.build(personal, fealt, other_risk)->calculation_key, first->calculation_key);

    // An equal history that is another object.
    const auto copy = builder.build(history(), fealt, advisor_input_inputs(global));
    EXPECT_NE(copy->calculation_key, first->calculation_key);
    // The contents still agree, so the changed key comes from the identity of the list alone.
    EXPECT_EQ(copy->catalog_personal, first->catalog_personal);

    // Another builder never matches.
    AdvisorInputBuilder fresh;
    // The inputs are the same objects as in the first build, so only the builder itself can
    // account for the different key.
    EXPECT_NE(fresh.build(personal, fealt, advisor_input_inputs(global))->calculation_key, first->calculation_key);
    EXPECT_NE(fresh.scope_token(), builder.scope_token());

    // The next half hour.
    BuildInputs later = advisor_input_inputs(global);
    // NOW lies 900 s into its half hour (12:15), so adding 1800 s lands at 12:45, in the middle of
    // the next one.
    later.now = NOW + 1800;
    EXPECT_NE(builder.build(personal, fealt, later)->calculation_key, first->calculation_key);
}

TEST(AdvisorInput, GlobalDataIsDroppedWhenStaleOrIncompatible) {
    struct Case {
        const char* what;
        Value global;
        // The first switch is Global and the second is Fealt.
        std::array<bool, 3> enabled;
        bool kept;
        bool legacy;
    };
    const publications::RankContext legend("Legend");
    // The first two cases pin the limit: an age of exactly 3600 s is kept, one second more is
    // dropped. Missing voting counts as legacy only while the snapshot's context matches; the Gold
    // one is neither kept nor legacy.
    const std::vector<Case> cases{
        {"fetched 3600 s before", snapshot(test::two_archetypes(), legend, NOW - 3600), {true, true, true}, true, false},
        {"fetched 3601 s before", snapshot(test::two_archetypes(), legend, NOW - 3601), {true, true, true}, false, false},
        {"without fetched_at",
         Value::map({{"format", "Standard"}, {"context", legend.to_dict()}, {"voting", test::two_archetypes()}}),
         {true, true, true},
         false,
         false},
        {"Global off", snapshot(test::two_archetypes()), {false, true, true}, false, false},
        {"another format", snapshot(test::two_archetypes(), legend, NOW - 600, "Wild"), {true, true, true}, false, false},
        {"without voting", snapshot(Value()), {true, true, true}, false, true},
        {"without voting, another context", snapshot(Value(), publications::RankContext("Gold")), {true, true, true}, false,
         false},
    };
    AdvisorInputBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildInputs in = advisor_input_inputs(c.global);
        in.enabled = c.enabled;
        const auto request = builder.build(history(), Value::list({}), in);
        EXPECT_EQ(request->global_data.size() > 0, c.kept);
        EXPECT_EQ(request->legacy_global, c.legacy);
        // The catalog receives the snapshot as given even when the calculation drops its data.
        EXPECT_TRUE(request->catalog_snapshot.same(c.global));
        EXPECT_TRUE(request->parameters.global_snapshot.same(request->global_data));
        // The deck snapshot keeps the lists and loses the counts with the data.
        const Value& deck = *request->parameters.deck_snapshot;
        // snapshot() leaves the member out when voting is null, so the last two cases have no
        // lists to compare.
        if (c.global.contains("voting")) {
            EXPECT_EQ(deck["voting"]["names"], c.global["voting"]["names"]);
            EXPECT_EQ(deck["voting"]["counts"].size() > 0, c.kept);
        }
    }
}

TEST(AdvisorInput, FealtSwitchAndPatches) {
    AdvisorInputBuilder builder;
    const Value fealt = Value::list({game("f-1", "Aggro Rogue", "Big Druid", 0, 1, {{"author_id", 2001}})});
    BuildInputs in = advisor_input_inputs();
    in.enabled = {true, false, true};
    in.patches = Value::list({Value::map({{"start_at", NOW - 7200}})});
    const auto request = builder.build(history(), fealt, in);
    // Switching Fealt off empties the records that are counted, while the catalog still gets the
    // given list.
    EXPECT_EQ(request->shared.size(), 0U);
    EXPECT_TRUE(request->catalog_shared.same(fealt));
    EXPECT_TRUE(request->parameters.patches.same(in.patches));
    EXPECT_EQ(request->parameters.observer, Value::map(std::vector<Value::Entry>{}));

    // A snapshot's own milestones win over the given patches.
    Value global = snapshot(test::two_archetypes());
    // Values are edited through a thawed copy, so the milestones are added there and the result is
    // frozen again.
    MutableValue editable = thaw(global);
    editable["patch_milestones"] = MutableValue(Value::list({Value::map({{"start_at", NOW - 3600}})}));
    global = freeze(std::move(editable));
    BuildInputs with_milestones = advisor_input_inputs(global);
    with_milestones.patches = in.patches;
    // The two lists differ in start_at (3600 s against 7200 s before NOW), and same() shows that
    // the snapshot's own list is passed on.
    EXPECT_TRUE(builder.build(history(), fealt, with_milestones)->parameters.patches.same(global["patch_milestones"]));
}

}  // namespace
}  // namespace lorvane::engine
