/*
 * Exercises an in-memory match history that takes changes through apply and publishes snapshots,
 * with one revision for matches and one for exclusions kept in a registry. The first tests apply
 * small hand-written changes, keep the snapshot from before, and compare lists, revision stamps
 * and object addresses with the one after. The later tests draw records and changes from seeded
 * generators and check the result against a second way of getting it: a fresh layout, a merge into
 * a non-empty index, or a plain sort. Records are mostly compared by identity, so an equal copy in
 * the wrong place counts as a failure. One test runs reader threads beside the writer to see that
 * a captured snapshot and its revisions belong together.
 */
#include "store/history/match_memory_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/error.h"
#include "base/text.h"
#include "runtime/versions/dataset_registry.h"
#include "store/history/history_test_records.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

using testing::history_record;
using testing::ids_of;
using testing::TestRecord;
using test::expect_error;

// Gives the ids in the order the bucket holds them, without sorting, so callers can check that
// order too. A missing key gives an empty list, just as an empty bucket would; a test that must
// tell the two apart has to ask the map itself.
std::vector<std::string> bucket_ids(const MatchIndexStore::Buckets& buckets, const Value& key) {
    std::vector<std::string> out;
    const auto it = buckets.find(key);
    if (it == buckets.end()) return out;
    for (const Value& id : *it->second) out.push_back(id.as_string());
    return out;
}

// The registry is made outside the store and shared with it, so a test can read the revision
// stamps without going through the store under test. Each fixture makes its own registry, which
// lets every test claim the datasets anew and start from stamp 0.
struct StoreFixture {
    std::shared_ptr<runtime::DatasetVersionRegistry> registry = std::make_shared<runtime::DatasetVersionRegistry>();
    // Reads the registry at each call, so the same expression gives the new number once a change
    // has been published.
    std::int64_t matches() const { return registry->stamp("matches"); }
    std::int64_t exclusions() const { return registry->stamp("exclusions"); }
};

