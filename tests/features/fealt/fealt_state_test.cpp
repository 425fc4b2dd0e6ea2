/*
 * Exercises the store that holds one account's fealt state by watching three effects: the snapshot
 * it hands out, the maps it passes to its persist callback and the stamp it raises in a version
 * registry. FealtStoreRig ties the three together, so a test can tell a refused write from one
 * that was persisted, published or both. Commits are admitted against an expected scope, binds
 * change that scope and may empty the values, and read_cache turns cached values back into fields.
 * The last test runs reader threads against a writer to show that a snapshot belongs to one
 * commit.
 */
#include "features/fealt/state/fealt_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"

namespace lorvane::fealt {
namespace {

using test::expect_error;

// The user "42" is also the id of the is_self entry in fealt_state_initial, so the tests on the
// own entry depend on both staying alike.
const std::pair<std::string, std::string> FEALT_STATE_ACCOUNT{"https://accounts.example", "42"};

// The persist callback captures this, so a rig has to stay where it was constructed; moving one
// would leave the callback with a stale pointer.
struct FealtStoreRig {
    std::shared_ptr<runtime::DatasetVersionRegistry> registry = std::make_shared<runtime::DatasetVersionRegistry>();
    std::vector<Value> persisted;
    // Tested before the push_back, so a persist that fails records nothing in persisted.
    bool fail = false;
    // Declared last and so destroyed first, while the registry and the vector its callback writes
    // to still exist.
    std::unique_ptr<FealtStateStore> store;

