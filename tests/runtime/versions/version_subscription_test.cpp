/*
 * Checks the mailbox that carries commits to a consumer, and the leases that read several datasets
 * at matching versions. A subscription keeps receipts that touch its sources or scope fields,
 * merges them until take drains them, and wakes its consumer when an empty mailbox gets its first
 * one. Some tests go through a registry with watch and publish; others hand their own receipts to
 * offer, to control order, scope and hints. The lease tests register and publish first, then
 * capture through readers keyed by dataset.
 */
#include "runtime/versions/version_subscription.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "base/error.h"
#include "runtime/registry_owner.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::runtime {
namespace {

using test::expect_error;
using test::TestOwner;

OperationScope version_subscription_scope(std::string region = "EU", std::int64_t epoch = 0) {
    return OperationScope({.profile_id = "/profiles/p", .session_epoch = epoch, .region_scope = std::move(region)});
}

// Gives no hints, so the event stands for a change of the whole dataset, unlike the ones from
// hinted.
CommittedDomainEvent event(DatasetKey key, std::int64_t old_stamp, std::int64_t new_stamp, std::int64_t sequence,
                           std::string region = "EU") {
    return CommittedDomainEvent(
        {.key = std::move(key), .old_stamp = old_stamp, .new_stamp = new_stamp, .scope = version_subscription_scope(region), .sequence = sequence});
}

// The stamps are derived from the sequence: sequence 2 moves the stamp from 2 to 3. Events with
// neighbouring sequences therefore join into one unbroken span.
CommittedDomainEvent hinted(std::int64_t sequence, std::vector<std::string> ids, std::vector<Value> buckets = {}) {
    return CommittedDomainEvent({.key = DatasetKey("matches"),
                                 .old_stamp = sequence,
                                 .new_stamp = sequence + 1,
                                 .scope = version_subscription_scope(),
                                 .sequence = sequence,
                                 .affects_all = false,
                                 .changed_ids = std::move(ids),
                                 .time_buckets = std::move(buckets)});
}

// Counts wakes in shared storage. The use count also tells whether a subscription still holds the
// wake function.
struct Counter {
    std::shared_ptr<int> count = std::make_shared<int>(0);
    std::function<void()> wake() const {
        // Copies the pointer and does not capture this, so the function stays valid wherever the
        // Counter itself goes.
        return [count = count] { ++*count; };
    }
    int operator*() const { return *count; }
};

TEST(Subscription, CommitsMergeUntilTaken) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    TestOwner matches(registry, "matches", {}, 4);
    Counter woken;
    auto subscription = registry->watch(woken.wake(), {"matches"});
    const VersionCommitReceipt first = matches.publish();
    const VersionCommitReceipt second = matches.publish();
    // The second publish finds the first still waiting, so it merges with it and does not wake
    // again.
    EXPECT_EQ(*woken, 1);

    const auto drained = subscription->take();
    ASSERT_TRUE(drained);
    ASSERT_EQ(drained->events().size(), 1u);
    EXPECT_EQ(drained->events()[0].old_stamp(), 4);
    EXPECT_EQ(drained->events()[0].new_stamp(), 6);
    EXPECT_EQ(drained->sequence(), second.sequence());
    // The merged receipt starts at the previous scope of the first commit and ends at the sequence
    // of the second, so the consumer sees one step across both.
    EXPECT_EQ(drained->previous_scope(), first.previous_scope());
    EXPECT_FALSE(subscription->take());

    // The next kept commit wakes again.
    (void)matches.publish();
    EXPECT_EQ(*woken, 2);
}