TEST(MatchMemoryStore, FirstSnapshotHoldsRecordsInOrderWithRevisionZero) {
    StoreFixture f;
    // The input order b, a, c differs from the date order c, b, a. Record a is deleted and c is
    // excluded, so the three lists asserted below must each have a different content.
    MatchMemoryStore store({history_record({.id = "b", .played_at = "2026-03-08"}),
                            history_record({.id = "a", .played_at = "2026-03-09", .deleted = true}),
                            history_record({.id = "c", .played_at = "2026-03-01"})},
                           {"c"}, f.registry);
    const auto snapshot = store.snapshot();
    EXPECT_EQ(snapshot->revision, 0);
    EXPECT_EQ(snapshot->exclusion_revision, 0);
    // The lists narrow step by step: all_records keeps the deleted a, records drops it, and
    // personal also drops the excluded c, which leaves b alone.
    EXPECT_EQ(ids_of(snapshot->all_records), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(ids_of(snapshot->records), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(ids_of(snapshot->personal), (std::vector<std::string>{"b"}));
    EXPECT_EQ(snapshot->indexes->source_revision(), 0);
    EXPECT_EQ(f.matches(), 0);
    EXPECT_EQ(store.versions(), f.registry);
}

TEST(MatchMemoryStore, EqualRecordPublishesNothingAndKeepsTheSnapshot) {
    StoreFixture f;
    const Value record = history_record({.id = "a"});
    MatchMemoryStore store({record}, {}, f.registry);
    // Holding this snapshot keeps the object alive, so an equal address later means the same
    // snapshot and not a new one placed where the old one was.
    const auto before = store.snapshot();
    // An equal record built anew, not the same object.
    EXPECT_FALSE(store.apply({.records = {history_record({.id = "a"})}}));
    EXPECT_EQ(store.snapshot().get(), before.get());
    EXPECT_EQ(f.matches(), 0);
    EXPECT_EQ(f.exclusions(), 0);
    // The store still holds the object it was first given; the equal record from the change has
    // not replaced it.
    EXPECT_TRUE(store.get_record("a")->same(record));
}

TEST(MatchMemoryStore, ExclusionChangePublishesExclusionsOnly) {
    StoreFixture f;
    MatchMemoryStore store({history_record({.id = "a"}), history_record({.id = "b"})}, {}, f.registry);
    const auto before = store.snapshot();
    // The flag beside the id is its wanted state: true puts the id among the excluded ones.
    // Setting a state the id already has is no change, as the second call shows.
    EXPECT_TRUE(store.apply({.exclusions = std::map<std::string, bool>{{"a", true}}}));
    const auto after = store.snapshot();
    EXPECT_EQ(f.matches(), 0);
    EXPECT_EQ(f.exclusions(), 1);
    EXPECT_EQ(after->revision, 0);
    EXPECT_EQ(after->exclusion_revision, 1);
    // Exclusions are not part of the index, so this commit carries the same index object over.
    // That is also why its source revision stays in step with the matches revision, which has not
    // moved.
    EXPECT_EQ(after->indexes.get(), before->indexes.get());
    EXPECT_EQ(ids_of(after->personal), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ids_of(after->records), (std::vector<std::string>{"a", "b"}));
    // Setting it again changes nothing.
    EXPECT_FALSE(store.apply({.exclusions = std::map<std::string, bool>{{"a", true}}}));
    EXPECT_EQ(f.exclusions(), 1);
}

TEST(MatchMemoryStore, ClearOfEmptyHistoryWithExclusionsPublishesExclusionsOnly) {
    StoreFixture f;
    // An exclusion may name an id that has no record. The clear therefore finds no records to
    // drop, and matches stays at 0, but it empties the excluded set, and that moves exclusions to
    // 1.
    MatchMemoryStore store({}, {"gone"}, f.registry);
    EXPECT_TRUE(store.apply({.clear = true}));
    EXPECT_EQ(f.matches(), 0);
    EXPECT_EQ(f.exclusions(), 1);
    EXPECT_TRUE(store.snapshot()->excluded_ids->empty());
    // A clear of an empty history without exclusions publishes nothing.
    EXPECT_FALSE(store.apply({.clear = true}));
}

TEST(MatchMemoryStore, ClearOfHeldHistoryPublishesBothAndLeavesEmptySnapshot) {
    StoreFixture f;
    // Record a is both held and excluded, so a single clear changes both datasets, and each stamp
    // goes up by exactly one.
    MatchMemoryStore store({history_record({.id = "a"})}, {"a"}, f.registry);
    EXPECT_TRUE(store.apply({.clear = true}));
    EXPECT_EQ(f.matches(), 1);
    EXPECT_EQ(f.exclusions(), 1);
    const auto snapshot = store.snapshot();
    EXPECT_TRUE(snapshot->all_records.empty());
    EXPECT_EQ(snapshot->indexes->size(), 0U);
    // The empty index left by a clear carries the new revision 1. It is not the index of a store
    // that never held anything, which would say 0.
    EXPECT_EQ(snapshot->indexes->source_revision(), 1);
    EXPECT_FALSE(store.get_record("a"));
}

TEST(MatchMemoryStore, RemovingAnIdThatIsNotHeld) {
    StoreFixture f;
    // The id ghost is excluded but not held, while nobody is neither. Removing an id also takes it
    // out of the exclusions, so only the removal of ghost has something to publish.
    MatchMemoryStore store({history_record({.id = "a"})}, {"ghost"}, f.registry);
    const auto before = store.snapshot();
    EXPECT_FALSE(store.apply({.removed = {"nobody"}}));
    EXPECT_EQ(store.snapshot().get(), before.get());
    // An excluded id that is not held only changes the exclusions.
    EXPECT_TRUE(store.apply({.removed = {"ghost"}}));
    EXPECT_EQ(f.matches(), 0);
    EXPECT_EQ(f.exclusions(), 1);
    // No record was touched, so the index is carried over as the same object even though a new
    // snapshot was published.
    EXPECT_EQ(store.snapshot()->indexes.get(), before->indexes.get());
}

TEST(MatchMemoryStore, RecordAndItsRemovalInOneChangeEndWithTheRecordHeld) {
    StoreFixture f;
    MatchMemoryStore store({history_record({.id = "a", .wins = 0})}, {}, f.registry);
    // The outcome is that of removing first and storing the records afterwards: a ends with wins
    // 3. In the other order the id would be gone, so a caller can replace a record in one change,
    // but cannot add and drop it in one.
    EXPECT_TRUE(store.apply({.records = {history_record({.id = "a", .wins = 3})}, .removed = {"a"}}));
    EXPECT_EQ((*store.get_record("a"))["wins"].as_int(), 3);
    EXPECT_EQ(ids_of(store.snapshot()->all_records), (std::vector<std::string>{"a"}));
    // One entry, not two: the index entry of the old record went away when the new one came in.
    EXPECT_EQ(store.snapshot()->indexes->size(), 1U);
    // A new record and its removal in one change.
    EXPECT_TRUE(store.apply({.records = {history_record({.id = "n"})}, .removed = {"n"}}));
    EXPECT_TRUE(store.get_record("n"));
}

TEST(MatchMemoryStore, SamePlayedAtOrdersByUtcEmptyFirstThenId) {
    MatchMemoryStore store({
        history_record({.id = "z", .played_at_utc = "2026-03-07T10:00:00+00:00"}),
        history_record({.id = "y", .played_at_utc = "2026-03-07T09:00:00+00:00"}),
        history_record({.id = "x", .played_at_utc = "2026-03-07T09:00:00+00:00"}),
        history_record({.id = "w"}),
        history_record({.id = "v", .played_at = "2026-03-06", .played_at_utc = "2026-03-08T00:00:00+00:00"}),
    });
    // Order goes by played_at, then played_at_utc, then id. The earlier day puts v first although
    // its UTC time is the latest; w has no UTC time, and the empty text sorts before the others; x
    // and y share 09:00 and fall back to their ids; z follows with 10:00.
    EXPECT_EQ(ids_of(store.snapshot()->all_records), (std::vector<std::string>{"v", "w", "x", "y", "z"}));
    // A record moved by a change takes its new place.
    store.apply({.records = {history_record({.id = "v", .played_at = "2026-03-09"})}});
    // With its day changed from 2026-03-06 to 2026-03-09, v goes from first to last. The four
    // others share the helper's default day, which must lie between those two for both expected
    // orders to hold.
    EXPECT_EQ(ids_of(store.snapshot()->all_records), (std::vector<std::string>{"w", "x", "y", "z", "v"}));
}

TEST(MatchMemoryStore, FlippingDeletedMovesTheIdBetweenStatusBuckets) {
    StoreFixture f;
    MatchMemoryStore store({history_record({.id = "a"}), history_record({.id = "b"})}, {}, f.registry);
    ASSERT_TRUE(store.apply({.records = {history_record({.id = "a", .deleted = true})}}));
    const auto snapshot = store.snapshot();
    EXPECT_EQ(bucket_ids(snapshot->indexes->by_status(), Value("active")), (std::vector<std::string>{"b"}));
    EXPECT_EQ(bucket_ids(snapshot->indexes->by_status(), Value("deleted")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ids_of(snapshot->records), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ids_of(snapshot->personal), (std::vector<std::string>{"b"}));
    // The deletion flag is not part of the order, so a keeps its place here while it disappears
    // from the two narrower lists.
    EXPECT_EQ(ids_of(snapshot->all_records), (std::vector<std::string>{"a", "b"}));
    // Flipping back drops the empty "deleted" bucket.
    ASSERT_TRUE(store.apply({.records = {history_record({.id = "a"})}}));
    // Asks the map directly, because bucket_ids would give an empty list for a bucket left behind
    // empty as well as for a dropped one.
    EXPECT_FALSE(store.snapshot()->indexes->by_status().contains(Value("deleted")));
}

TEST(MatchMemoryStore, RevisionFollowsTheRegistryAfterEveryCommit) {
    StoreFixture f;
    MatchMemoryStore store({}, {}, f.registry);
    for (int i = 0; i < 4; ++i) {
        // Each pass stores an id not held before, r0 to r3, so no call may be treated as a repeat,
        // and the matches stamp grows by one each time, to 4.
        ASSERT_TRUE(store.apply({.records = {history_record({.id = "r" + std::to_string(i)})}}));
        const auto snapshot = store.snapshot();
        EXPECT_EQ(snapshot->revision, f.matches());
        EXPECT_EQ(snapshot->indexes->source_revision(), f.matches());
        // No change here names an exclusion, so both sides stay at 0 while the matches revision
        // climbs.
        EXPECT_EQ(snapshot->exclusion_revision, f.exclusions());
    }
    EXPECT_EQ(f.matches(), 4);
    // A removal is a commit of matches like any other, which makes the revision 5 and not 4 or 3.
    ASSERT_TRUE(store.apply({.removed = {"r1"}}));
    EXPECT_FALSE(store.get_record("r1"));
    EXPECT_EQ(store.snapshot()->revision, 5);
}

TEST(MatchMemoryStore, SecondOwnerOnOneRegistryIsRefused) {
    StoreFixture f;
    MatchMemoryStore first({}, {}, f.registry);
    // A store claims its datasets while it is being constructed, so the error comes out of the
    // constructor and the whole construction has to sit inside the lambda.
    expect_error<ValueError>([&] { MatchMemoryStore second({}, {}, f.registry); },
                             "Dataset already has an owner: matches");
    // A store without a registry gets one of its own.
    MatchMemoryStore alone;
    EXPECT_NE(alone.versions(), f.registry);
    EXPECT_EQ(alone.versions()->stamp("matches"), 0);
}

TEST(MatchMemoryStore, UnchangedBucketsAndRecordsAreShared) {
    MatchMemoryStore store({history_record({.id = "a", .region = "EU", .deck = "One"}),
                            history_record({.id = "b", .region = "US", .deck = "Two"})});
    const auto before = store.snapshot();
    // Region and deck are given again because the helper builds a whole record. Left out, they
    // would take the helper's defaults, which could move a to another bucket and spoil the
    // comparison.
    store.apply({.records = {history_record({.id = "a", .region = "EU", .deck = "One", .wins = 2})}});
    const auto after = store.snapshot();
    // Only the record's body changed: the index entries and buckets are the same objects.
    EXPECT_EQ(after->indexes->by_deck().at(Value("Two")).get(), before->indexes->by_deck().at(Value("Two")).get());
    EXPECT_EQ(after->indexes->by_region().at(Value("US")).get(),
              before->indexes->by_region().at(Value("US")).get());
    EXPECT_TRUE(after->all_records[1].same(before->all_records[1]));
    // find returns a plain pointer to the entry, so equal pointers mean that both indexes refer to
    // one entry object. Both snapshots are still held here, which keeps the comparison meaningful.
    EXPECT_EQ(after->indexes->find("b"), before->indexes->find("b"));
    // The old snapshot stays as it was.
    EXPECT_EQ(before->all_records[0]["wins"].as_int(), 1);
}

TEST(MatchMemoryStore, InconsistentIndexLeavesThePreviousSnapshot) {
    // An index entry whose order triple is not in the order sequence.
    const auto index = MatchIndexStore::create()->apply_delta(std::vector<Value>{history_record({.id = "a"})}, {});
    // The order sequence, the first member, is left empty, while the keys and buckets are taken
    // from a sound index. The initialisers go by position, so this list has to follow the member
    // order of Data.
    auto data = std::make_shared<MatchIndexStore::Data>(MatchIndexStore::Data{
        {}, index->keys(), index->by_region(), index->by_author(), index->by_deck(), index->by_status()});
    const auto broken = std::make_shared<const MatchIndexStore>(0, data);
    const std::vector<std::string> removed{"a"};
    // Removing a must also take its triple out of the order sequence. As the triple is not found
    // there, the call throws instead of returning an index whose parts disagree, and the index it
    // was called on stays unchanged.
    expect_error<ValueError>([&] { (void)broken->apply_delta({}, removed); }, "Inconsistent history index");
    // An id without an entry leaves nothing to remove, so the order sequence is not searched, the
    // mismatch goes unnoticed and the same object comes back.
    EXPECT_EQ(broken->apply_delta({}, std::vector<std::string>{"other"}).get(), broken.get());
}

TEST(MatchIndexStore, KeysOfScalarAuthorAndDeckAndImportedRegion) {
    // A record with a damaged or unusual value in nearly every field the index reads. The order
    // parts become text (7 gives "7", the list gives "[1]"), an author that is a map becomes null,
    // the deck keeps its number type, and the flag 1 counts as deleted.
    const MatchIndexKeys keys = index_keys(Value::map({
        {"id", 7},
        {"played_at", Value::list({1})},
        {"author_id", Value::map({{"x", 1}})},
        {"deck", 12},
        {"deleted", 1},
        {"import_data", Value::map({{"region", "na"}})},
    }));
    EXPECT_EQ(keys.order.id, "7");
    EXPECT_EQ(keys.order.played_at, "[1]");
    EXPECT_TRUE(keys.author.is_null());
    EXPECT_EQ(keys.deck, Value(12));
    // The record has no region of its own, so the key comes from import_data, where "na" is turned
    // into "US".
    EXPECT_EQ(keys.region, "US");
    EXPECT_EQ(keys.status, "deleted");
    EXPECT_EQ(index_keys(Value::map({{"author_id", "p1"}, {"deleted", false}})).author, Value("p1"));
    EXPECT_EQ(index_keys(Value::map({{"deleted", false}})).status, "active");
}

TEST(MatchMemoryStore, DamagedFieldsSortByTheirTextAndNeverThrow) {
    MatchMemoryStore store({Value::map({{"id", 7}, {"played_at", 20260101}, {"deck", Value::list({"x"})}}),
                            Value::map({{"id", "b"}, {"played_at", nullptr}}),
                            Value::map({{"played_at", "2026-01-01"}})});
    // played_at texts: "" (null) < "2026-01-01" < "20260101" (the number's text).
    const auto snapshot = store.snapshot();
    ASSERT_EQ(snapshot->all_records.size(), 3U);
    EXPECT_EQ(snapshot->all_records[0]["id"], Value("b"));
    // The record is held as it came: sorting and storing it did not add the id it lacks.
    EXPECT_FALSE(snapshot->all_records[1].contains("id"));
    EXPECT_EQ(snapshot->all_records[2]["id"], Value(7));
    // Records are looked up by the text of their id, so the number 7 answers to "7". A record
    // without an id is kept under the empty text, which means only one such record can be held at
    // a time.
    EXPECT_TRUE(store.get_record("7"));
    EXPECT_TRUE(store.get_record(""));
    // Removal goes by the same text key, so it reaches the record whose id is a number.
    EXPECT_TRUE(store.apply({.removed = {"7"}}));
    EXPECT_EQ(store.snapshot()->all_records.size(), 2U);
}

TEST(MatchMemoryStore, SnapshotsStayConsistentAcrossThreads) {
    StoreFixture f;
    MatchMemoryStore store({}, {}, f.registry);
    const runtime::SourceReader reader = store.lease_reader();
    std::atomic<bool> done{false};
    // Reader threads only count mismatches here; the test thread looks at the total after they
    // have been joined.
    std::atomic<int> failures{0};
    std::atomic<long> captures{0};

    // Body of each reader thread. The last seen stamps are locals, so each thread checks for
    // itself that revisions never step back; -1 lies below the first possible stamp of 0.
    const auto capture_loop = [&] {
        std::int64_t last_matches = -1;
        std::int64_t last_exclusions = -1;
        while (!done.load()) {
            // One capture asks for both datasets, and the same reader serves both. The two values
            // must therefore be one and the same snapshot, even when a commit happens during the
            // capture.
            const runtime::CapturedSources captured =
                f.registry->capture(std::vector<runtime::DatasetRef>{std::string("matches"), std::string("exclusions")},
                                    std::vector<runtime::SourceReader>{reader, reader});
            const auto matches = captured.values[0].object_as<HistorySnapshot>();
            const auto exclusions = captured.values[1].object_as<HistorySnapshot>();
            const std::int64_t matches_stamp = captured.versions.revision("matches");
            const std::int64_t exclusions_stamp = captured.versions.revision("exclusions");
            // The null checks come first, so the dereferences after them are reached only with
            // both snapshots present. The rest asks that the revisions inside the snapshot equal
            // the stamps captured with it, and that neither stamp is lower than at the previous
            // pass.
            bool ok = matches && exclusions && matches.get() == exclusions.get() &&
                      matches->revision == matches_stamp && matches->exclusion_revision == exclusions_stamp &&
                      matches->indexes->source_revision() == matches_stamp && matches_stamp >= last_matches &&
                      exclusions_stamp >= last_exclusions;
            if (ok) {
                // Walks all_records once with a cursor into each narrower list. With a excluded, b
                // deleted and c plain, records must be a, c and personal must be c. The bounds
                // test stands before each index access, so a list that is too short gives a
                // mismatch and not a read past its end.
                std::size_t active = 0;
                std::size_t personal = 0;
                for (const Value& record : matches->all_records) {
                    if (record["deleted"].as_bool()) continue;
                    ok = ok && active < matches->records.size() && matches->records[active].same(record);
                    ++active;
                    if (matches->is_excluded(record["id"].as_string())) continue;
                    ok = ok && personal < matches->personal.size() && matches->personal[personal].same(record);
                    ++personal;
                }
                // The walk only proves that the expected records are present at the right places;
                // comparing the final counts catches extra ones at the end of a list.
                ok = ok && active == matches->records.size() && personal == matches->personal.size() &&
                     matches->all_records.size() == matches->indexes->size();
            }
            if (!ok) failures.fetch_add(1);
            last_matches = matches_stamp;
            last_exclusions = exclusions_stamp;
            captures.fetch_add(1);
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back(capture_loop);

    std::mt19937 random(44);
    // Only 60 ids for 2000 steps, so changes often hit a record that is already held, and removals
    // often find one.
    const auto id = [&] { return "m" + std::to_string(random() % 60); };
    for (int step = 0; step < 2000; ++step) {
        HistoryChange change;
        const unsigned kind = random() % 10;
        // A clear is rare: only the ten steps divisible by 200 can make one, each with a chance of
        // one in ten. Otherwise kind 0 falls through to the next branch, so about six in ten
        // changes store a record, two remove one and two set an exclusion.
        if (kind == 0 && step % 200 == 0) {
            change.clear = true;
        } else if (kind < 6) {
            // The day is 10 to 18, always two digits, so comparing the dates as text gives
            // calendar order.
            change.records.push_back(history_record({.id = id(),
                                                     .played_at = "2026-03-" + std::to_string(10 + random() % 9),
                                                     .region = random() % 2 ? "EU" : "US",
                                                     .deck = "Deck " + std::to_string(random() % 5),
                                                     .deleted = random() % 4 == 0,
                                                     .wins = static_cast<int>(random() % 3)}));
        } else if (kind < 8) {
            change.removed.push_back(id());
        } else {
            change.exclusions = std::map<std::string, bool>{{id(), random() % 2 == 0}};
        }
        // The result is not checked, since a random change may well repeat what is already held
        // and publish nothing.
        store.apply(change);
    }
    // Let the readers see the final state at least once.
    const long seen = captures.load();
    while (captures.load() < seen + 8) std::this_thread::yield();
    // The flag must be set before the joins, as the readers loop until they see it. The joins in
    // turn must come before the test returns, because the threads use its locals by reference.
    done.store(true);
    for (std::thread& thread : readers) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(captures.load(), 0);
    EXPECT_EQ(store.snapshot()->revision, f.matches());
}

// Every commit lays its lists out from the previous ones; after each of many
// random changes they must equal a layout made afresh from the same records
// and exclusions, and the index must equal one built from those records.
TEST(MatchMemoryStore, CommittedListsAndIndexEqualAFreshLayoutAfterEveryChange) {
    std::mt19937 random(4404);
    // 300 possible ids against 200 initial records leaves room for both replacing held records and
    // inserting new ones, and some initial ids are likely to repeat.
    const auto id = [&] { return "r" + std::to_string(random() % 300); };
    const auto record = [&] {
        return history_record({.id = id(),
                               .played_at = "2026-03-" + std::to_string(10 + random() % 9),
                               .region = random() % 3 ? "EU" : "US",
                               .deck = "Deck " + std::to_string(random() % 4),
                               .deleted = random() % 5 == 0,
                               .wins = static_cast<int>(random() % 3)});
    };
    std::vector<Value> initial;
    for (int i = 0; i < 200; ++i) initial.push_back(record());
    MatchMemoryStore store(initial, {"r1", "r2", "r3"});
    // Compares by identity and position. The fresh layout is made from the snapshot's own map, so
    // a committed list that still holds an older but equal object is caught, which comparing by
    // value would miss.
    const auto ids_and_identity = [](const std::vector<Value>& a, const std::vector<Value>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!a[i].same(b[i])) return false;
        }
        return true;
    };
    // Copies buckets into an ordered map of texts, so two indexes can be compared with == whatever
    // order their own maps are walked in. The ids stay in their stored order, so a bucket with the
    // right ids in the wrong order still differs.
    const auto bucket_texts = [](const MatchIndexStore::Buckets& buckets) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& [key, ids] : buckets) {
            // A bucket that lost its last id must have been dropped. Without this check it would
            // pass unseen, as an empty bucket adds nothing to the copy.
            EXPECT_FALSE(ids->empty());
            for (const Value& held : *ids) out[text_form(key)].push_back(held.as_string());
        }
        return out;
    };
    for (int step = 0; step < 600; ++step) {
        HistoryChange change;
        const unsigned kind = random() % 10;
        // Halfway through, one change clears the history and brings a record with it, so the
        // following layouts grow again from a nearly empty state.
        if (step == 300) {
            change.clear = true;
            change.records.push_back(record());
        } else if (kind < 5) {
            for (unsigned n = 1 + random() % 3; n > 0; --n) change.records.push_back(record());
        } else if (kind < 7) {
            change.removed.push_back(id());
            if (random() % 2) change.records.push_back(record());
        } else {
            // The two ids may turn out equal, in which case the map holds a single entry.
            change.exclusions = std::map<std::string, bool>{{id(), random() % 2 == 0}, {id(), random() % 2 == 0}};
            // One change then touches exclusions and records together, perhaps for the same id.
            if (kind == 9) change.removed.push_back(id());
        }
        store.apply(change);
        const auto snapshot = store.snapshot();
        // Starts from the map and the excluded ids alone, so nothing carried over from earlier
        // commits can hide a mistake in the committed lists.
        const auto fresh = prepare_history_snapshot(snapshot->records_by_id, snapshot->excluded_ids);
        ASSERT_TRUE(ids_and_identity(snapshot->all_records, fresh->all_records)) << "step " << step;
        ASSERT_TRUE(ids_and_identity(snapshot->records, fresh->records)) << "step " << step;
        ASSERT_TRUE(ids_and_identity(snapshot->personal, fresh->personal)) << "step " << step;
        const MatchIndexStore& index = *snapshot->indexes;
        const MatchIndexStore& built = *fresh->indexes;
        ASSERT_EQ(index.size(), built.size());
        ASSERT_EQ(index.keys().size(), built.keys().size());
        // Compares the triples themselves and not the pointers, since the two indexes were built
        // apart. The sizes were asserted equal just before, which keeps both accesses in range.
        for (std::size_t i = 0; i < index.size(); ++i) ASSERT_EQ(*index.order()[i], *built.order()[i]);
        ASSERT_EQ(bucket_texts(index.by_region()), bucket_texts(built.by_region())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_deck()), bucket_texts(built.by_deck())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_status()), bucket_texts(built.by_status())) << "step " << step;
        ASSERT_EQ(bucket_texts(index.by_author()), bucket_texts(built.by_author())) << "step " << step;
    }
}

}  // namespace
}  // namespace lorvane::store

