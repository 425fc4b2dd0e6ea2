/*
 * Checks a store that holds one owned-collection snapshot per region and publishes its changes to
 * a dataset registry. Binding selects the region that later commits write to and raises the epoch
 * when the region changes. A commit can carry a token from begin_read and is dropped with a null
 * result if that token is outdated or the payload names a different known region. An accepted new
 * payload gets the next revision, which also becomes the registry stamp of its region. The tests
 * watch both sides, the store's snapshots and the registry's sequence, stamps and scope, to show
 * that they move together or not at all.
 */
#include "cards/collection/collection_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"

namespace lorvane::cards {
namespace {

using runtime::DatasetKey;
using runtime::DatasetVersionRegistry;

constexpr const char* PROFILE = "/profiles/account-1";

// An owned-collection payload as the collection reader writes it.
Value payload(const Value& region, std::int64_t count = 1, std::int64_t dust = 100) {
    std::vector<Value::Entry> entries{
        {"version", 2},
        {"captured_at", "2026-04-23T08:43:35Z"},
        {"source", "reader"},
        {"dust", dust},
        {"gold", Value()},
        {"cards", Value::list({Value::map(
                      {{"dbf_id", 1004}, {"count", count}, {"premium_type", 0}, {"trial_count", 0}, {"id", "CS2_029"}})})},
        {"checked_at", 1776933815},
    };
    // A null region leaves the key out altogether instead of writing a null, which gives the tests
    // a payload that names no region. Otherwise the key goes in second, right after the version.
    if (!region.is_null()) entries.insert(entries.begin() + 1, {"region", region});
    return Value::map(std::move(entries));
}

// A store bound to the given region and the registry it publishes to, kept side by side so that a
// test can compare what the store returns with what the registry recorded.
struct Fixture {
    explicit Fixture(std::string_view region = "UNKNOWN")
        : registry(std::make_shared<DatasetVersionRegistry>(PROFILE)), store(PROFILE, region, registry) {}

    // Counts publishes across the whole registry, region changes included. An unchanged value
    // therefore shows that a call published nothing.
    [[nodiscard]] std::int64_t sequence() const { return registry->scope_state().sequence; }
    // The stamp of one region's partition only, 0 until that region receives its first commit.
    [[nodiscard]] std::int64_t stamp(const char* region) const {
        return registry->stamp(std::string(OWNED_COLLECTION_DATASET), std::string(region));
    }
    [[nodiscard]] std::string registry_region() const { return registry->scope_state().scope.region_scope(); }

