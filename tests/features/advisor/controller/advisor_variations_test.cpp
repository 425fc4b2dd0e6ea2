// Exact-list variation scopes and catalog editions, and the deck-preferences
// decisions: cache keys, the filter's reset rule, the provisional rows of a
// pinned deck and the budget notice, over real decks and collections.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/catalog/catalog_edition_store.h"
#include "features/advisor/controller/deck_preferences.h"
#include "features/advisor/controller/variations.h"
#include "runtime/calculation/calculation.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::advisor {
namespace {

// Registry, edition store and request builder share one version registry, so a commit made through
// either the registry or the store shows up in the next scope read from the builder. The registry
// is declared first because the constructor hands it to the others.
struct VariationScopeWorld {
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/variations");
    // Only a placeholder until the constructor replaces it with the key that registration returns;
    // commit_metadata() must publish that registered key.
    runtime::DatasetKey metadata_key{"metadata"};
    std::unique_ptr<engine::CatalogEditionStore> editions;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;

    VariationScopeWorld() {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        metadata_key = registry->register_dataset(std::string("metadata"), uuid4());
        // Starts with no editions, and the callback ignores whatever it is handed, so the edition
        // commit in the test stays in memory.
        editions = std::make_unique<engine::CatalogEditionStore>(Value::list({}), [](const Value&) {}, registry);
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        // The metadata content is null because the scope tests compare revisions only, never what
        // the dataset holds.
        readers.emplace(std::string("metadata"), [] { return Value(); });
        readers.emplace(std::string(engine::CATALOG_EDITIONS_DATASET), editions->lease_reader());
        // The clock is fixed at 1000.0, so two scopes read one after the other can differ only
        // through the serial or a commit.
        builder = std::make_shared<runtime::CalculationRequestBuilder>(
            std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers)), [] { return 1000.0; });
    }
    // Publishes with an empty callback: the revision moves while the content stays the same, which
    // shows that the scope follows the commit and not the data.
    void commit_metadata() {
        (void)registry->publish({metadata_key}, [](const std::vector<runtime::DatasetStamp>&) {});
    }
};

// Moves one input at a time and reads the scope again after each step, so a failing line names the
// input that is no longer tracked.
TEST(AdvisorVariationScope, FollowsGlobalSerialMetadataAndEditionCommits) {
    VariationScopeWorld world;
    const VariationScope first = variation_scope(*world.builder, 1);
    EXPECT_EQ(first, variation_scope(*world.builder, 1));
    EXPECT_NE(first, variation_scope(*world.builder, 2));
    world.commit_metadata();
    const VariationScope second = variation_scope(*world.builder, 1);
    // One commit raises the metadata revision by exactly one, and the next check makes sure that
    // the edition revision did not move with it.
    EXPECT_EQ(second.metadata_revision, first.metadata_revision + 1);
    EXPECT_EQ(second.editions_revision, first.editions_revision);
    ASSERT_TRUE(world.editions->accept_latest(
        Value::map({{"version", Value(12)}, {"universe_id", Value(7)}, {"entries", Value::list({})}})));
    const VariationScope third = variation_scope(*world.builder, 1);
    // Asks only that the revision grew, not by how much, so the store may publish more than once
    // per accepted edition.
    EXPECT_GT(third.editions_revision, second.editions_revision);
    EXPECT_NE(scope_value(third), scope_value(second));
    // Reading again without a commit must give an equal value; otherwise answers compared by scope
    // would look outdated at once.
    EXPECT_EQ(scope_value(third), scope_value(variation_scope(*world.builder, 1)));
}

TEST(AdvisorVariationScope, CatalogEditionMatchesTheClassifierVersionAsText) {
    // Versions are deliberately mixed: text "11", number 12 and text "12". The last two are the
    // same once compared as text, so the tags tell which entry was picked.
    const Value editions = Value::list({Value::map({{"version", Value("11")}, {"tag", Value("a")}}),
                                        Value::map({{"version", Value(12)}, {"tag", Value("b")}}),
                                        Value::map({{"version", Value("12")}, {"tag", Value("c")}})});
    // Number 12 and text "12" both match entries b and c, and the earlier one in the list wins, so
    // both lookups give "b".
    EXPECT_EQ(catalog_edition_for(editions, Value::map({{"classifier_version", Value(12)}}))["tag"], Value("b"));
    EXPECT_EQ(catalog_edition_for(editions, Value::map({{"classifier_version", Value("12")}}))["tag"], Value("b"));
    EXPECT_EQ(catalog_edition_for(editions, Value::map({{"classifier_version", Value(11)}}))["tag"], Value("a"));
    // A version without an edition gives an empty map, and so does a null catalog or a null list
    // of editions; callers can index the answer without a null check.
    EXPECT_EQ(catalog_edition_for(editions, Value::map({{"classifier_version", Value(13)}})), Value::map({}));
    EXPECT_EQ(catalog_edition_for(editions, Value()), Value::map({}));
    EXPECT_EQ(catalog_edition_for(Value(), Value::map({{"classifier_version", Value(12)}})), Value::map({}));
}