namespace lorvane::store {
namespace {

using testing::history_record;

// Records of every shape the index reads: repeated ids (the later one
// stays), ids that are numbers, null or missing, texts equal in their first
// sixteen bytes or differing only in a trailing NUL, long and missing dates,
// equal dates and times, authors and decks of every kind, set and unset
// deletion flags.
std::vector<Value> first_build_record_shapes(std::mt19937& random, int count) {
    // The first date stands here twice and so is drawn in two of seven cases. That makes ties
    // common and pushes the comparison on to the time and the id. Two long dates differ only in
    // their last letter.
    const std::vector<std::string> dates{"2026-03-07", "2026-03-07", "2026-03-08", "2026-03-07T",
                                         "2026-03-07-long-date-text", "2026-03-07-long-date-texu", ""};
    const std::vector<std::string> times{"2026-03-07T10:00:00+00:00", "2026-03-07T10:00:00+00:01",
                                         "2026-03-07T10:00:00+00:00x", "2026-03-07T10", ""};
    const std::vector<Value> authors{Value(), Value("a1"), Value(7), Value(true), Value::list({Value(1)}), Value(2.5)};
    const std::vector<Value> decks{Value("Deck A"), Value("Deck B"), Value(), Value(3), Value(false)};
    const std::vector<Value> deleted{Value(false), Value(true), Value(1), Value(0), Value(""), Value("x")};
    std::vector<Value> out;
    for (int i = 0; i < count; ++i) {
        // Shapes 0 to 7 out of 40 each make one field special; the other 32, four in five, give an
        // ordinary record.
        const unsigned shape = random() % 40;
        // The ids come from about half as many values as there are records: 700 records share 351
        // ids, so repeats are certain. The added 1 keeps the divisor from being zero when count is
        // 1.
        Value id = Value("id-" + std::to_string(random() % (count / 2 + 1)));
        if (shape == 0) id = Value(static_cast<int>(random() % 50));
        if (shape == 1) id = Value();
        // The fixed part is 17 characters long, so these ids agree well past their first sixteen
        // bytes and differ only in the last letter, a, b or c.
        if (shape == 2) id = Value(std::string("id-0123456789abcd") + static_cast<char>('a' + random() % 3));
        // The length is given because a string made from the bare literal would end before the
        // NUL. The result has five characters and must be kept apart from the four of "id-1",
        // which shape 4 makes more frequent.
        if (shape == 3) id = Value(std::string("id-1\0", 5));
        if (shape == 4) id = Value("id-1");
        std::vector<Value::Entry> entries;
        if (shape != 5) entries.emplace_back("id", id);
        if (shape != 6) entries.emplace_back("played_at", dates[random() % dates.size()]);
        // The last entry is still played_at at this point, because shape 7 has just appended it.
        // The line has to stay ahead of the next emplace_back, or it would overwrite another
        // field.
        if (shape == 7) entries.back().second = Value(20260307);
        entries.emplace_back("played_at_utc", times[random() % times.size()]);
        // A quarter of the records get US. Of the rest one third get the empty text, which is
        // again a quarter overall, and the remaining half get EU.
        entries.emplace_back("region", random() % 4 == 0 ? "US" : random() % 3 == 0 ? "" : "EU");
        entries.emplace_back("author_id", authors[random() % authors.size()]);
        entries.emplace_back("deck", decks[random() % decks.size()]);
        entries.emplace_back("deleted", deleted[random() % deleted.size()]);
        entries.emplace_back("wins", static_cast<int>(random() % 3));
        out.push_back(Value::map(std::move(entries)));
    }
    return out;
}

// Equal bucket counts, together with each merged key being found in built, mean that the key sets
// are the same, so no loop in the other direction is needed. The ids are compared in stored order.
// A failed ASSERT leaves only this function, and the calling test goes on.
void expect_same_index_buckets(const MatchIndexStore::Buckets& built, const MatchIndexStore::Buckets& merged,
                         const std::string& what) {
    ASSERT_EQ(built.size(), merged.size()) << what;
    for (const auto& [key, ids] : merged) {
        const auto held = built.find(key);
        ASSERT_NE(held, built.end()) << what << " " << text_form(key);
        ASSERT_EQ(held->second->size(), ids->size()) << what << " " << text_form(key);
        for (std::size_t i = 0; i < ids->size(); ++i) {
            ASSERT_EQ((*held->second)[i].as_string(), (*ids)[i].as_string()) << what << " " << text_form(key);
        }
    }
}

// The first snapshot and every store made from an empty start are built in
// one pass; they must equal what the general merge makes from a store that
// held something before, and lists laid out from a plain sort of the last
// record of each key.
TEST(MatchMemoryStore, FirstBuildEqualsTheGeneralMergeForEveryRecordShape) {
    std::mt19937 random(9512);
    for (const int count : {1, 2, 17, 700, 3000}) {
        for (const bool sorted : {false, true}) {
            std::vector<Value> records = first_build_record_shapes(random, count);
            if (sorted) {
                // Sorting can change which record of a repeated id comes last, and so which one is
                // kept. The expected lists below are computed from the records after this step, so
                // they follow the same choice.
                std::stable_sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
                    return record_order(a) < record_order(b);
                });
            }
            const std::string what = std::to_string(count) + (sorted ? " sorted" : " shuffled");
            // Apart from two ordinary ids, this excludes the text of a number id and the empty key
            // of records without an id. Some of these may not occur at the small counts, which an
            // exclusion allows.
            const std::set<std::string> excluded{"id-1", "id-2", "7", ""};
            MatchMemoryStore store(records, excluded);
            const auto snapshot = store.snapshot();

            // The general merge: a store holding one other record, which the
            // same delta removes.
            const std::vector<std::string> placeholder{"~placeholder~"};
            // The placeholder id cannot clash with a generated one: those start with "id-", are
            // the text of a number or are empty. Once the next delta has removed it, nothing of it
            // may remain in the merged index.
            const auto held = MatchIndexStore::create()->apply_delta(
                std::vector<Value>{history_record({.id = placeholder.front()})}, {});
            const auto merged = held->apply_delta(records, placeholder);
            const MatchIndexStore& built = *snapshot->indexes;
            ASSERT_EQ(built.size(), merged->size()) << what;
            for (std::size_t i = 0; i < merged->size(); ++i) ASSERT_EQ(*built.order()[i], *merged->order()[i]) << what;
            ASSERT_EQ(built.keys().size(), merged->keys().size()) << what;
            for (const auto& [key, entry] : merged->keys()) {
                const MatchIndexKeys* found = built.find(key.as_string());
                ASSERT_NE(found, nullptr) << what;
                ASSERT_EQ(*found, *entry) << what;
            }
            expect_same_index_buckets(built.by_region(), merged->by_region(), what + " region");
            expect_same_index_buckets(built.by_author(), merged->by_author(), what + " author");
            expect_same_index_buckets(built.by_deck(), merged->by_deck(), what + " deck");
            expect_same_index_buckets(built.by_status(), merged->by_status(), what + " status");

            // The lists: the last record of each key, in record order.
            std::map<std::string, Value> last;
            // insert_or_assign lets a later record replace an earlier one of the same key; a plain
            // insert would keep the first and expect the wrong winner.
            for (const Value& record : records) last.insert_or_assign(record_key(record).as_string(), record);
            std::vector<Value> expected_all;
            for (const auto& [key, record] : last) expected_all.push_back(record);
            // An unstable sort is enough here: the map holds each key once and the id is the last
            // part of the order, so no two records compare equal.
            std::sort(expected_all.begin(), expected_all.end(),
                      [](const Value& a, const Value& b) { return record_order(a) < record_order(b); });
            std::vector<Value> expected_active;
            std::vector<Value> expected_personal;
            for (const Value& record : expected_all) {
                // The flags in these records are also numbers and texts, so the expectation uses
                // the shared rule for deletion instead of reading a boolean.
                if (is_deleted_record(record)) continue;
                expected_active.push_back(record);
                if (!excluded.contains(record_key(record).as_string())) expected_personal.push_back(record);
            }
            const auto same_objects = [](const RecordList& list, const std::vector<Value>& expected) {
                if (list.size() != expected.size()) return false;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    if (!list[i].same(expected[i])) return false;
                }
                return true;
            };
            EXPECT_TRUE(same_objects(snapshot->all_records, expected_all)) << what;
            EXPECT_TRUE(same_objects(snapshot->records, expected_active)) << what;
            EXPECT_TRUE(same_objects(snapshot->personal, expected_personal)) << what;
            ASSERT_EQ(snapshot->records_by_id->size(), last.size()) << what;
            for (const auto& [key, record] : last) {
                const Value* found = snapshot->find(key);
                ASSERT_NE(found, nullptr) << what;
                EXPECT_TRUE(found->same(record)) << what;
            }
            // A fresh layout from the map alone says the same.
            const auto fresh = prepare_history_snapshot(snapshot->records_by_id, snapshot->excluded_ids);
            EXPECT_TRUE(same_objects(fresh->all_records, expected_all)) << what;
            EXPECT_TRUE(same_objects(fresh->personal, expected_personal)) << what;
        }
    }
}

}  // namespace
}  // namespace lorvane::store