    // Must stay declared above the store: members initialise in declaration order, and the store's
    // constructor is given this pointer.
    std::shared_ptr<DatasetVersionRegistry> registry;
    CollectionStateStore store;
};

TEST(CollectionStateStore, NewStore) {
    Fixture f;
    const CollectionSnapshotPtr current = f.store.snapshot();
    EXPECT_EQ(current->scope, (CollectionScope{PROFILE, "UNKNOWN"}));
    EXPECT_EQ(current->revision, 0);
    EXPECT_EQ(current->epoch, 1);
    EXPECT_EQ(current->payload, Value::map({}));
    // The lookup ignores case and returns the very same snapshot object, since pointers are
    // compared here and not contents.
    EXPECT_EQ(f.store.snapshot("unknown"), current);

    // A region that is not bound can be read too. Before its first commit it yields an empty
    // payload at revision 0 under its own scope.
    const CollectionSnapshotPtr eu = f.store.snapshot("EU");
    EXPECT_EQ(eu->scope, (CollectionScope{PROFILE, "EU"}));
    EXPECT_EQ(eu->revision, 0);
    EXPECT_EQ(eu->epoch, 1);
    EXPECT_EQ(eu->payload, Value::map({}));

    // Five partitions in region order, all at 0, one owner: a second store fails.
    ASSERT_EQ(f.store.keys().size(), 5U);
    EXPECT_EQ(f.store.keys().front(), DatasetKey("owned_collection", "EU"));
    EXPECT_EQ(f.store.keys().back(), DatasetKey("owned_collection", "UNKNOWN"));
    for (const char* region : {"EU", "US", "ASIA", "CN", "UNKNOWN"}) EXPECT_EQ(f.stamp(region), 0);
    // Ownership of the dataset is exclusive per registry, so the second store throws even though
    // it asks for a different region.
    test::expect_error<ValueError>([&] { CollectionStateStore second(PROFILE, "EU", f.registry); },
                                   "Dataset already has an owner: owned_collection");

    // Without a registry the store makes its own for the profile.
    const CollectionStateStore own("/profiles/other", "us");
    ASSERT_NE(own.versions(), nullptr);
    EXPECT_EQ(own.versions()->scope_state().scope.profile_id(), "/profiles/other");
    // The region given in lower case reaches the registry in its normalised form.
    EXPECT_EQ(own.versions()->scope_state().scope.region_scope(), "US");
}

TEST(CollectionStateStore, RegionsNormalizeOnBind) {
    const std::pair<const char*, const char*> cases[] = {
        {"europe", "EU"}, {"2", "EU"}, {"REGION_EU", "EU"}, {"mars", "UNKNOWN"}, {"us", "US"},
    };
    // Each case starts from US, so four of them really switch the region and "us" covers binding
    // the one already bound. A name that is not recognised becomes UNKNOWN instead of raising an
    // error.
    for (const auto& [given, bound] : cases) {
        Fixture f("US");
        const CollectionSnapshotPtr snapshot = f.store.bind(given);
        EXPECT_EQ(snapshot->scope.region, bound) << given;
        EXPECT_EQ(f.store.snapshot()->scope.region, bound) << given;
        EXPECT_EQ(f.registry_region(), bound) << given;
    }
}

TEST(CollectionStateStore, BindAndReadTokens) {
    Fixture f("EU");
    const CollectionReadScope first = f.store.begin_read();
    // The token holds the scope, the epoch and the number of the read, here the first read in the
    // first epoch.
    EXPECT_EQ(first, (CollectionReadScope{{PROFILE, "EU"}, 1, 1}));

    // Binding the bound region changes nothing: same snapshot, no publish.
    const std::int64_t before = f.sequence();
    const CollectionSnapshotPtr current = f.store.snapshot();
    EXPECT_EQ(f.store.bind("europe"), current);
    EXPECT_EQ(f.sequence(), before);
    EXPECT_TRUE(f.store.is_current(first));

    // Only the newest read is current.
    const CollectionReadScope second = f.store.begin_read();
    EXPECT_FALSE(f.store.is_current(first));
    EXPECT_TRUE(f.store.is_current(second));

    // Commits keep the token current; a commit with it goes through.
    ASSERT_NE(f.store.commit(payload("EU"), second), nullptr);
    EXPECT_TRUE(f.store.is_current(second));
    // An outdated token makes the commit return null and leave the stored payload alone, which the
    // next check confirms.
    EXPECT_EQ(f.store.commit(payload("EU", 2), first), nullptr);
    EXPECT_EQ(f.store.snapshot()->payload, payload("EU"));

    // Another region raises the epoch and outdates every token.
    const CollectionSnapshotPtr us = f.store.bind("US");
    EXPECT_EQ(us->epoch, 2);
    // One step for the accepted commit and one for the change of region; the refused commit added
    // none.
    EXPECT_EQ(f.sequence(), before + 2);
    EXPECT_FALSE(f.store.is_current(second));
    // The payload names the region now bound, so only the outdated token can be the reason for the
    // refusal.
    EXPECT_EQ(f.store.commit(payload("US"), second), nullptr);
    // The read number carries on across regions: two reads came before the change, so this is the
    // third, in epoch 2.
    EXPECT_EQ(f.store.begin_read(), (CollectionReadScope{{PROFILE, "US"}, 2, 3}));
}

TEST(CollectionStateStore, SamePayloadPublishesOnce) {
    Fixture f;
    const CollectionSnapshotPtr first = f.store.commit(payload(Value()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(f.stamp("UNKNOWN"), 1);
    const std::int64_t sequence = f.sequence();

    // An equal tree built anew is the same payload.
    EXPECT_EQ(f.store.commit(payload(Value())), first);
    EXPECT_EQ(f.stamp("UNKNOWN"), 1);
    EXPECT_EQ(f.sequence(), sequence);
}

TEST(CollectionStateStore, PayloadRegions) {
    struct Case {
        const char* bound;
        Value region;  // of the payload; null leaves it out
        bool accepted;
    };
    // Only two known regions that differ are refused. UNKNOWN on either side, or no region at all,
    // is accepted, and names are normalised first, so "americas" matches US.
    const Case cases[] = {
        {"US", "EU", false}, {"US", "UNKNOWN", true}, {"US", Value(), true}, {"US", "americas", true},
        {"UNKNOWN", "EU", true}, {"EU", "EU", true},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.bound) + " <- " + text_form(c.region);
        Fixture f(c.bound);
        const std::int64_t sequence = f.sequence();
        const CollectionSnapshotPtr committed = f.store.commit(payload(c.region));
        // A refusal is a null result, not an exception, and must leave no trace in the sequence,
        // the stamp or the stored payload.
        if (!c.accepted) {
            EXPECT_EQ(committed, nullptr) << label;
            EXPECT_EQ(f.sequence(), sequence) << label;
            EXPECT_EQ(f.stamp(c.bound), 0) << label;
            EXPECT_EQ(f.store.snapshot()->payload, Value::map({})) << label;
            continue;
        }
        ASSERT_NE(committed, nullptr) << label;
        // Kept under the bound region: the scope never follows the payload.
        EXPECT_EQ(committed->scope.region, c.bound) << label;
        EXPECT_EQ(f.stamp(c.bound), 1) << label;
        EXPECT_EQ(f.registry_region(), c.bound) << label;
        EXPECT_EQ(f.store.snapshot(c.bound), committed) << label;
        if (std::string_view(c.bound) == "UNKNOWN") {
            // The payload that names EU was stored under UNKNOWN, so the EU partition must still
            // be untouched.
            EXPECT_EQ(f.store.snapshot("EU")->revision, 0) << label;
        }
    }
}

TEST(CollectionStateStore, RegionsKeepTheirLastPayload) {
    Fixture f("EU");
    const CollectionSnapshotPtr eu = f.store.commit(payload("EU"));
    ASSERT_NE(eu, nullptr);
    EXPECT_EQ(eu->revision, 1);

    EXPECT_EQ(f.store.bind("US")->revision, 0);
    EXPECT_EQ(f.store.snapshot("EU"), eu);
    const CollectionSnapshotPtr us = f.store.commit(payload("US", 2));
    ASSERT_NE(us, nullptr);
    // Revisions come from one counter shared by the regions. EU took 1, so the first US commit
    // gets 2 and the US stamp goes from 0 straight to 2.
    EXPECT_EQ(us->revision, 2);
    EXPECT_EQ(f.stamp("US"), 2);
    EXPECT_EQ(f.stamp("EU"), 1);

    // Going back to EU restores its payload and revision, but not its epoch. Each change of region
    // adds one, EU to US giving 2 and US to EU giving 3, so a token from the first stay in EU
    // cannot become current again.
    const CollectionSnapshotPtr back = f.store.bind("EU");
    EXPECT_EQ(back->revision, 1);
    EXPECT_EQ(back->payload, payload("EU"));
    EXPECT_EQ(back->epoch, 3);
    EXPECT_GT(back->epoch, eu->epoch);
    EXPECT_EQ(f.store.snapshot("US"), us);
}

TEST(CollectionStateStore, RefusesPayloadsThatAreNoMap) {
    Fixture f("EU");
    ASSERT_NE(f.store.commit(payload("EU")), nullptr);
    const CollectionSnapshotPtr before = f.store.snapshot();
    const std::int64_t sequence = f.sequence();
    // A list around a valid payload, a null, a text and a number. These throw, unlike an outdated
    // token or a foreign region, and the state before them must survive.
    for (const Value& bad : {Value::list({payload("EU")}), Value(), Value("{}"), Value(3)}) {
        test::expect_error<TypeError>([&] { (void)f.store.commit(bad); }, "Expected an owned collection payload");
    }
    EXPECT_EQ(f.store.snapshot(), before);
    EXPECT_EQ(f.sequence(), sequence);
}

TEST(CollectionStateStore, SubscriptionSeesBindsAndCommits) {
    Fixture f;
    std::atomic<int> wakes{0};
    // The "*" dependency covers the partitions of all regions, and "region_scope" also wakes the
    // watcher when the bound region changes.
    const auto subscription = f.registry->watch([&] { ++wakes; }, {runtime::DatasetDependency("owned_collection", "*")},
                                                {"region_scope"});

    (void)f.store.bind("EU");
    EXPECT_EQ(wakes.load(), 1);
    const auto bound = subscription->take();
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->previous_scope().region_scope(), "UNKNOWN");
    EXPECT_EQ(bound->scope().region_scope(), "EU");
    // Binding alone reports the old and new scope but no dataset event, as no partition received a
    // payload.
    EXPECT_TRUE(bound->events().empty());

    // Two commits before the next take are merged into one event for the partition, running from
    // the oldest stamp to the newest, 0 to 2.
    ASSERT_NE(f.store.commit(payload("EU")), nullptr);
    ASSERT_NE(f.store.commit(payload("EU", 2)), nullptr);
    const auto committed = subscription->take();
    ASSERT_TRUE(committed.has_value());
    ASSERT_EQ(committed->events().size(), 1U);
    EXPECT_EQ(committed->events()[0].key(), DatasetKey("owned_collection", "EU"));
    EXPECT_EQ(committed->events()[0].old_stamp(), 0);
    EXPECT_EQ(committed->events()[0].new_stamp(), 2);
    // The previous take emptied the subscription, so nothing is pending.
    EXPECT_FALSE(subscription->take().has_value());
}

// Leases captured on other threads while commits run: every captured stamp
// comes with the snapshot that received it.
TEST(CollectionStateStore, LeasesPairStampsWithSnapshots) {
    Fixture f("EU");
    constexpr std::int64_t COMMITS = 2000;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> failures{0};
    std::atomic<std::int64_t> leases{0};

    // Captures the stamp and the snapshot of one region together, over and over until the commits
    // are done, and counts each lease whose two halves disagree.
    const auto capture = [&](const char* region) {
        const std::vector<runtime::DatasetRef> keys{DatasetKey("owned_collection", region)};
        const std::vector<runtime::SourceReader> readers{f.store.reader(region)};
        // Bounded: the commits end long before this many captures.
        for (int round = 0; round < 1000000 && !done.load(); ++round) {
            const runtime::CapturedSources lease = f.registry->capture(keys, readers);
            const auto snapshot = lease.values.at(0).object_as<OwnedCollectionSnapshot>();
            const std::int64_t stamp = lease.versions.stamps().at(0).revision();
            // Stamp 0 belongs to the empty payload from before the first commit. Any later stamp n
            // must come with revision n and the payload numbered n, so stamp 7 beside the payload
            // of commit 6 or 8 is a failure. The null test comes first because the rest
            // dereferences the snapshot.
            const bool paired = snapshot != nullptr && snapshot->revision == stamp &&
                                (stamp == 0 ? snapshot->payload == Value::map({})
                                            : snapshot->payload["number"] == Value(stamp));
            if (!paired) ++failures;
            ++leases;
        }
    };
    std::thread first(capture, "EU");
    // The second thread names the same region by another spelling, so normalised keys and readers
    // are exercised under load too.
    std::thread second(capture, "europe");
    // The commits start once a lease is taken, so they overlap the captures
    // however late the threads are scheduled.
    while (leases.load() == 0) std::this_thread::yield();
    for (std::int64_t n = 1; n <= COMMITS; ++n) {
        const CollectionSnapshotPtr committed = f.store.commit(Value::map({{"region", "EU"}, {"number", n}}));
        // This thread is the only writer and each payload is new, so commit n must get revision n.
        if (committed == nullptr || committed->revision != n) ++failures;
    }
    // Has to be set before the joins, since it is what ends the capture loops early.
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(leases.load(), 0);
    EXPECT_EQ(f.store.snapshot()->revision, COMMITS);
}

}  // namespace
}  // namespace lorvane::cards