TEST(Subscription, KeepsWhatConcernsIt) {
    // A receipt whose only change is the active region.
    {
        Counter scoped;
        Counter unscoped;
        VersionSubscription by_region(scoped.wake(), {"matches"}, {"region_scope"});
        // The region is not among the fields returned here, so this mailbox must ignore the region
        // change that the other one keeps.
        VersionSubscription by_identity(unscoped.wake(), {"matches"}, private_scope_field_names());
        const VersionCommitReceipt region_only(3, version_subscription_scope("EU"), version_subscription_scope("US"));
        by_region.offer(region_only);
        by_identity.offer(region_only);
        EXPECT_EQ(*scoped, 1);
        EXPECT_EQ(*unscoped, 0);
        EXPECT_FALSE(by_identity.take());
        const auto taken = by_region.take();
        ASSERT_TRUE(taken);
        EXPECT_TRUE(taken->events().empty());
        EXPECT_EQ(taken->scope().region_scope(), "US");
    }
    // owned_collection/US against "@active" and "*", by the receipt's region.
    struct Case {
        std::string partition;
        std::string receipt_region;
        bool kept;
    };
    // @active matches when the receipt's region equals the region of the event, here US, and *
    // matches in both. A named region is compared with the event's key and not with the receipt:
    // us is kept under EU, while EU under EU is dropped.
    const std::vector<Case> cases{
        {"@active", "EU", false}, {"@active", "US", true}, {"*", "EU", true},
        {"*", "US", true},        {"us", "EU", true},      {"EU", "EU", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partition + " in " + c.receipt_region);
        Counter woken;
        VersionSubscription subscription(woken.wake(), {DatasetDependency("owned_collection", c.partition)});
        subscription.offer(VersionCommitReceipt(
            5, version_subscription_scope(c.receipt_region), version_subscription_scope(c.receipt_region),
            {event(DatasetKey("owned_collection", "US"), 1, 2, 5, c.receipt_region)}));
        EXPECT_EQ(*woken, c.kept ? 1 : 0);
        EXPECT_EQ(subscription.take().has_value(), c.kept);
    }
    // An event whose stamp did not move is no change.
    Counter woken;
    VersionSubscription subscription(woken.wake(), {"matches"});
    subscription.offer(VersionCommitReceipt(2, version_subscription_scope(), version_subscription_scope(), {event(DatasetKey("matches"), 3, 3, 2)}));
    EXPECT_EQ(*woken, 0);
}

TEST(Subscription, OutOfOrderOffersDrainAsOne) {
    Counter woken;
    VersionSubscription subscription(woken.wake(), {"matches", "stats"}, {"session_epoch"});
    // Sequence 7 is offered before 6, as can happen when commits are delivered from several
    // threads.
    subscription.offer(VersionCommitReceipt(7, version_subscription_scope("EU", 2), version_subscription_scope("EU", 3),
                                            {event(DatasetKey("stats"), 1, 2, 7), event(DatasetKey("matches"), 5, 6, 7)}));
    subscription.offer(VersionCommitReceipt(6, version_subscription_scope("EU", 1), version_subscription_scope("EU", 2), {event(DatasetKey("matches"), 4, 5, 6)}));
    EXPECT_EQ(*woken, 1);
    const auto drained = subscription.take();
    ASSERT_TRUE(drained);
    EXPECT_EQ(drained->sequence(), 7);
    // The span is ordered by sequence and not by arrival: the previous scope comes from receipt 6
    // with epoch 1, the current scope from receipt 7 with epoch 3.
    EXPECT_EQ(drained->previous_scope(), version_subscription_scope("EU", 1));
    EXPECT_EQ(drained->scope(), version_subscription_scope("EU", 3));
    ASSERT_EQ(drained->events().size(), 2u);
    // Sorted by sequence, then key; the merged event spans both stamps.
    EXPECT_EQ(drained->events()[0].key(), DatasetKey("matches"));
    EXPECT_EQ(drained->events()[0].old_stamp(), 4);
    EXPECT_EQ(drained->events()[0].new_stamp(), 6);
    // The merged event takes the later sequence, 7. That ties with stats, so the key decides which
    // comes first.
    EXPECT_EQ(drained->events()[0].sequence(), 7);
    EXPECT_EQ(drained->events()[1].key(), DatasetKey("stats"));
}