    explicit FealtStoreRig(const Value& initial = Value()) {
        store = std::make_unique<FealtStateStore>(
            FEALT_STATE_ACCOUNT, initial,
            [this](const Value& map) {
                if (fail) throw ValueError("disk full");
                persisted.push_back(map);
            },
            registry);
    }
    [[nodiscard]] std::int64_t stamp() const { return registry->stamp("fealt"); }
};

// The three friends stand for the three ways an entry reacts to a choice: a network entry follows
// it, while an orsendi entry and the own entry keep their status.
Value fealt_state_initial() {
    return parse_json(R"({
        "friends": [
            {"id": "n1", "fealt_provider": "network", "status": "accepted"},
            {"id": "o1", "fealt_provider": "orsendi", "status": "accepted"},
            {"id": "42", "fealt_provider": "network", "status": "self", "is_self": true}
        ],
        "records": [{"id": "r1"}],
        "summary": {"count": 3}
    })");
}

// Leaves the region at its default. With no arguments it yields the rig's account without a
// universe.
FealtScope fealt_state_scope(std::string user = "42", std::optional<std::int64_t> universe = {},
                             std::string uid = {}) {
    FealtScope scope;
    scope.account = {FEALT_STATE_ACCOUNT.first, std::move(user)};
    scope.universe_id = universe;
    scope.universe_uid = std::move(uid);
    return scope;
}

TEST(FealtStateStore, CommitsWriteOnlyWhatChanged) {
    FealtStoreRig rig(fealt_state_initial());
    const auto first = rig.store->snapshot();
    EXPECT_EQ(first->revision(), 0);

    // The current values and no extras: admitted, nothing written or published.
    EXPECT_TRUE(rig.store->commit({.fields = {{"records", first->records()}, {"summary", parse_json(R"({"count":3})")}}}));
    EXPECT_TRUE(rig.persisted.empty());
    EXPECT_EQ(rig.stamp(), 0);
    // Both sides are pointers, so this asks for the same snapshot object, not just equal contents.
    EXPECT_EQ(rig.store->snapshot(), first);

    // Only an extra cache key: persisted alone, no new stamp.
    const Value leaderboard = parse_json(R"([{"target_id": 7}])");
    EXPECT_TRUE(rig.store->commit({.cache_updates = {{"fealt_leaderboard", leaderboard}}}));
    ASSERT_EQ(rig.persisted.size(), 1U);
    EXPECT_EQ(rig.persisted[0], Value::map({{"fealt_leaderboard", leaderboard}}));
    EXPECT_EQ(rig.stamp(), 0);

    // A changed field goes under its cache key; a tuple is kept as a list.
    EXPECT_TRUE(rig.store->commit({.fields = {{"friends", Value::tuple({Value::map({{"id", "x"}})})}}}));
    ASSERT_EQ(rig.persisted.size(), 2U);
    EXPECT_EQ(rig.persisted[1], Value::map({{"friends", Value::list({Value::map({{"id", "x"}})})}}));
    EXPECT_TRUE(rig.store->snapshot()->friends().is_list());
    EXPECT_EQ(rig.stamp(), 1);
    EXPECT_EQ(rig.store->snapshot()->revision(), 1);
    // Fields that a commit does not name carry over from the previous snapshot.
    EXPECT_EQ(rig.store->snapshot()->records(), first->records());
}

TEST(FealtStateStore, ExpectedScopeComparesAccountAndUniverseOnly) {
    FealtStoreRig rig;
    rig.store->bind({.universe_id = 7, .universe_uid = "x"});
    // Binding a new universe publishes too, so the count starts after it.
    const std::int64_t stamp = rig.stamp();
    struct Case {
        const char* name;
        FealtScope scope;
        bool admitted;
    };
    // Matches the bound scope in account, universe id and uid; the bind above named no region, so
    // "EU" is the one difference.
    FealtScope other_region = fealt_state_scope("42", 7, "x");
    other_region.region = "EU";
    const Case cases[] = {
        {"another account", fealt_state_scope("43", 7, "x"), false},
        {"another universe id", fealt_state_scope("42", 8, "x"), false},
        {"empty uid against x", fealt_state_scope("42", 7, ""), false},
        {"only the region differs", other_region, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the size below counts this case's writes alone.
        rig.persisted.clear();
        // The case's own name is the value written, so records left by an earlier case cannot pass
        // for an admitted commit.
        const Value records = Value::list({Value(c.name)});
        EXPECT_EQ(rig.store->commit({.expected_scope = c.scope, .fields = {{"records", records}}}), c.admitted);
        EXPECT_EQ(rig.persisted.size(), c.admitted ? 1U : 0U);
        EXPECT_EQ(rig.store->snapshot()->records() == records, c.admitted);
    }
    // One of the four cases is admitted, hence one more stamp; the three refusals must not raise
    // it.
    EXPECT_EQ(rig.stamp(), stamp + 1);
    EXPECT_TRUE(rig.store->accepts(std::nullopt));
}

TEST(FealtStateStore, RefusesBadWritesBeforeChangingAnything) {
    FealtStoreRig rig(fealt_state_initial());
    const auto before = rig.store->snapshot();
    expect_error<ValueError>([&] { rig.store->commit({.fields = {{"bogus", Value::list({})}}}); },
                             "Unknown Fealt state field");
    expect_error<ValueError>([&] { rig.store->commit({.fields = {{"records", Value::map({})}}}); },
                             "Invalid Fealt state field: records");
    expect_error<ValueError>(
        [&] {
            // The records write beside the refused key is valid by itself. It must be dropped as
            // well, which the checks on persisted and before confirm.
            rig.store->commit({.cache_updates = {{"fealt_network_choices", Value::map({})}},
                               .fields = {{"records", Value::list({})}}});
        },
        "Fealt cache fields must use state updates");
    // The constructor checks its initial values for unknown fields just as commit does.
    expect_error<ValueError>([&] { FealtStateStore(FEALT_STATE_ACCOUNT, Value::map({{"bogus", 1}})); },
                             std::string(UNKNOWN_FEALT_STATE_FIELD));
    EXPECT_TRUE(rig.persisted.empty());
    EXPECT_EQ(rig.store->snapshot(), before);

    // A failing persist leaves the very same snapshot and reaches the caller.
    rig.fail = true;
    // Persisting has to come before publishing: otherwise readers would hold records that the disk
    // never received.
    expect_error<ValueError>([&] { rig.store->commit({.fields = {{"records", Value::list({})}}}); }, "disk full");
    EXPECT_EQ(rig.store->snapshot(), before);
    EXPECT_EQ(rig.stamp(), 0);

    // A second owner of "fealt" on the same registry.
    expect_error<ValueError>([&] { FealtStateStore(FEALT_STATE_ACCOUNT, Value(), {}, rig.registry); },
                             "Dataset already has an owner: fealt");
}

TEST(FealtStateStore, FealtChoicesAndReconciliation) {
    FealtStoreRig rig(fealt_state_initial());
    EXPECT_FALSE(rig.store->set_fealted(Value("absent"), false));
    EXPECT_FALSE(rig.store->set_fealted(Value(42), false));  // the own entry, id given as a number
    EXPECT_TRUE(rig.persisted.empty());
    EXPECT_EQ(rig.stamp(), 0);

    // The choices say false for all three friends, but reconciling applies them by kind of entry:
    // just n1 turns to unfealted.
    EXPECT_TRUE(rig.store->commit({.reconcile = true,
                                   .fields = {{"choices", parse_json(R"({"n1": false, "o1": false, "42": false})")}}}));
    // Belongs to the snapshot current here, so it is read before set_fealted publishes the next
    // one.
    const Value& friends = rig.store->snapshot()->friends();
    EXPECT_EQ(friends.at(0)["status"], Value("unfealted"));
    EXPECT_EQ(friends.at(1)["status"], Value("accepted"));
    EXPECT_EQ(friends.at(2)["status"], Value("self"));

    EXPECT_TRUE(rig.store->set_fealted(Value("n1"), true));
    EXPECT_EQ(rig.store->snapshot()->friends().at(0)["status"], Value("accepted"));
    EXPECT_EQ(rig.store->snapshot()->choices()["n1"], Value(true));
    // Status and choice reach the callback in one map, so they cannot be stored apart.
    EXPECT_EQ(rig.persisted.back().size(), 2U);  // friends and choices

    // Player 9 is not among the friends. set_choice accepts it all the same, where set_fealted
    // refused "absent", and the number becomes the text key "9".
    EXPECT_TRUE(rig.store->set_choice(Value(9), true));
    EXPECT_EQ(rig.store->snapshot()->choices()["9"], Value(true));
    EXPECT_FALSE(rig.store->set_choice(Value(9), false, fealt_state_scope("43")));
}

TEST(FealtStateStore, BindPublishesScopeChangesAndEmptiesAtBoundaries) {
    FealtStoreRig rig(fealt_state_initial());
    const Value friends = rig.store->snapshot()->friends();

    const auto eu = rig.store->bind({.region = "eu"});
    EXPECT_EQ(eu->scope().region, "EU");
    EXPECT_EQ(eu->friends(), friends);
    EXPECT_EQ(eu->revision(), 1);
    // The region is compared after upper-casing, so a repeated "eu" changes nothing and returns
    // the snapshot already published.
    EXPECT_EQ(rig.store->bind({.region = "eu"}), eu);
    EXPECT_EQ(rig.stamp(), 1);

    // The first universe keeps the restored values, another one empties them.
    EXPECT_EQ(rig.store->bind({.universe_id = 7})->friends(), friends);
    EXPECT_EQ(rig.store->bind({.universe_id = 8})->friends(), Value::list({}));
    // Puts the friends back after universe 8 emptied them; without this the uid check below would
    // compare against an empty list.
    rig.store->restore({{"friends", friends}});
    // From an empty uid to "x" is no boundary.
    EXPECT_EQ(rig.store->bind({.universe_uid = "x"})->friends(), friends);
    EXPECT_TRUE(rig.persisted.empty());
    // A bind keeps what it does not name: the last one gave just the uid, and region "EU" and
    // universe 8 are still there.
    EXPECT_EQ(rig.store->snapshot()->scope(), (FealtScope{FEALT_STATE_ACCOUNT, "EU", 8, "x"}));

    // Clearing empties the values in memory without calling the persist callback.
    rig.store->clear();
    EXPECT_EQ(rig.store->snapshot()->values(), empty_fealt_values());
    EXPECT_TRUE(rig.persisted.empty());

    // The lease reader hands the snapshot as an immutable record.
    const Value leased = rig.store->lease_reader()();
    EXPECT_EQ(leased.as_object()->record_field("friends"), Value::list({}));
    EXPECT_EQ(leased.as_object()->record_field("revision"), Value(rig.store->snapshot()->revision()));
}

TEST(FealtStateStore, ReadCacheKeepsOnlyValuesOfTheFieldsKind) {
    const std::map<std::string, Value> cache = {
        {"friends", parse_json(R"([{"id": 1}])")},
        {"fealt_circle_summary", parse_json("[1, 2]")},
        {"fealt_circle_revisions", parse_json(R"({"a": {"season_id": 1, "revision": 2}})")},
    };
    int single_reads = 0;
    const auto one = [&](std::string_view key) {
        ++single_reads;
        const auto it = cache.find(std::string(key));
        return it != cache.end() ? it->second : Value::list({});  // the cache's answer for a missing key
    };
    const Value fields = FealtStateStore::read_cache(one);
    EXPECT_EQ(single_reads, 7);
    EXPECT_EQ(fields["friends"], cache.at("friends"));
    // The cached summary is a list where the field needs a map, so it is replaced by an empty map.
    EXPECT_EQ(fields["summary"], Value::map({}));
    EXPECT_EQ(fields["revisions"], cache.at("fealt_circle_revisions"));
    // No choices are cached and the reader answers with a list, which must still become a map.
    EXPECT_EQ(fields["choices"], Value::map({}));
    EXPECT_EQ(fields["records"], Value::list({}));

    int many_reads = 0;
    const Value many = FealtStateStore::read_cache(one, [&](std::span<const std::string> keys) {
        ++many_reads;
        EXPECT_EQ(keys.size(), 7U);
        // Holds three of the seven keys, so a key absent from the batch must end in the same
        // default as the single reader's empty list.
        return cache;
    });
    EXPECT_EQ(many_reads, 1);
    // Still 7 from the first call: given a batch reader, read_cache leaves the single reader
    // alone.
    EXPECT_EQ(single_reads, 7);
    EXPECT_EQ(many, fields);
}

// Run under ThreadSanitizer as well: readers never see friends and records of
// two different commits.
TEST(FealtStateStore, ReadersSeeWholeCommits) {
    FealtStoreRig rig;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // One snapshot serves both reads. Taking a second for records could straddle two
                // commits and report a tear that is none.
                const auto snap = rig.store->snapshot();
                const Value& friends = snap->friends();
                const Value& records = snap->records();
                if (friends.size() != records.size()) {
                    ++torn;
                } else if (friends.size() == 1 && !(friends.at(0) == records.at(0))) {
                    ++torn;
                }
            }
        });
    }
    for (int i = 1; i <= 1000; ++i) {
        const Value item(i);
        // Both fields get the same item in one commit, which makes a mixture visible: friends [5]
        // beside records [4] would count as torn.
        rig.store->commit({.persist = false, .fields = {{"friends", Value::list({item})}, {"records", Value::list({item})}}});
    }
    // Must precede the joins, as the readers loop until they see it.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(rig.store->snapshot()->friends().at(0), Value(1000));
    EXPECT_EQ(rig.stamp(), 1000);
}

}  // namespace
}  // namespace lorvane::fealt
