// Universe identity and scope of registries, and the standalone universe
// state store over a real version registry.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/universe/universe_state.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using runtime::DatasetVersionRegistry;
using test::expect_error;

TEST(UniverseIdentity, OfRegistries) {
    struct Case {
        const char* registry;
        const char* identity;
    };
    // The number decides first: if it is missing, zero or negative there is no identity, even with
    // a uid present. With a positive number the trimmed uid is the identity, and a blank one falls
    // back to "legacy-u" and the number. An empty universe_id gives way to card_universe_version,
    // so "" and "7" make "legacy-u7". The top-level uid wins over the one in active_universe.
    // Values that are not maps have no identity.
    const std::vector<Case> cases = {
        {R"({"universe_uid": "u-34"})", ""},
        {R"({"universe_id": 0, "universe_uid": "u-34"})", ""},
        {R"({"universe_id": -3, "universe_uid": "u-34"})", ""},
        {R"({"universe_id": 12})", "legacy-u12"},
        {R"({"universe_id": 12.0, "universe_uid": ""})", "legacy-u12"},
        {R"({"universe_id": 12, "universe_uid": "  "})", "legacy-u12"},
        {R"({"universe_id": " 12 ", "universe_uid": " u-34 "})", "u-34"},
        {R"({"card_universe_version": 11, "active_universe": {"universe_uid": "a"}})", "a"},
        {R"({"universe_id": "", "card_universe_version": "7"})", "legacy-u7"},
        {R"({"universe_id": 13, "universe_uid": "u-35", "active_universe": {"universe_uid": "a"}})", "u-35"},
        {R"({})", ""},
        {R"(null)", ""},
        {R"([12])", ""},
        {R"("u-34")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        EXPECT_EQ(universe_identity(parse_json(c.registry)), c.identity);
    }
    // A number that is present but unreadable is an error, not an absent universe. The second case
    // shows that a usable uid does not excuse it.
    for (const char* bad : {R"({"universe_id": "twelve"})", R"({"card_universe_version": "12a", "universe_uid": "u"})",
                            R"({"universe_id": [12]})"}) {
        SCOPED_TRACE(bad);
        expect_error<ValueError>([&] { (void)universe_identity(parse_json(bad)); },
                                 "Universe identity number is not a whole number");
    }
}

TEST(UniverseIdentity, ScopePairs) {
    struct Case {
        const char* registry;
        Value id;
        const char* uid;
    };
    // Unlike the identity, the scope keeps the id as it was stored: "11" stays text and is not
    // turned into a number. Zero and "" still give way to card_universe_version. The uid becomes
    // text, so 5 turns into "5".
    const std::vector<Case> cases = {
        {R"({"universe_id": 12, "card_universe_version": 11, "universe_uid": "u-34"})", 12, "u-34"},
        {R"({"universe_id": 0, "card_universe_version": 11})", 11, ""},
        {R"({"universe_id": "", "card_universe_version": "11"})", "11", ""},
        {R"({"universe_id": null, "universe_uid": 5})", Value(), "5"},
        {R"({"universe_uid": ""})", Value(), ""},
        {R"([1, 2])", Value(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        EXPECT_EQ(universe_scope(parse_json(c.registry)), (UniverseScopePair{c.id, c.uid}));
    }
    // The id compares as a value: 12 and 12.0 are one universe, "12" another.
    EXPECT_EQ(universe_scope(parse_json(R"({"universe_id": 12})")), universe_scope(parse_json(R"({"universe_id": 12.0})")));
    // The type matters once text is involved, so a registry that switches from 12 to "12" has a
    // different scope.
    EXPECT_NE(universe_scope(parse_json(R"({"universe_id": 12})")), universe_scope(parse_json(R"({"universe_id": "12"})")));
}

// A store without frame ports, together with the version registry it registers in. `versions` must
// be declared before `store`, because members are initialized in that order and the store receives
// it.
struct Standalone {
    std::shared_ptr<DatasetVersionRegistry> versions = std::make_shared<DatasetVersionRegistry>("profile");
    UniverseStateStore store{"profile", {}, versions};

    [[nodiscard]] std::int64_t stamp() const { return versions->stamp(std::string("universe")); }
    // Rises when something is published, so an unchanged value proves that a commit stayed silent.
    [[nodiscard]] std::int64_t sequence() const { return versions->scope_state().sequence; }
};

const Value U12 = parse_json(R"({"universe_id": 12, "universe_uid": "u-34", "patch_number": "34.4"})");

TEST(UniverseStateStore, StandaloneRegistersAndBindsItsScope) {
    Standalone s;
    const UniverseSnapshotPtr first = s.store.snapshot();
    EXPECT_EQ(first->epoch, 0);
    EXPECT_EQ(first->revision, 0);
    EXPECT_EQ(first->registry, Value::map({}));
    EXPECT_EQ(first->profile_id, "profile");
    EXPECT_EQ(first->owner_id.size(), 36u);
    EXPECT_FALSE(s.store.frame_backed());
    const auto scope = s.versions->scope_state().scope;
    // Creating the store already binds the registry's scope to its owner id and epoch 0, before
    // any commit.
    EXPECT_EQ(scope.universe_owner_id(), first->owner_id);
    EXPECT_EQ(scope.universe_epoch(), 0);
    EXPECT_EQ(scope.universe_uid(), "");
    EXPECT_EQ(s.stamp(), 0);
    // The owner id is new for each initial snapshot, so two stores of the same profile can be told
    // apart.
    EXPECT_NE(UniverseStateStore::initial("profile")->owner_id, first->owner_id);

    // The registry accepts one owner for the universe dataset, so a second store on it has to
    // fail.
    expect_error<ValueError>([&] { UniverseStateStore second("profile", {}, s.versions); },
                             "Dataset already has an owner: universe");
    UniverseFramePorts one_port;
    one_port.read = [&] { return first; };
    expect_error<ValueError>([&] { UniverseStateStore half("profile", one_port); },
                             "Both universe frame ports are required");
    // Emptied first so that only the write port is set below. Either port alone must be refused.
    one_port = {};
    one_port.write = [&](const Value&) { return UniverseChanged{first, first}; };
    expect_error<ValueError>([&] { UniverseStateStore half("profile", one_port); },
                             "Both universe frame ports are required");
}

TEST(UniverseStateStore, CommitsAndEpochs) {
    Standalone s;
    // Taken while no universe is set. The first commit has to make this token stale.
    const UniverseScope empty_token = s.store.capture_scope();
    EXPECT_TRUE(s.store.is_current(empty_token));
    EXPECT_FALSE(s.store.is_current(std::nullopt));

    const UniverseChanged installed = s.store.commit(U12);
    EXPECT_TRUE(installed.changed());
    EXPECT_TRUE(installed.boundary_changed());
    EXPECT_EQ(installed.current->epoch, 1);
    // In a standalone store the revision is the stamp that the version registry gave the dataset.
    EXPECT_EQ(installed.current->revision, s.stamp());
    EXPECT_EQ(s.versions->scope_state().scope.universe_uid(), "u-34");
    EXPECT_EQ(s.versions->scope_state().scope.universe_epoch(), 1);
    EXPECT_FALSE(s.store.is_current(empty_token));
    const UniverseScope token = s.store.capture_scope();
    // A token carries the profile, epoch, id, uid and owner. The patch number is not part of it,
    // which is why the patch below leaves it valid.
    EXPECT_EQ(token, (UniverseScope{"profile", 1, Value(12), "u-34", installed.current->owner_id}));

    // Equal content: the same snapshot twice and nothing published.
    const std::int64_t sequence = s.sequence();
    // Written out and parsed again, so the registry is a separate value and equality has to come
    // from its content.
    const UniverseChanged equal = s.store.commit(parse_json(write_json(U12)));
    EXPECT_EQ(equal.previous, installed.current);
    EXPECT_EQ(equal.current, installed.current);
    EXPECT_FALSE(equal.changed());
    EXPECT_EQ(s.sequence(), sequence);

    // Same id and uid, other content: the epoch stays, the revision rises.
    const UniverseChanged patched =
        s.store.commit(parse_json(R"({"universe_id": 12, "universe_uid": "u-34", "patch_number": "34.6"})"));
    EXPECT_TRUE(patched.changed());
    EXPECT_FALSE(patched.boundary_changed());
    EXPECT_EQ(patched.current->epoch, 1);
    EXPECT_EQ(patched.current->revision, installed.current->revision + 1);
    EXPECT_TRUE(s.store.is_current(token));

    // A refused registry changes nothing.
    for (const Value& bad : {Value::list({}), Value(), Value("u-34")}) {
        // Only a map is accepted. The snapshot check after the loop shows that a refusal leaves
        // the last good state in place.
        expect_error<TypeError>([&] { (void)s.store.commit(bad); }, "Expected validated universe registry");
    }
    EXPECT_EQ(s.store.snapshot(), patched.current);

    // Clearing a set universe is a boundary too.
    const UniverseChanged cleared = s.store.clear();
    EXPECT_TRUE(cleared.boundary_changed());
    // The epoch goes on to 2 instead of returning to 0, so tokens from the earlier empty state do
    // not become valid again.
    EXPECT_EQ(cleared.current->epoch, 2);
    EXPECT_EQ(s.versions->scope_state().scope.universe_epoch(), 2);
    EXPECT_EQ(s.versions->scope_state().scope.universe_uid(), "");
    EXPECT_FALSE(s.store.is_current(token));
    // The store is already empty, so this is a commit of equal content and changes nothing.
    EXPECT_FALSE(s.store.clear().changed());
}

TEST(UniverseStateStore, Prepare) {
    const UniverseSnapshotPtr first = UniverseStateStore::initial("p");
    // prepare works on snapshots alone, without a store or version registry. Equal content gives
    // back the snapshot passed in.
    const UniverseSnapshotPtr same = UniverseStateStore::prepare(first, Value::map({}));
    EXPECT_EQ(same, first);
    const UniverseSnapshotPtr next = UniverseStateStore::prepare(first, U12);
    // With no revision given, the next one is the previous plus one. The epoch rises as well
    // because the id and uid changed from none to 12 and "u-34".
    EXPECT_EQ(next->revision, 1);
    EXPECT_EQ(next->epoch, 1);
    EXPECT_EQ(next->owner_id, first->owner_id);
    EXPECT_EQ(next->profile_id, "p");
    // A given revision counts even for equal content.
    const UniverseSnapshotPtr restamped = UniverseStateStore::prepare(next, U12, 7);
    EXPECT_NE(restamped, next);
    EXPECT_EQ(restamped->revision, 7);
    EXPECT_EQ(restamped->epoch, 1);
    // Revision 1 is the one `next` already has, so content and revision both match and no new
    // snapshot is made.
    EXPECT_EQ(UniverseStateStore::prepare(next, U12, 1), next);
    // The card universe version stands in for a missing id: the same pair.
    EXPECT_EQ(UniverseStateStore::prepare(next, parse_json(R"({"card_universe_version": 12, "universe_uid": "u-34"})"))
                  ->epoch,
              1);
    // Version 11 stands in for the id and differs from 12, so the epoch rises from 1 to 2 although
    // the uid is the same.
    EXPECT_EQ(UniverseStateStore::prepare(next, parse_json(R"({"card_universe_version": 11, "universe_uid": "u-34"})"))
                  ->epoch,
              2);
}

}  // namespace
}  // namespace lorvane::account