TEST(Subscription, HintsUniteAndStayBounded) {
    Counter woken;
    VersionSubscription subscription(woken.wake(), {"matches"});
    // Both scopes are the same, so only the event can fill the mailbox.
    const auto offer = [&](const CommittedDomainEvent& e) {
        subscription.offer(VersionCommitReceipt(e.sequence(), version_subscription_scope(), version_subscription_scope(), {e}));
    };
    offer(hinted(2, {"b", "a"}, {Value(1800)}));
    // Offered second although its sequence is lower. The ids keep the order of arrival, b, a and
    // then c, and the bucket 1800 is kept once. The stamps go by value: 2 to 3 and 1 to 2 give 1
    // to 3.
    offer(hinted(1, {"a", "c"}, {Value(1800), Value("d")}));
    auto drained = subscription.take();
    ASSERT_TRUE(drained);
    // Refers into the drained receipt, so it must be read before drained is assigned again below.
    const CommittedDomainEvent& merged = drained->events().at(0);
    EXPECT_FALSE(merged.affects_all());
    EXPECT_EQ(merged.changed_ids(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(merged.time_buckets(), (std::vector<Value>{Value(1800), Value("d")}));
    EXPECT_EQ(merged.old_stamp(), 1);
    EXPECT_EQ(merged.new_stamp(), 3);

    // More than 512 hints in all widen the event to the whole dataset.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("id" + std::to_string(i));
    offer(hinted(3, many));
    // The 200 ids are already present and the 13 buckets are equal, so 301 hints remain. Counted
    // with repeats there would be 513, which is over the limit.
    offer(hinted(4, std::vector<std::string>(many.begin(), many.begin() + 200), std::vector<Value>(13, Value(7))));
    drained = subscription.take();
    ASSERT_TRUE(drained);
    EXPECT_FALSE(drained->events().at(0).affects_all());  // 300 ids and 1 bucket
    offer(hinted(5, many));
    many.clear();
    // Ids 300 to 512 are 213 new ones. With the 300 already waiting that makes 513, one more than
    // the limit.
    for (int i = 300; i < 513; ++i) many.push_back("id" + std::to_string(i));
    offer(hinted(6, many));
    drained = subscription.take();
    ASSERT_TRUE(drained);
    EXPECT_TRUE(drained->events().at(0).affects_all());
    // Once the event covers the whole dataset, the ids are dropped, so a consumer must look at
    // affects_all before it relies on them.
    EXPECT_TRUE(drained->events().at(0).changed_ids().empty());

    // A whole-dataset event empties the hints of what it merges with.
    offer(hinted(7, {"x"}));
    offer(event(DatasetKey("matches"), 8, 9, 8));
    drained = subscription.take();
    ASSERT_TRUE(drained);
    EXPECT_TRUE(drained->events().at(0).affects_all());
    EXPECT_TRUE(drained->events().at(0).changed_ids().empty());
}

TEST(Subscription, CloseReleaseAndFailingWake) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    TestOwner matches(registry, "matches");

    Counter closed_wakes;
    auto closed = registry->watch(closed_wakes.wake(), {"matches"});
    // Closed while still registered, so the publish below must pass it by: no wake, and nothing to
    // take.
    closed->close();
    Counter released_wakes;
    auto released = registry->watch(released_wakes.wake(), {"matches"});
    // Drops the last shared owner. The subscription goes away and with it the copy of the counter
    // inside the wake function, which brings the use count checked at the end back to 1.
    released.reset();
    // This wake fails after the stamp has moved. The publisher must still get its receipt, and the
    // error goes to the diagnostics.
    auto failing = registry->watch([] { throw std::runtime_error("queue is gone"); }, {"matches"});

    // Capturing surrounds the publish alone, so the text examined below comes from that commit.
    testing::internal::CaptureStderr();
    const VersionCommitReceipt receipt = matches.publish();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(registry->stamp("matches"), 1);
    EXPECT_EQ(receipt.events().size(), 1u);
    EXPECT_NE(diagnostics.find("Domain notification failed after commit"), std::string::npos);
    EXPECT_NE(diagnostics.find(NOTIFICATION_FAILED), std::string::npos);
    EXPECT_NE(diagnostics.find("queue is gone"), std::string::npos);
    // The receipt was stored although the wake threw, so a consumer that looks on its own still
    // finds the change.
    EXPECT_TRUE(failing->take());

    EXPECT_TRUE(closed->closed());
    EXPECT_EQ(*closed_wakes, 0);
    EXPECT_FALSE(closed->take());
    EXPECT_EQ(*released_wakes, 0);
    // The registry held the released subscription only weakly.
    EXPECT_EQ(released_wakes.count.use_count(), 1);
}

TEST(Subscription, ConstructionErrors) {
    expect_error<ValueError>([] { VersionSubscription([] {}, {"matches"}, {"region"}); }, "Unknown subscribed scope field");
    expect_error<ValueError>([] { VersionSubscription([] {}, {"matches"}, {""}); }, UNKNOWN_SUBSCRIBED_SCOPE_FIELD);
    // Calling an empty std::function throws std::bad_function_call, so it is refused here and not
    // left to turn up at a commit.
    expect_error<TypeError>([] { VersionSubscription(std::function<void()>(), {"matches"}); },
                            "Expected a thread notification");
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    expect_error<TypeError>([&] { (void)registry->watch({}, {"matches"}); }, EXPECTED_THREAD_NOTIFICATION);
    // Repeated sources and scope fields are kept once, and the region eu inside the key is
    // normalised to EU.
    const VersionSubscription subscription([] {}, {"matches", "matches", DatasetKey("owned_collection", "eu")},
                                           {"region_scope", "region_scope"});
    EXPECT_EQ(subscription.sources(),
              (std::vector<DatasetDependency>{"matches", DatasetDependency("owned_collection", "EU")}));
    EXPECT_EQ(subscription.scope_fields(), (std::vector<std::string>{"region_scope"}));
}

TEST(Lease, ExplicitRegionAndReaders) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    (void)registry->bind_scope({.region_scope = "EU"});
    TestOwner matches(registry, "matches");
    TestOwner eu(registry, "owned_collection", "EU");
    TestOwner us(registry, "owned_collection", "US");
    (void)matches.publish(Value("history"));
    (void)eu.publish(Value("eu cards"));
    (void)us.publish(Value("us cards"));

    // Readers are found by the resolved key, so each region of the collection needs an entry of
    // its own.
    const SnapshotLeaseProvider provider(registry, {{"matches", lease_reader(matches.value)},
                                                    {DatasetKey("owned_collection", "EU"), lease_reader(eu.value)},
                                                    {DatasetKey("owned_collection", "US"), lease_reader(us.value)}});
    // The region argument turns the bare name into owned_collection/US although EU is active. The
    // repeated matches is read once, which leaves two sources.
    const SnapshotLease lease = provider.capture({"owned_collection", "matches", "matches"}, "US");
    EXPECT_EQ(lease.versions().scope().region_mode(), "explicit");
    EXPECT_EQ(lease.sources().size(), 2u);
    EXPECT_EQ(lease.source("owned_collection")["payload"], Value("us cards"));
    // The complete key finds the same source as the bare name, and the revision stored in the
    // value must equal the one in the lease's version vector.
    EXPECT_EQ(lease.source(DatasetKey("owned_collection", "US"))["revision"],
              Value(lease.versions().revision(DatasetKey("owned_collection", "US"))));
    EXPECT_EQ(lease.source("matches")["payload"], Value("history"));
    // Without a region argument the name follows the active region EU.
    EXPECT_EQ(provider.capture({"owned_collection"}).source("owned_collection")["payload"], Value("eu cards"));

    // A name reader serves only the partition "ALL".
    const SnapshotLeaseProvider by_name(registry, {{"owned_collection", lease_reader(eu.value)}});
    // The registry knows owned_collection/EU, but this provider holds a reader only for the ALL
    // partition, so the capture fails and does not return the value of another key.
    expect_error<MissingKeyError>([&] { (void)by_name.capture({"owned_collection"}); },
                                  "Unknown dataset key: owned_collection/EU");
    expect_error<MissingKeyError>([&] { (void)provider.capture({"stats"}); }, "Unknown dataset key: stats/ALL");

    // Any published type reads as an opaque object, the very instance installed.
    struct Snapshot {
        int rows;
    };
    // The value lives outside the owner: rank registers the key, and the reader takes its snapshot
    // from here.
    PublishedValue<Snapshot> snapshot(std::make_shared<const Snapshot>(Snapshot{3}));
    TestOwner rank(registry, "rank");
    const SnapshotLeaseProvider typed(registry, {{"rank", lease_reader(snapshot)}});
    // Compares pointers and not contents, so an equal copy of the snapshot would fail.
    EXPECT_EQ(typed.capture({"rank"}).source("rank").object_as<Snapshot>(), snapshot.load());

    expect_error<TypeError>([&] { SnapshotLeaseProvider(registry, {{"matches", SourceReader()}}); },
                            "Expected lock-free source readers");
    expect_error<TypeError>([&] { SnapshotLeaseProvider(nullptr, {}); }, "Expected one version authority");
}

}  // namespace
}  // namespace lorvane::runtime
