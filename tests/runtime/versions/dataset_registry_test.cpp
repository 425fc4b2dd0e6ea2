/*
 * Checks the registry that gives each dataset key an owner, a revision stamp and a place in one
 * commit sequence. Owners are registered through TestOwner or register_dataset, publish moves
 * stamps and bind_scope moves the operation scope; the effect is read back through stamp,
 * scope_state, vector, pending and watchers. Commits and scope changes draw on the same sequence,
 * so many checks compare a receipt with the sequence read before it. Version vectors taken earlier
 * go back into is_current or apply_if_current to see whether a later change made them stale. A
 * dataset must be registered before it is published or named in a vector, since an unknown key is
 * refused.
 */
#include "runtime/versions/dataset_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/error.h"
#include "runtime/registry_owner.h"

namespace lorvane::runtime {
namespace {

using test::expect_error;
using test::TestOwner;

// Binds the region before returning, so a registry from here already stands at sequence 1 and
// holds one scope change in its pending ledger. Tests that count commits or read the ledger start
// from there and not from zero.
std::shared_ptr<DatasetVersionRegistry> make_registry(std::string region = "EU") {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    registry->bind_scope({.region_scope = std::move(region)});
    return registry;
}

TEST(Registry, OwnersAndInitialStamps) {
    auto registry = make_registry();
    // The last argument is the initial stamp. Registering at 4 is no commit, which is why the
    // sequence checked further down is still 1.
    TestOwner store(registry, "matches", {}, 4);
    EXPECT_EQ(store.key, DatasetKey("matches"));

    // A fresh uuid4 differs from the identity of the store, so this counts as a second owner.
    expect_error<ValueError>([&] { (void)registry->register_dataset("matches", uuid4()); },
                             "Dataset already has an owner: matches");
    // The same owner again: nothing changes and the initial stamp is ignored.
    EXPECT_EQ(registry->register_dataset("matches", store.id, {}, 40), DatasetKey("matches"));
    EXPECT_EQ(registry->stamp("matches"), 4);

    expect_error<ValueError>([&] { (void)registry->register_dataset("stats", uuid4(), {}, -1); },
                             "Invalid initial dataset revision");
    // Two owners that both left their identity empty would count as one.
    expect_error<ValueError>([&] { (void)registry->register_dataset("stats", ""); },
                             "Dataset owner identity is required");
    expect_error<ValueError>([&] { (void)registry->register_dataset("owned_collection", uuid4(), "All"); },
                             OWNED_COLLECTION_REQUIRES_REGION);
    // Both refused registrations of stats must leave no key behind. The error text also shows that
    // a bare name without a partition resolves to ALL.
    expect_error<MissingKeyError>([&] { (void)registry->stamp("stats"); }, "Unknown dataset key: stats/ALL");
    EXPECT_EQ(registry->scope_state().sequence, 1);  // the region binding only

    // One owner for every region key of the collection.
    const std::string collection = uuid4();
    // Partitions of this collection are regions and get normalised: us becomes US, and a missing
    // partition falls back to the bound region EU.
    EXPECT_EQ(registry->register_dataset("owned_collection", collection, "us"), DatasetKey("owned_collection", "US"));
    EXPECT_EQ(registry->register_dataset("owned_collection", collection), DatasetKey("owned_collection", "EU"));
    expect_error<ValueError>([&] { (void)registry->register_dataset("owned_collection", uuid4(), "US"); },
                             std::string(DATASET_ALREADY_OWNED) + "owned_collection");
}

TEST(Registry, KeyRule) {
    auto registry = make_registry("EU");
    struct Case {
        // Either a plain name or a complete key. A complete key brings its own partition, and the
        // separate partition argument is then ignored: owned_collection/US with EU stays US, and
        // matches/x with y stays x.
        DatasetRef dataset;
        std::optional<std::string> partition;
        std::optional<DatasetKey> key;  // empty: "Owned collection requires one region"
    };
    // A plain name without a partition takes the active region for the owned collection and ALL
    // for matches. The alias na maps to US, while ALL is refused for the owned collection in both
    // forms, as it names no single region.
    const std::vector<Case> cases{
        {"owned_collection", {}, DatasetKey("owned_collection", "EU")},
        {"owned_collection", "na", DatasetKey("owned_collection", "US")},
        {"owned_collection", "all", std::nullopt},
        {DatasetKey("owned_collection", "US"), "EU", DatasetKey("owned_collection", "US")},
        {DatasetKey("owned_collection", "ALL"), {}, std::nullopt},
        {"matches", {}, DatasetKey("matches", "ALL")},
        {"matches", "x", DatasetKey("matches", "x")},
        {DatasetKey("matches", "x"), "y", DatasetKey("matches", "x")},
    };
    for (const Case& c : cases) {
        // The dataset is a variant, so the trace picks the text of whichever form the row holds; a
        // failing row can then be told from the others.
        SCOPED_TRACE(std::holds_alternative<DatasetKey>(c.dataset) ? std::get<DatasetKey>(c.dataset).text()
                                                                   : std::get<std::string>(c.dataset));
        if (c.key) {
            EXPECT_EQ(registry->key(c.dataset, c.partition), *c.key);
        } else {
            expect_error<ValueError>([&] { (void)registry->key(c.dataset, c.partition); },
                                     "Owned collection requires one region");
        }
    }
    // A given scope replaces the current one.
    const OperationScope cn({.profile_id = "/profiles/p", .region_scope = "CN"});
    EXPECT_EQ(registry->key("owned_collection", {}, cn), DatasetKey("owned_collection", "CN"));
    // An empty partition is an error, unlike an absent one, which selects the default.
    expect_error<ValueError>([&] { (void)registry->key("matches", ""); }, DATASET_PARTITION_REQUIRED);
}

TEST(Registry, StampsAndSequence) {
    auto registry = make_registry("EU");
    // The stamps start at different values, 3 and 7, so that the next stamp shows whether it is
    // counted for one region or across the collection.
    TestOwner eu(registry, "owned_collection", "EU", 3);
    TestOwner us(registry, "owned_collection", "US", 7);
    int woken = 0;
    // The star partition matches any region of the collection, so commits of both owners reach
    // this one mailbox.
    auto watcher = registry->watch([&] { ++woken; }, {DatasetDependency("owned_collection", "*")}, {"region_scope"});

    const ScopeState before = registry->scope_state();
    EXPECT_EQ(before.registry_id, registry->registry_id());
    EXPECT_EQ(before.registry_id.size(), 36u);
    const VersionCommitReceipt first = eu.publish(Value("eu"));
    // The new stamp is one above the highest stamp among the regions of the collection: with 3 and
    // 7 it is 8, so EU skips 4 to 7.
    EXPECT_EQ(registry->stamp("owned_collection", "EU"), 8);
    // The owner stores the revision inside its value, and it must equal the stamp of the commit
    // that installed it.
    EXPECT_EQ((*eu.value.load())["revision"], Value(8));
    ASSERT_EQ(first.events().size(), 1u);
    EXPECT_EQ(first.events()[0].old_stamp(), 3);
    EXPECT_EQ(first.events()[0].new_stamp(), 8);
    EXPECT_EQ(first.sequence(), before.sequence + 1);

    int calls = 0;
    // One commit gives both regions the same stamp. EU stands at 8 and US at 7, so the next is 9
    // for each, and the sequence rises by one however many keys move.
    const auto both = registry->publish(
        {DatasetKey("owned_collection", "EU"), DatasetKey("owned_collection", "US"), "owned_collection"},
        [&](const std::vector<DatasetStamp>& stamps) {
            ++calls;
            return stamps;
        });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(both.result.size(), 2u);  // the repeat (EU again, by name) is dropped
    EXPECT_EQ(both.result[0], DatasetStamp(DatasetKey("owned_collection", "EU"), 9));
    EXPECT_EQ(both.result[1], DatasetStamp(DatasetKey("owned_collection", "US"), 9));
    EXPECT_EQ(both.receipt.sequence(), first.sequence() + 1);
    EXPECT_EQ(registry->scope_state().sequence, first.sequence() + 1);
    const int woken_by_commits = woken;
    EXPECT_EQ(woken_by_commits, 1);  // one wake until the mailbox is drained
    // Draining here arms the wake again. Without it a wrong wake from the idle steps below would
    // be swallowed by the full mailbox and the count of 1 would prove nothing.
    ASSERT_TRUE(watcher->take());

    // Nothing published, nothing changed: the sequence stays, apply still runs,
    // nobody is woken.
    const auto idle = registry->publish({}, [&](const std::vector<DatasetStamp>& stamps) {
        EXPECT_TRUE(stamps.empty());
        return 5;
    });
    EXPECT_EQ(idle.result, 5);
    EXPECT_EQ(idle.receipt.sequence(), both.receipt.sequence());
    EXPECT_FALSE(idle.receipt.changed());
    // Lower-case eu normalises to the region already bound, so this binding changes nothing and
    // uses up no sequence number.
    const VersionCommitReceipt same = registry->bind_scope({.profile_id = "/profiles/p", .region_scope = "eu"});
    EXPECT_EQ(same.sequence(), both.receipt.sequence());
    EXPECT_EQ(registry->scope_state().scope, before.scope);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(watcher->take());
}

TEST(Registry, ScopeUpdates) {
    auto registry = make_registry("EU");
    const ScopeState before = registry->scope_state();
    struct Case {
        ScopeUpdates updates;
        std::string_view error;
    };
    // The rows fail on a region mode that is not the active one, on a profile other than the one
    // given at construction, and on a negative epoch.
    const std::vector<Case> refused{
        {{.region_mode = "explicit"}, "Explicit region is a read scope, not the active context"},
        {{.region_mode = "passive"}, EXPLICIT_REGION_READ_SCOPE},
        {{.profile_id = "/profiles/q"}, "Registry profile cannot change"},
        {{.session_epoch = -1}, EPOCHS_NONNEGATIVE},
    };
    for (const Case& c : refused) {
        expect_error<ValueError>([&] { (void)registry->bind_scope(c.updates); }, c.error);
        // Compared after each row against the same first state, so an update that was refused but
        // partly applied would show at once.
        EXPECT_EQ(registry->scope_state(), before);
    }

    // Three fields change in one binding and cost one sequence step. The region alias kr is stored
    // as ASIA.
    const VersionCommitReceipt receipt =
        registry->bind_scope({.session_epoch = 2, .account_id = std::optional<std::string>("7"), .region_scope = "kr"});
    EXPECT_EQ(receipt.previous_scope(), before.scope);
    EXPECT_EQ(receipt.scope().region_scope(), "ASIA");
    EXPECT_EQ(receipt.scope().account_id(), std::optional<std::string>("7"));
    EXPECT_EQ(registry->scope_state().scope, receipt.scope());
    EXPECT_EQ(registry->scope_state().sequence, before.sequence + 1);
    // The account can be cleared again.
    EXPECT_EQ(registry->bind_scope({.account_id = std::optional<std::string>()}).scope().account_id(), std::nullopt);
}

TEST(Registry, Currency) {
    auto registry = make_registry("EU");
    TestOwner matches(registry, "matches");
    const std::string collection = uuid4();
    // Both regions are registered under one identity, because a different identity for the second
    // would be refused.
    for (const char* region : {"EU", "US"}) (void)registry->register_dataset("owned_collection", collection, region);

    // No region is given, so the collection resolves to the active region EU and the vector
    // depends on that binding.
    const DataVersionVector active = registry->vector(std::vector<DatasetRef>{"matches", "owned_collection"});
    EXPECT_EQ(active.revision("owned_collection"), 0);
    EXPECT_EQ(active.scope().region_scope(), "EU");
    // Naming a region gives the vector an explicit scope: it covers owned_collection/US while EU
    // stays the active region of the registry.
    const DataVersionVector explicit_us =
        registry->vector(std::vector<DatasetRef>{"matches", "owned_collection"}, "us");
    EXPECT_EQ(explicit_us.scope().region_mode(), "explicit");
    ASSERT_NE(explicit_us.find(DatasetKey("owned_collection", "US")), nullptr);
    EXPECT_TRUE(registry->is_current(active));
    EXPECT_TRUE(registry->is_current(explicit_us));

    (void)registry->bind_scope({.region_scope = "US"});
    // The active region is now US. The vector read for EU is stale, but the explicit one named its
    // region itself and does not follow the active one.
    EXPECT_FALSE(registry->is_current(active));
    EXPECT_TRUE(registry->is_current(explicit_us));
    (void)registry->bind_scope({.session_epoch = 1});
    // The session epoch still counts for an explicit vector, although the active region does not.
    EXPECT_FALSE(registry->is_current(explicit_us));

    const DataVersionVector now = registry->vector(std::vector<DatasetRef>{"matches"});
    EXPECT_TRUE(registry->is_current(now));
    (void)matches.publish();
    EXPECT_FALSE(registry->is_current(now));

    // Equal stamps and scope of another registry never count.
    auto other = make_registry("US");
    (void)other->bind_scope({.session_epoch = 1});
    // The second registry is brought to the same state step by step: region US, session epoch 1
    // and one publish of matches. Stamps and scope then compare equal, and the registry identity
    // is what is left to tell the two vectors apart.
    TestOwner other_matches(other, "matches");
    (void)other_matches.publish();
    const DataVersionVector foreign = other->vector(std::vector<DatasetRef>{"matches"});
    EXPECT_EQ(foreign.stamps(), registry->vector(std::vector<DatasetRef>{"matches"}).stamps());
    EXPECT_EQ(foreign.scope(), registry->scope_state().scope);
    EXPECT_FALSE(registry->is_current(foreign));

    // Every registered key when no dataset is named.
    EXPECT_EQ(registry->vector().stamps().size(), 3u);
    // ALL is accepted as the region of the scope itself. The next call fails because the bare
    // collection name then has no single region to resolve to.
    EXPECT_EQ(registry->vector({}, "ALL").scope().region_scope(), "ALL");
    expect_error<ValueError>([&] { (void)registry->vector(std::vector<DatasetRef>{"owned_collection"}, "all"); },
                             "Owned collection requires one region");
    // With US active, the bare name resolves to owned_collection/US, the same key as the one
    // written out beside it. A vector refuses such a repeat, whereas publish drops it.
    expect_error<ValueError>(
        [&] { (void)registry->vector(std::vector<DatasetRef>{"owned_collection", DatasetKey("owned_collection", "US")}); },
        "Duplicate dataset dependency");
    expect_error<MissingKeyError>([&] { (void)registry->vector(std::vector<DatasetRef>{"stats"}); },
                                  unknown_dataset_key_text(DatasetKey("stats")));
}

TEST(Registry, FailureLeavesNothingBehind) {
    auto registry = make_registry("EU");
    TestOwner matches(registry, "matches", {}, 2);
    int woken = 0;
    // Watches the two scope fields that the failing publish below tries to change, so a scope
    // change that escaped would be counted as a wake.
    auto watcher = registry->watch([&] { ++woken; }, {"matches"}, {"region_scope", "session_epoch"});
    const ScopeState before = registry->scope_state();

    // The exception from the callback comes out with its own text. The epoch and region passed in
    // the same call must be discarded together with the new stamp.
    expect_error<std::runtime_error>(
        [&] {
            (void)registry->publish(
                {"matches"}, [](const std::vector<DatasetStamp>&) { throw std::runtime_error("disk full"); },
                {.session_epoch = 3, .region_scope = "US"});
        },
        "disk full");
    bool applied = false;
    // The datasets are resolved before the callback runs, so one unknown key stops the whole call
    // and matches does not move either.
    expect_error<MissingKeyError>(
        [&] {
            (void)registry->publish({"matches", "stats"}, [&](const std::vector<DatasetStamp>&) { applied = true; });
        },
        "Unknown dataset key: stats/ALL");
    // A boolean is not accepted as a time bucket. The hints are checked before the callback too,
    // so applied stays false.
    expect_error<TypeError>(
        [&] {
            (void)registry->publish({"matches"}, [&](const std::vector<DatasetStamp>&) { applied = true; }, {},
                                    {.affects_all = false, .time_buckets = {Value(true)}});
        },
        TIME_BUCKETS_IDENTIFIERS);
    EXPECT_FALSE(applied);
    EXPECT_EQ(registry->scope_state(), before);
    EXPECT_EQ(registry->stamp("matches"), 2);
    EXPECT_EQ(matches.value.load(), nullptr);
    // Looks at the events alone, because the region binding in make_registry has left its own
    // scope change in the ledger.
    EXPECT_TRUE(registry->pending().events.empty());
    EXPECT_EQ(woken, 0);
    EXPECT_FALSE(watcher->take());

    const DataVersionVector versions = registry->vector(std::vector<DatasetRef>{"matches"});
    // For a current vector the callback runs and its result comes back paired with true. Once
    // matches is published, the same vector yields false and an empty optional.
    EXPECT_EQ(registry->apply_if_current(versions, [] { return 7; }), std::make_pair(true, std::optional<int>(7)));
    (void)matches.publish();
    int calls = 0;
    const auto stale = registry->apply_if_current(versions, [&] { return ++calls; });
    EXPECT_FALSE(stale.first);
    EXPECT_FALSE(stale.second.has_value());
    // A callback without a result gives a plain truth value, as there is nothing to pair it with.
    EXPECT_FALSE(registry->apply_if_current(versions, [&] { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(Registry, CaptureReadsUnderOneFrame) {
    auto registry = make_registry("EU");
    TestOwner matches(registry, "matches");
    (void)matches.publish(Value("first"));
    // The callback first receives the versions and then returns the readers to run. Versions and
    // values must belong to the same commit, here the first publish with revision 1.
    const auto captured = registry->capture(std::vector<DatasetRef>{"matches"},
                                            [&](const DataVersionVector& versions) {
                                                EXPECT_EQ(versions.revision("matches"), 1);
                                                return std::vector<SourceReader>{
                                                    [&] { return *matches.value.load(); }};
                                            });
    EXPECT_EQ(captured.versions.revision("matches"), 1);
    ASSERT_EQ(captured.values.size(), 1u);
    EXPECT_EQ(captured.values[0]["payload"], Value("first"));

    // A reader's own failure passes through unchanged; an empty one is refused.
    struct ReaderFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    const std::vector<SourceReader> failing{[]() -> Value { throw ReaderFault("reader broke"); }};
    // The fault has a type of its own, so a registry error thrown in its place would fail this
    // check.
    EXPECT_THROW((void)registry->capture(std::vector<DatasetRef>{"matches"}, failing), ReaderFault);
    expect_error<TypeError>(
        [&] { (void)registry->capture(std::vector<DatasetRef>{"matches"}, std::vector<SourceReader>{SourceReader()}); },
        "Expected lock-free source readers");
}

TEST(Registry, PendingLedger) {
    auto registry = make_registry("EU");
    TestOwner matches(registry, "matches", {}, 4);
    const std::int64_t region_sequence = registry->scope_state().sequence;
    (void)matches.publish();
    (void)matches.publish();

    PendingChanges pending = registry->pending();
    // Two publishes of one key merge into a single entry. It runs from the first old stamp 4 to
    // the last new stamp 6 and carries the later sequence.
    ASSERT_EQ(pending.events.size(), 1u);
    EXPECT_EQ(pending.events[0].old_stamp(), 4);
    EXPECT_EQ(pending.events[0].new_stamp(), 6);
    EXPECT_EQ(pending.events[0].sequence(), region_sequence + 2);
    ASSERT_TRUE(pending.scope_change);
    EXPECT_EQ(pending.scope_change->sequence(), region_sequence);
    EXPECT_TRUE(pending.scope_change->events().empty());

    // The entry ends at stamp 6, so acknowledging 5 leaves it pending: a consumer that has seen
    // only part of the change cannot clear the rest. A second acknowledgement, or one for a key
    // with nothing pending, returns false.
    EXPECT_FALSE(registry->acknowledge("matches", 5));
    EXPECT_TRUE(registry->acknowledge("matches", 6));
    EXPECT_FALSE(registry->acknowledge("matches", 6));
    EXPECT_FALSE(registry->acknowledge("stats", 1));
    EXPECT_TRUE(registry->pending().events.empty());

    // Scope changes not yet acknowledged merge into one boundary that keeps the
    // first previous scope.
    (void)registry->bind_scope({.region_scope = "US"});
    const VersionCommitReceipt last = registry->bind_scope({.session_epoch = 5});
    pending = registry->pending();
    ASSERT_TRUE(pending.scope_change);
    EXPECT_EQ(pending.scope_change->sequence(), last.sequence());
    EXPECT_EQ(pending.scope_change->scope(), last.scope());
    // The binding made in make_registry was not acknowledged, so the merged change reaches back
    // before it, to epoch 0 and region UNKNOWN, and not just to EU.
    EXPECT_EQ(pending.scope_change->previous_scope().session_epoch(), 0);
    EXPECT_EQ(pending.scope_change->previous_scope().region_scope(), "UNKNOWN");
    // As with dataset stamps, a sequence older than the merged change does not clear it.
    EXPECT_FALSE(registry->acknowledge_scope(last.sequence() - 1));
    EXPECT_TRUE(registry->acknowledge_scope(last.sequence()));
    EXPECT_FALSE(registry->pending().scope_change);
}

}  // namespace
}  // namespace lorvane::runtime