namespace lorvane::store {
namespace {

// The size check comes first so that indexing both lists stays in range. Identity matters because
// repeated keys can bring records that are equal in content, and only the object tells which of
// them was kept.
bool loaded_same_objects(const RecordList& list, const RecordList& expected) {
    if (list.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!list[i].same(expected[i])) return false;
    }
    return true;
}

// Records handed to a loader one at a time (as the account file is read)
// make the store of their stable sort by record order: the same objects in
// every list and map (so the same record of a repeated key wins), equal
// entries in the same order and the same buckets, whatever order they come in.
TEST(MatchMemoryStore, LoadedRecordsMakeTheStoreOfTheirStableSort) {
    std::mt19937 random(9513);
    for (const int count : {0, 1, 2, 17, 700, 3000}) {
        for (const bool reversed : {false, true}) {
            std::vector<Value> records = first_build_record_shapes(random, std::max(count, 1));
            if (count == 0) records.clear();
            // Reversing swaps the arrival order of records with equal order keys, which is the
            // case where arrival decides the winner of a repeated id.
            if (reversed) std::reverse(records.begin(), records.end());
            const std::string what = std::to_string(count) + (reversed ? " reversed" : "");
            std::vector<Value> sorted = records;
            // The winner of a repeated id is the one that sorts last, not the one added last: of
            // two records dated 2026-03-07 and 2026-03-08 the later date stays, even if it was
            // added first. Only between equal order keys does arrival count, and the stable sort
            // preserves exactly that.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Value& a, const Value& b) { return record_order(a) < record_order(b); });
            const std::set<std::string> excluded{"id-1", "id-3", "7", ""};
            // Neither this store nor the loaded one is given a registry, so each gets its own and
            // the two do not compete for ownership of the datasets.
            const MatchMemoryStore expected(sorted, excluded);
            MatchHistoryLoader loader;
            // A hint below the real count: the loader takes more than it expected.
            loader.reserve(records.size() / 2);
            for (const Value& record : records) loader.add(record);
            // The loader counts what was added, repeated ids included; duplicates are settled only
            // when the store is made.
            EXPECT_EQ(loader.size(), records.size()) << what;
            const MatchMemoryStore loaded(loader, excluded);
            // Making the store empties the loader, so a second store made from it would not
            // receive these records again.
            EXPECT_EQ(loader.size(), 0U) << what;

            const auto want = expected.snapshot();
            const auto got = loaded.snapshot();
            EXPECT_TRUE(loaded_same_objects(got->all_records, want->all_records)) << what;
            EXPECT_TRUE(loaded_same_objects(got->records, want->records)) << what;
            EXPECT_TRUE(loaded_same_objects(got->personal, want->personal)) << what;
            ASSERT_EQ(got->records_by_id->size(), want->records_by_id->size()) << what;
            for (const auto& [key, record] : *want->records_by_id) {
                const Value* found = got->find(key.as_string());
                ASSERT_NE(found, nullptr) << what;
                EXPECT_TRUE(found->same(record)) << what << " " << key.as_string();
            }
            const MatchIndexStore& index = *got->indexes;
            const MatchIndexStore& built = *want->indexes;
            ASSERT_EQ(index.size(), built.size()) << what;
            for (std::size_t i = 0; i < built.size(); ++i) ASSERT_EQ(*index.order()[i], *built.order()[i]) << what;
            ASSERT_EQ(index.keys().size(), built.keys().size()) << what;
            for (const auto& [key, entry] : built.keys()) {
                const MatchIndexKeys* found = index.find(key.as_string());
                ASSERT_NE(found, nullptr) << what;
                ASSERT_EQ(*found, *entry) << what;
            }
            expect_same_index_buckets(index.by_region(), built.by_region(), what + " region");
            expect_same_index_buckets(index.by_author(), built.by_author(), what + " author");
            expect_same_index_buckets(index.by_deck(), built.by_deck(), what + " deck");
            expect_same_index_buckets(index.by_status(), built.by_status(), what + " status");
        }
    }
}

// Order keys alike in their first bytes and beyond: every record of a large
// history shares its date and time and the ids share a long prefix, or ids
// differ only after it, or are prefixes of one another; the lists come out
// in the order of a plain sort of the keys.
TEST(MatchMemoryStore, OrderKeysSharingLongPrefixesSortAsTheirTexts) {
    std::mt19937 random(9514);
    // The stems give ids that differ from the first byte, after one byte, only after a long shared
    // text, and after a NUL in the middle. The last one states its length so that the NUL does not
    // cut it short.
    const std::vector<std::string> stems{"", "x", "2026-11-20T18:30:00+00:00|shared-prefix-of-ids|",
                                         std::string("a\0b", 3)};
    for (const std::string& stem : stems) {
        std::vector<Value> records;
        for (int i = 0; i < 600; ++i) {
            // Numbers below 1000 without padding make some ids prefixes of others, as with "1",
            // "10" and "100", where the shorter must sort first. Repeats are likely among 600
            // draws.
            std::string id = stem + std::to_string(random() % 1000);
            // A trailing NUL makes a different id, which sorts right after the same text without
            // it. When i is divisible by both 7 and 11, as at 0 and 77, the NUL ends up inside the
            // id, ahead of the run of z.
            if (i % 7 == 0) id.push_back('\0');
            if (i % 11 == 0) id += std::string(20, 'z');
            records.push_back(history_record(
                {.id = id, .played_at = "2026-11-20", .played_at_utc = "2026-11-20T18:30:00+00:00"}));
        }
        MatchHistoryLoader loader;
        for (const Value& record : records) loader.add(record);
        const MatchMemoryStore loaded(loader);
        std::map<std::string, Value> last;
        // Date and time are the same throughout, so records of one id have equal order keys and
        // the last one added wins. The unsorted records can therefore be used directly to find the
        // expected winners.
        for (const Value& record : records) last.insert_or_assign(record_key(record).as_string(), record);
        std::vector<std::string> want;
        for (const auto& [key, record] : last) want.push_back(key);
        // Compares through record_order, the same ordering the store promises, and not through the
        // id texts directly. With equal dates and times the outcome depends on the ids alone.
        std::sort(want.begin(), want.end(), [&last](const std::string& a, const std::string& b) {
            return record_order(last.at(a)) < record_order(last.at(b));
        });
        const auto snapshot = loaded.snapshot();
        ASSERT_EQ(snapshot->all_records.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(record_key(snapshot->all_records[i]).as_string(), want[i]) << i;
            ASSERT_TRUE(snapshot->all_records[i].same(last.at(want[i]))) << i;
        }
        // The id buckets are in id text order.
        const Value active(STATUS_ACTIVE);
        std::vector<std::string> ids = bucket_ids(snapshot->indexes->by_status(), active);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // No record here is marked deleted, so the active bucket must hold each distinct id once.
        EXPECT_EQ(ids.size(), want.size());
    }
}

}  // namespace
}  // namespace lorvane::store
