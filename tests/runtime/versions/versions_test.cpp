/*
 * Pins the rules for dataset keys, revision stamps, scopes, version vectors, leases, events and
 * commit receipts. Keys and revisions combine into stamps, stamps and a scope into a vector, and a
 * lease must supply sources for the vector's keys. Events and scopes then feed a receipt, which
 * tells whether a commit changed anything. Bad input must fail in the constructor with an exact
 * error type and text.
 */
#include "runtime/versions/versions.h"

#include <gtest/gtest.h>

#include "support/expect_error.h"

#include <limits>

#include "base/error.h"

namespace lorvane::runtime {
namespace {

// With the other fields fixed, two scopes from here can differ in region and session epoch alone,
// which the receipt and identity checks at the end rely on.
OperationScope versions_scope(std::string region = "EU", std::int64_t session_epoch = 1) {
    return OperationScope({.profile_id = "/profiles/a",
                           .session_epoch = session_epoch,
                           .account_id = "7",
                           .session_owner_id = "owner",
                           .universe_uid = "u1",
                           .region_scope = std::move(region)});
}

using ::lorvane::test::expect_error;

TEST(Versions, RecordChecks) {
    // The constructor call is the whole lambda body, so the error has to come from construction
    // and not from a later use of the object.
    expect_error<ValueError>([] { DatasetKey(""); }, DATASET_NAME_REQUIRED);
    expect_error<ValueError>([] { DatasetKey("matches", ""); }, "Dataset partition is required");
    expect_error<ValueError>([] { DatasetStamp(DatasetKey("matches"), -1); }, "Invalid dataset revision");
    expect_error<ValueError>([] { OperationScope({.profile_id = "p", .region_mode = "passive"}); },
                             "Unknown region scope mode");
    expect_error<ValueError>([] { OperationScope({.profile_id = "p", .session_epoch = -1}); },
                             "Epochs must be nonnegative integers");
    expect_error<ValueError>([] { OperationScope({.profile_id = "p", .universe_epoch = -3}); }, EPOCHS_NONNEGATIVE);
    EXPECT_EQ(DatasetKey("matches").partition(), "ALL");
    // 'Z' is 90 and 'a' is 97, so "Z" comes first; an order that ignored case would put "a" before
    // "Z" and fail here.
    EXPECT_LT(DatasetKey("a", "Z"), DatasetKey("a", "a"));  // by character code
    // The dataset name decides before the partition: "a" precedes "b" even though "z" follows "A".
    EXPECT_LT(DatasetKey("a", "z"), DatasetKey("b", "A"));
}

TEST(Versions, VectorResolvesAndSorts) {
    const DataVersionVector a("r", versions_scope("EU"),
                              {DatasetStamp(DatasetKey("owned_collection", "EU"), 3),
                               DatasetStamp(DatasetKey("matches"), 5), DatasetStamp(DatasetKey("account"), 1)});
    // The same three stamps as in a, in another order. Equality therefore needs one normalized
    // order inside the vector, and "account" comes to the front of a although it was passed last.
    const DataVersionVector b("r", versions_scope("EU"),
                              {DatasetStamp(DatasetKey("account"), 1), DatasetStamp(DatasetKey("matches"), 5),
                               DatasetStamp(DatasetKey("owned_collection", "EU"), 3)});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.stamps().front().key().dataset(), "account");
    // Lookups by name alone must find stamps in different partitions: EU for owned_collection,
    // which is also the scope's region, and ALL for matches.
    EXPECT_EQ(a.revision("owned_collection"), 3);
    EXPECT_EQ(a.revision("matches"), 5);
    EXPECT_EQ(a.revision(DatasetKey("matches", "ALL")), 5);
    // An explicit partition gets no fallback: the EU stamp exists, but asking for US throws, and
    // the text joins dataset and partition with a slash.
    expect_error<MissingKeyError>([&] { (void)a.revision("owned_collection", "US"); },
                                  "Unknown dataset key: owned_collection/US");
    expect_error<MissingKeyError>([&] { (void)a.revision("stats"); }, unknown_dataset_key_text(DatasetKey("stats")));
    expect_error<ValueError>(
        [] {
            // Both stamps have the key m in partition ALL but revisions 1 and 2, so duplicates are
            // judged by key; otherwise one dataset would have two revisions.
            DataVersionVector("r", versions_scope(), {DatasetStamp(DatasetKey("m"), 1), DatasetStamp(DatasetKey("m"), 2)});
        },
        "Duplicate dataset dependency");
    // Scope and stamps are equal here, so the first argument alone must make the vectors unequal.
    EXPECT_NE(a, DataVersionVector("other", versions_scope("EU"), a.stamps()));
}

TEST(Versions, LeaseSourcesMatchTheVector) {
    const DataVersionVector v("r", versions_scope("EU"),
                              {DatasetStamp(DatasetKey("matches"), 1), DatasetStamp(DatasetKey("owned_collection", "EU"), 2)});
    const SnapshotLease lease(v, {{DatasetKey("matches"), Value("m")}, {DatasetKey("owned_collection", "EU"), Value(2)}});
    EXPECT_EQ(lease.source("owned_collection"), Value(2));
    EXPECT_EQ(lease.source("matches"), Value("m"));
    EXPECT_THROW((void)lease.source("stats"), MissingKeyError);
    // Sources must match the declared keys in both directions: this lease lacks owned_collection,
    // and the next one covers both keys but adds stats.
    expect_error<ValueError>([&] { SnapshotLease(v, {{DatasetKey("matches"), Value()}}); },
                             "Lease sources must match declared dependencies");
    expect_error<ValueError>(
        [&] {
            SnapshotLease(v, {{DatasetKey("matches"), Value()},
                              {DatasetKey("owned_collection", "EU"), Value()},
                              {DatasetKey("stats"), Value()}});
        },
        LEASE_SOURCES_MISMATCH);
}

TEST(Versions, EventBucketsAndReceipts) {
    // Everything but the buckets is fixed and valid, so an error from this helper is about the
    // buckets.
    auto event = [](std::vector<Value> buckets) {
        return CommittedDomainEvent({.key = DatasetKey("matches"),
                                     .old_stamp = 1,
                                     .new_stamp = 2,
                                     .scope = versions_scope(),
                                     .sequence = 9,
                                     .affects_all = false,
                                     .time_buckets = std::move(buckets)});
    };
    EXPECT_NO_THROW(event({Value(1800), Value("2024-05-01"), Value(0.5)}));
    // A bool is refused although integers, strings and finite doubles pass. Wrong kinds give
    // TypeError, while infinity is an accepted kind with a bad value and gives ValueError.
    expect_error<TypeError>([&] { event({Value(true)}); }, "Time buckets must be immutable identifiers");
    expect_error<TypeError>([&] { event({Value::tuple({1})}); }, TIME_BUCKETS_IDENTIFIERS);
    expect_error<ValueError>([&] { event({Value(std::numeric_limits<double>::infinity())}); },
                             "Time buckets must be finite");

    // No event is passed, so the move from EU to US must be enough to count as a change.
    const VersionCommitReceipt region_only(3, versions_scope("EU"), versions_scope("US"));
    EXPECT_TRUE(region_only.changed());
    const VersionCommitReceipt nothing(3, versions_scope("EU"), versions_scope("EU"));
    EXPECT_FALSE(nothing.changed());
    // The scopes are equal again; the event alone makes the receipt changed. Its empty bucket list
    // is valid input.
    const VersionCommitReceipt with_event(3, versions_scope("EU"), versions_scope("EU"), {event({})});
    EXPECT_TRUE(with_event.changed());
    // Identity ignores the region but not the session epoch, so a region switch keeps it and a new
    // session breaks it.
    EXPECT_TRUE(versions_scope("EU").same_identity(versions_scope("US")));
    EXPECT_FALSE(versions_scope("EU", 1).same_identity(versions_scope("EU", 2)));
}

}  // namespace
}  // namespace lorvane::runtime