// Checks the pure helper functions without a controller: first what makes two view keys differ,
// then which budget mode survives a given collection, then which notice follows from the row
// counts.
TEST(AdvisorDeckPreferences, KeysResetRuleAndNotices) {
    const Value result = Value::map({{"rankings", Value::list({})}});
    // Same content as result but built separately, so the key can tell them apart only by object
    // identity.
    const Value copy = Value::map({{"rankings", Value::list({})}});
    const Value owned = cards::test_support::real_triple_collection();
    const DeckViewKey key = deck_view_key(result, "owned", 3, owned, std::nullopt);
    EXPECT_EQ(key, deck_view_key(result, "owned", 3, owned, std::nullopt));
    // An equal but other result, mode, revision or collection is another key.
    EXPECT_FALSE(key == deck_view_key(copy, "owned", 3, owned, std::nullopt));
    EXPECT_FALSE(key == deck_view_key(result, "dust", 3, owned, std::nullopt));
    EXPECT_FALSE(key == deck_view_key(result, "owned", 4, owned, std::nullopt));
    // Here dust is present but null, which must count as no dust, just like a collection that
    // lacks the member.
    const Value dustless = engine::test_kit::with_members(owned, {{"dust", Value()}});
    EXPECT_FALSE(key == deck_view_key(result, "owned", 3, dustless, std::nullopt));

    struct Case {
        std::string mode;
        Value snapshot;
        std::string kept;
    };
    // A null or empty-map snapshot means the collection is unknown, and "owned" falls back to
    // "all". Without dust only "dust" falls back. The empty collection of the kit still counts as
    // known, so "owned" is kept there.
    const std::vector<Case> cases{
        {"owned", Value(), "all"},
        {"owned", Value::map({}), "all"},
        {"dust", dustless, "all"},
        {"owned", dustless, "owned"},
        {"dust", owned, "dust"},
        {"all", Value(), "all"},
        {"owned", engine::advisor_kit::empty_collection(), "owned"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(effective_budget_mode(item.mode, item.snapshot), item.kept) << item.mode;
    }
    EXPECT_TRUE(collection_known(owned));
    EXPECT_TRUE(collection_has_dust(owned));
    EXPECT_FALSE(collection_has_dust(dustless));

    // The notice needs a first count above zero and a second count of zero: (0, 0) and (5, 2) give
    // none, while (5, 0) gives one whose text depends on whether the collection is known.
    EXPECT_EQ(budget_notice(0, 0, owned), std::nullopt);
    EXPECT_EQ(budget_notice(5, 2, owned), std::nullopt);
    EXPECT_EQ(budget_notice(5, 0, owned), std::string(DECK_PREFERENCES_NONE));
    EXPECT_EQ(budget_notice(5, 0, Value()), std::string(DECK_PREFERENCES_SYNC));
}

TEST(AdvisorDeckPreferences, ProvisionalRowsPutThePinnedArchetypeFirst) {
    const auto& decks = engine::advisor_kit::distinct_decks();
    // Three different decks are needed: two serve as representatives and the third must match
    // neither of them.
    ASSERT_GE(decks.size(), 3U);
    const Value rows = Value::list({Value::map({{"deck", Value("Aggro Mage")}, {"winrate", Value(0.56)}}),
                                    Value::map({{"deck", Value("Control Priest")}, {"winrate", Value(0.54)}}),
                                    Value::map({{"deck", Value("Combo Rogue")}, {"winrate", Value(0.52)}})});
    // Combo Rogue has no visual on purpose, so its choice must carry an empty map in second place
    // instead of failing.
    const Value visuals = Value::map({{"Aggro Mage", engine::advisor_kit::deck_visual(decks[0])},
                                      {"Control Priest", engine::advisor_kit::deck_visual(decks[1])}});
    // The pinned list is the priest row's representative.
    const Value pinned = Value::map({{"name", Value("My priest")},
                                     {"archetype", Value("Control Priest")},
                                     {"identity", Value("id-1")},
                                     {"visual", engine::advisor_kit::deck_visual(decks[1])}});
    const Value value = provisional_deck_preferences(rows, visuals, pinned);
    const Value& choices = value["choices"];
    ASSERT_EQ(choices.size(), 3U);
    // Only the pinned archetype moves: Aggro, Control, Combo becomes Control, Aggro, Combo, with
    // the other two in their old order.
    EXPECT_EQ(choices.at(0).at(0)["deck"], Value("Control Priest"));
    EXPECT_EQ(choices.at(1).at(0)["deck"], Value("Aggro Mage"));
    EXPECT_EQ(choices.at(2).at(0)["deck"], Value("Combo Rogue"));
    EXPECT_EQ(choices.at(2).at(1), Value::map({}));
    EXPECT_EQ(value["current_data"]["deck"], Value("My priest"));
    // The pinned visual equals the priest row's visual, so the current deck takes that row's 0.54
    // but keeps its own name.
    EXPECT_EQ(value["current_data"]["winrate"], Value(0.54));

    // An unlisted list gets a bare record without a score.
    const Value unlisted = Value::map({{"name", Value("Odd list")},
                                       {"archetype", Value("Combo Rogue")},
                                       {"identity", Value("id-2")},
                                       {"visual", engine::advisor_kit::deck_visual(decks[2])}});
    const Value bare = provisional_deck_preferences(rows, visuals, unlisted);
    EXPECT_EQ(bare["choices"].at(0).at(0)["deck"], Value("Combo Rogue"));
    EXPECT_EQ(bare["current_data"]["deck"], Value("Odd list"));
    EXPECT_EQ(bare["current_data"]["deck_identity"], Value("id-2"));
    // decks[2] equals no known visual, so there is no score to borrow. The winrate must be null
    // and not the 0.52 of its archetype's row, which would pass for the list's own score.
    EXPECT_TRUE(bare["current_data"]["winrate"].is_null());
}

}  // namespace
}  // namespace lorvane::advisor
