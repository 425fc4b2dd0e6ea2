// The data manager over a real account file: the writer lock (ordered by
// latches, never by sleeps; run under ThreadSanitizer as well with
// -DLORVANE_SANITIZE=thread), the snapshot wiring of the commit observer and
// two managers on one file.
#include "store/persistent_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "runtime/versions/dataset_registry.h"
#include "store/history/history_snapshot.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/database/cache_table.h"
#include "store/database/sqlite.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using runtime::DatasetVersionRegistry;

// 2027-01-15T08:00:00Z: every test record lies in the past.
constexpr double PERSISTENT_DATA_NOW = 1800000000;

// The store takes its time from this clock, so results do not depend on the day the test runs.
LocalStoreOptions persistent_data_fixed_clock() { return {.clock = contract::TimeBucketClock([] { return PERSISTENT_DATA_NOW; })}; }

// Counts through a connection of its own, so the answer comes from the file and not from a
// manager's memory. With `create` off, a wrong path is not turned into a new empty database. A
// query without rows gives 0.
std::int64_t persistent_data_count(const std::filesystem::path& path, std::string_view sql) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// Collects ids without order or repeats, for comparing which records are held and not where. Each
// record needs a text id.
std::set<std::string> persistent_data_ids_of(const std::vector<Value>& records) {
    std::set<std::string> ids;
    for (const Value& record : records) ids.insert(record["id"].as_string());
    return ids;
}

// Gives each test its own folder and registry. Managers are locals of the test body, so they are
// gone before the fixture's folder is.
class ManagerTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "account" / "matches.sqlite3"; }

    // Builds a new LocalStore on each call, so two managers opened here share the file but no
    // memory. A second manager in the same test needs another registry or none, because a registry
    // accepts one owner of "matches".
    std::unique_ptr<PersistentDataManager> open(std::shared_ptr<DatasetVersionRegistry> versions = {}) {
        return std::make_unique<PersistentDataManager>(file(), std::make_shared<LocalStore>(file(), persistent_data_fixed_clock()),
                                                       std::move(versions));
    }

    test::TempDir dir;
    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>();
};

TEST_F(ManagerTest, OneManagerPerRegistry) {
    const auto first = open(registry);
    EXPECT_EQ(first->versions(), registry);
    test::expect_error<ValueError>([&] { (void)open(registry); }, "Dataset already has an owner: matches");
    // The refused manager left the first one's hooks in place.
    ASSERT_TRUE(first->enqueue_mask(test::write_loop_capture(1)));
    EXPECT_EQ(first->snapshot()->records.size(), 1U);
}

// One thread holds the writer lock while this one builds requests and reads. Code that waited for
// the lock here would hang the test instead of failing an expectation, since the holder lets go
// only after `done`.
TEST_F(ManagerTest, UndeclaredRequestsAreRefusedWithoutTheLock) {
    const auto manager = open();
    std::latch held(1);
    std::latch done(1);
    std::thread holder([&] {
        const auto scope = manager->write_scope();
        held.count_down();
        done.wait();
    });
    // Without this wait the checks could run before the holder has the lock and would prove
    // nothing.
    held.wait();
    test::expect_error<ValueError>([] { (void)DataCommand("records"); }, "Undeclared persistence operation: records");
    test::expect_error<ValueError>([] { (void)DataQuery("export_csv"); },
                                   "Undeclared persistence operation: export_csv");
    test::expect_error<ValueError>([] { (void)DataCommand("cache", Value::tuple({"k"})); },
                                   "A cache command requires a value");
    EXPECT_EQ(DataCommand("save_many").operation(), "save_many");
    EXPECT_EQ(DataQuery("sync_records").operation(), "sync_records");
    EXPECT_EQ(DataCommand("cache", Value::tuple({"k", 1})).args().size(), 2U);
    EXPECT_EQ(DataCommand("cache", Value::tuple({"k"}), Value::map({{"value", 1}})).named().size(), 1U);
    // Reads do not wait for the holder either.
    EXPECT_EQ(manager->snapshot()->revision, 0);
    // A missing key reads as an empty list, not as null.
    EXPECT_EQ(manager->cache("missing"), Value::list({}));
    EXPECT_TRUE(manager->records().empty());
    // Must come before the join, as the holder waits on this latch inside its scope.
    done.count_down();
    holder.join();
}

TEST_F(ManagerTest, WriteScopeIsReentrantAndExcludesOtherThreads) {
    const auto manager = open();
    std::atomic<bool> scope_open = true;
    // Starts as true, so the final check fails unless the other thread really stored what it saw.
    std::atomic<bool> other_saw_open = true;
    std::latch other_started(1);
    std::thread other;
    {
        const auto scope = manager->write_scope();
        // Same thread: runs at once inside the scope.
        EXPECT_EQ(manager->cache("k", Value("inside")), Value("inside"));
        // Started inside the scope, so its write has to wait for the lock held here. It reads the
        // flag only after that write returned.
        other = std::thread([&] {
            other_started.count_down();
            (void)manager->cache("k", Value("outside"));
            other_saw_open = scope_open.load();
        });
        // This shows that the thread has started, not that it already waits for the lock. The
        // checks below hold in both cases, because its write cannot finish yet.
        other_started.wait();
        // The other thread's command cannot finish while this scope holds
        // the lock, and reads still answer.
        EXPECT_EQ(manager->cache("k"), Value("inside"));
        EXPECT_EQ(manager->snapshot()->revision, 0);
        // Cleared while the lock is still held. The other write can finish only after the release
        // that follows, so its thread must then read false. Clearing the flag after the scope
        // would leave a race.
        scope_open = false;
    }
    // Joining inside the scope would deadlock: this thread would wait for one that waits for its
    // lock.
    other.join();
    EXPECT_FALSE(other_saw_open.load()) << "the command finished inside another thread's scope";
    EXPECT_EQ(manager->cache("k"), Value("outside"));
}

TEST_F(ManagerTest, FailingCommandReleasesTheLockBeforeItsError) {
    const auto manager = open();
    bool caught = false;
    try {
        // No record has this id, so the command fails after it was called through the manager's
        // locked path.
        manager->set_record_excluded("no-such-id", true);
    } catch (const ValueError&) {
        caught = true;
        // Another thread gets the lock while the error is being handled.
        std::thread other([&] { (void)manager->cache("after", Value(1)); });
        // If the failed command still held the lock, the other thread's write could not end and
        // this join would not return.
        other.join();
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(manager->cache("after"), Value(1));
}

TEST_F(ManagerTest, FirstSnapshotHoldsTheFile) {
    // The seed values are kept outside the block because the store that wrote them is closed
    // before the manager opens.
    Value deleted;
    std::string kept_id;
    {
        // Writes through a bare store, so the manager under test had no part in these rows and
        // must load them from the file.
        LocalStore seed(file(), persistent_data_fixed_clock());
        ASSERT_TRUE(seed.enqueue_mask(test::write_loop_capture(1)));
        ASSERT_TRUE(seed.enqueue_mask(test::write_loop_capture(2)));
        ASSERT_TRUE(seed.enqueue_mask(test::write_loop_capture(3)));
        const std::vector<Value> stored = seed.read_persisted_records(true);
        // Three records take two different marks: the first is deleted, the second is excluded,
        // and the third stays plain.
        deleted = seed.set_deleted(stored.at(0), true);
        kept_id = stored.at(1)["id"].as_string();
        seed.set_record_excluded(kept_id, true);
        seed.import_audits().put_many(std::vector<Value>{
            Value::map({{"id", "audit-1"}, {"played_at_utc", ""}, {"valid", false}}),
            Value::map({{"id", "audit-2"}, {"played_at_utc", ""}, {"valid", true}})});
    }
    const auto manager = open(registry);
    const auto snapshot = manager->snapshot();
    // Loading an existing file is not a commit, so both revisions start at 0 although the snapshot
    // already has records.
    EXPECT_EQ(snapshot->revision, 0);
    EXPECT_EQ(snapshot->exclusion_revision, 0);
    EXPECT_EQ(snapshot->all_records.size(), 3U);
    // Deletion takes a record out of `records` but leaves it in `all_records`. Exclusion does
    // neither: of three records one is deleted, and the excluded one still counts among the two.
    EXPECT_EQ(snapshot->records.size(), 2U);
    EXPECT_EQ(persistent_data_ids_of(snapshot->all_records).count(deleted["id"].as_string()), 1U);
    EXPECT_EQ(persistent_data_ids_of(snapshot->records).count(deleted["id"].as_string()), 0U);
    EXPECT_TRUE(snapshot->is_excluded(kept_id));
    EXPECT_EQ(manager->records(), snapshot->records);
    EXPECT_EQ(manager->records(true), snapshot->all_records);
    // The store's own record reads come from memory now.
    EXPECT_EQ(manager->backend()->records(), snapshot->records);
    // The audit journal is read from the file.
    ASSERT_EQ(manager->history_audit(true).size(), 1U);
    EXPECT_EQ(manager->history_audit(true)[0]["id"], Value("audit-2"));
    EXPECT_EQ(manager->history_audit().size(), 2U);
}

// The first snapshot takes each row as it is read and sorts afterwards; it
// must hold what the sorted read of the whole file makes: rows stored out of
// record order, bodies whose ids collide (a number and its text, two null
// ids, a missing one) with equal dates so only the row order decides which
// wins, ids with NUL bytes or long shared prefixes, deleted and excluded rows.
TEST_F(ManagerTest, FirstSnapshotEqualsTheStoreOfTheSortedFile) {
    { LocalStore schema(file(), persistent_data_fixed_clock()); }
    // Ten ids are dealt out by row number, so the rows share them in turns of ten. The explicit
    // length in the "a\0" text keeps its NUL byte, which a plain literal would lose. The two long
    // ids differ only in their last character.
    const std::vector<Value> ids{Value("b"),     Value(5),        Value("5"), Value(),
                                 Value(),        Value("a"),      Value(std::string("a\0", 2)),
                                 Value(std::string(40, 'p') + "1"), Value(std::string(40, 'p') + "0"), Value(2.5)};
    std::vector<std::string> bodies;
    // The remainders mix the cases independently. Rows 12, 25, 38 and 51 have no id, each third
    // row from 0 has the later date, each fourth a null UTC time, and each fifth is deleted.
    for (int row = 0; row < 60; ++row) {
        std::vector<Value::Entry> body;
        const Value& id = ids[static_cast<std::size_t>(row) % ids.size()];
        if (row % 13 != 12) body.emplace_back("id", id);
        body.emplace_back("played_at", row % 3 == 0 ? "2026-03-07" : "2026-03-06");
        body.emplace_back("played_at_utc", row % 4 == 0 ? Value() : Value("2026-03-06T10:00:00+00:00"));
        body.emplace_back("deleted", row % 5 == 0);
        body.emplace_back("deck", "Deck " + std::to_string(row % 4));
        // The row number is unique to a body, so the checks below can tell which of several bodies
        // with one id won.
        body.emplace_back("row", row);
        bodies.push_back(write_json(Value::map(std::move(body))));
    }
    {
        Connection connection(file(), {.create = false});
        Statement insert = connection.prepare("INSERT INTO records (id, body) VALUES (?, ?)");
        // Rows of the later half first, so row order is not record order.
        for (std::size_t at = 0; at < bodies.size(); ++at) {
            // 37 and 60 share no factor, so the product visits each of the 60 rows exactly once,
            // in the order 0, 37, 14, 51 and so on.
            const std::size_t row = (at * 37) % bodies.size();
            insert.bind(1, "row-" + std::to_string(row)).bind(2, bodies[row]).run();
            // A prepared statement has to be reset before it can be bound and run again.
            insert.reset();
        }
        Statement exclude = connection.prepare("INSERT INTO local_match_exclusions (id) VALUES (?)");
        // Exclusions are stored as text, so "5" has to be weighed against bodies whose id is the
        // number 5 as well as the text.
        for (const char* id : {"a", "b", "5", ""}) {
            exclude.bind(1, id).run();
            exclude.reset();
        }
    }
    const auto manager = open(registry);
    const LocalStore reader(file(), persistent_data_fixed_clock());
    // The expected side takes the other path: it reads the records sorted from the file and builds
    // a memory store from them with the excluded ids.
    const MatchMemoryStore expected(reader.read_persisted_records(true), reader.excluded_record_ids());
    const auto got = manager->snapshot();
    const auto want = expected.snapshot();
    // Compares position by position, both as values and as written JSON. The text check also
    // catches a value that compares equal but would be written differently.
    const auto same_list = [](const RecordList& a, const RecordList& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] || write_json(a[i]) != write_json(b[i])) return false;
        }
        return true;
    };
    EXPECT_TRUE(same_list(got->all_records, want->all_records));
    EXPECT_TRUE(same_list(got->records, want->records));
    EXPECT_TRUE(same_list(got->personal, want->personal));
    // Guards against an empty proof: if no row were deleted or excluded, the lists above would
    // agree without testing those cases.
    EXPECT_LT(got->records.size(), got->all_records.size());
    EXPECT_LT(got->personal.size(), got->records.size());
    ASSERT_EQ(got->records_by_id->size(), want->records_by_id->size());
    // Looks up each expected key in the manager's snapshot and compares the row number. When ids
    // collide, this shows that both paths kept the same body.
    for (const auto& [key, record] : *want->records_by_id) {
        const Value* found = got->find(key.as_string());
        ASSERT_NE(found, nullptr) << key.as_string();
        EXPECT_EQ((*found)["row"], record["row"]) << key.as_string();
    }
    ASSERT_EQ(got->indexes->size(), want->indexes->size());
    for (std::size_t i = 0; i < want->indexes->size(); ++i) {
        // The entries are reached through pointers, so they are dereferenced to compare contents.
        // The two stores do not share them.
        EXPECT_EQ(*got->indexes->order()[i], *want->indexes->order()[i]) << i;
    }
    // Compares the ids listed under each deck, including their order.
    for (const auto& [key, ids_of_deck] : want->indexes->by_deck()) {
        const auto held = got->indexes->by_deck().find(key);
        ASSERT_NE(held, got->indexes->by_deck().end());
        EXPECT_EQ(held->second->to_vector(), ids_of_deck->to_vector());
    }

    // A damaged body still fails the open, named by its row's id.
    Connection(file(), {.create = false}).exec("UPDATE records SET body = '{not json' WHERE id = 'row-17'");
    // The row's key is reported, not the id from the body. Row 17 had the long id ending in 1, but
    // that can no longer be read from the broken text. No registry is passed, because the open
    // manager still owns the fixture's one.
    test::expect_error<ValueError>([&] { (void)open(); }, std::string(STORED_RECORD_DAMAGED) + "row-17");
}

TEST_F(ManagerTest, CommitsReplaceTheSnapshotAndRaiseTheirStamps) {
    const auto manager = open(registry);
    int changed = 0;
    // The counter follows the publications: it should rise once for a commit that changed memory
    // and stay put for one that did not.
    manager->set_on_changed([&] { ++changed; });

    ASSERT_TRUE(manager->enqueue_mask(test::write_loop_capture(1)));
    const std::int64_t matches = registry->stamp("matches");
    EXPECT_GT(matches, 0);
    // The snapshot carries the registry's stamp of the commit that produced it, so the two can be
    // compared to see whether a snapshot is current.
    EXPECT_EQ(manager->snapshot()->revision, matches);
    EXPECT_EQ(registry->stamp("exclusions"), 0);
    EXPECT_EQ(changed, 1);
    // The commit also left a row in the outbox table, beside the record itself.
    EXPECT_EQ(persistent_data_count(file(), "SELECT COUNT(*) FROM mask_outbox"), 1);

    const Value stored = manager->snapshot()->records.at(0);
    manager->set_record_excluded(stored["id"].as_string(), true);
    // Excluding a record raises the exclusion stamp and leaves the match stamp alone. Readers that
    // depend on one of the two need not react to the other.
    EXPECT_EQ(registry->stamp("matches"), matches);
    EXPECT_GT(registry->stamp("exclusions"), 0);
    EXPECT_EQ(manager->snapshot()->exclusion_revision, registry->stamp("exclusions"));
    EXPECT_EQ(changed, 2);

    // Saving the record as it is stored changes nothing in memory.
    const auto before = manager->snapshot();
    const std::int64_t exclusions = registry->stamp("exclusions");
    (void)manager->save(stored);
    // Compares the snapshots themselves, not their contents: an unchanged save must not publish a
    // new one, even an equal one. The stamps and the callback stay still for the same reason.
    EXPECT_EQ(manager->snapshot(), before);
    EXPECT_EQ(registry->stamp("matches"), matches);
    EXPECT_EQ(registry->stamp("exclusions"), exclusions);
    EXPECT_EQ(changed, 2);

    // A cleared callback is not called; clearing the history empties the snapshot.
    manager->set_on_changed({});
    // Returns how many records were removed, here the single one.
    EXPECT_EQ(manager->clear_local_history(), 1);
    EXPECT_TRUE(manager->snapshot()->all_records.empty());
    EXPECT_GT(registry->stamp("matches"), matches);
    EXPECT_EQ(manager->snapshot()->revision, registry->stamp("matches"));
    // Still 2, although the stamp and the snapshot moved: publishing goes on without a callback.
    EXPECT_EQ(changed, 2);
}

// The store is shared and outlives its manager, so hooks left behind would refer to a destroyed
// object.
TEST_F(ManagerTest, DestroyedManagerLeavesASharedStoreWithoutHooks) {
    auto local = std::make_shared<LocalStore>(file(), persistent_data_fixed_clock());
    {
        PersistentDataManager manager(file(), local);
        ASSERT_TRUE(manager.enqueue_mask(test::write_loop_capture(1)));
    }
    // No observer or reader of the gone manager is called.
    ASSERT_TRUE(local->enqueue_mask(test::write_loop_capture(2)));
    // With the manager gone the store answers for itself, and it sees both the managed write and
    // the one made afterwards.
    EXPECT_EQ(local->records().size(), 2U);
    // A new manager can take over the same store and starts from what it holds.
    PersistentDataManager again(file(), local);
    EXPECT_EQ(again.snapshot()->records.size(), 2U);
}

// The count of imported history comes from memory and answers what the
// file's own count does: every import provider, other sources, deleted
// imported records, before and after the manager's own writes.
TEST_F(ManagerTest, ImportedHistoryCountFromMemoryAnswersTheFilesCount) {
    auto local = std::make_shared<LocalStore>(file(), persistent_data_fixed_clock());
    // Lays the given JSON fields over a numbered capture. Frozen values cannot be edited, so the
    // record is thawed, changed and frozen again. A field that the capture already has is
    // replaced.
    const auto with = [](std::int64_t index, std::string_view fields) {
        MutableValue record = thaw(test::write_loop_capture(index));
        const Value extra = parse_json(fields);
        for (const auto& [key, value] : extra.as_map()) record[key] = thaw(value);
        return freeze(std::move(record));
    };
    const std::vector<Value> imported{with(1, R"({"import_provider": "hdt", "history_eligible": true})"),
                                      with(2, R"({"import_provider": "firestone"})"),
                                      with(3, R"({"import_provider": "hearthstone"})"),
                                      with(4, R"({"import_provider": "hdt", "deleted": true})")};
    // The deleted record is counted as saved too: the result is the number written, not the number
    // visible.
    ASSERT_EQ(local->save_imported_many(imported), 4);
    ASSERT_TRUE(local->enqueue_mask(test::write_loop_capture(5)));
    // A record with a provider outside the three import sources, and the plain capture before it,
    // must stay out of the count.
    ASSERT_TRUE(local->save_detected(with(6, R"({"import_provider": "other"})")));

    PersistentDataManager manager(file(), local);
    // Four were imported and one of them is deleted, which leaves 3.
    EXPECT_EQ(local->imported_history_count(), 3);
    EXPECT_EQ(manager.imported_history_count(), local->imported_history_count());

    (void)manager.set_deleted(*manager.snapshot()->find(imported[0]["id"].as_string()), true);
    ASSERT_EQ(manager.save_imported_many(std::vector<Value>{with(7, R"({"import_provider": "hearthstone"})")}), 1);
    // Still 3: one visible record was deleted and one new import was added. The file and memory
    // counts must have followed both steps to agree.
    EXPECT_EQ(local->imported_history_count(), 3);
    EXPECT_EQ(manager.imported_history_count(), local->imported_history_count());
}

TEST_F(ManagerTest, TwoManagersOnOneFileKeepTheirOwnHistories) {
    constexpr int PER_MANAGER = 200;
    // Each manager gets its own registry, since a shared one would refuse the second owner.
    const auto onboarding = open(std::make_shared<DatasetVersionRegistry>());
    const auto window = open(std::make_shared<DatasetVersionRegistry>());
    // Both threads arrive here before either writes, so that their writes overlap as much as
    // possible.
    std::latch start(2);
    std::vector<std::string> errors[2];
    // Failures are collected instead of thrown, because an exception that leaves a thread function
    // ends the program. Each thread fills its own list, so no lock is needed.
    auto writer = [&](PersistentDataManager& manager, int first, std::vector<std::string>& failures) {
        start.arrive_and_wait();
        for (int i = first; i < first + PER_MANAGER; ++i) {
            try {
                if (!manager.enqueue_mask(test::write_loop_capture(i))) failures.push_back("not written");
            } catch (const std::exception& e) {
                failures.emplace_back(e.what());
            }
        }
    };
    // The ranges are 0 to 199 and 200 to 399, so no capture is written twice. std::ref is needed
    // because a thread otherwise copies its arguments.
    std::thread a(writer, std::ref(*onboarding), 0, std::ref(errors[0]));
    std::thread b(writer, std::ref(*window), PER_MANAGER, std::ref(errors[1]));
    a.join();
    b.join();
    // The message is evaluated only when the expectation fails, so `front` is not called on an
    // empty list.
    EXPECT_TRUE(errors[0].empty()) << errors[0].front();
    EXPECT_TRUE(errors[1].empty()) << errors[1].front();
    // 400 rows in both tables: no write was lost to the other manager's lock, and each record has
    // its outbox row.
    EXPECT_EQ(persistent_data_count(file(), "SELECT COUNT(*) FROM records"), 2 * PER_MANAGER);
    EXPECT_EQ(persistent_data_count(file(), "SELECT COUNT(*) FROM mask_outbox"), 2 * PER_MANAGER);

    std::set<std::string> own[2];
    for (int i = 0; i < 2 * PER_MANAGER; ++i) {
        // The expected ids are made again from the indexes, which works because a capture gets the
        // same id each time.
        own[i < PER_MANAGER ? 0 : 1].insert(test::write_loop_capture(i)["id"].as_string());
    }
    // Commits reach only the memory of the manager that made them, so each one lacks the other's
    // 200 records although the file holds 400.
    EXPECT_EQ(persistent_data_ids_of(onboarding->snapshot()->all_records), own[0]);
    EXPECT_EQ(persistent_data_ids_of(window->snapshot()->all_records), own[1]);
    // A manager opened now sees both.
    EXPECT_EQ(open()->snapshot()->all_records.size(), static_cast<std::size_t>(2 * PER_MANAGER));
}

TEST_F(ManagerTest, ExcludingARecordAnotherManagerRemovedDropsItFromMemory) {
    const auto window = open(registry);
    ASSERT_TRUE(window->enqueue_mask(test::write_loop_capture(1)));
    ASSERT_TRUE(window->enqueue_mask(test::write_loop_capture(2)));
    ASSERT_TRUE(window->enqueue_mask(test::write_loop_capture(3)));
    // A copy taken now, since the ids and the third record are needed after the snapshot has been
    // replaced.
    const std::vector<Value> stored = window->snapshot()->all_records;
    ASSERT_EQ(stored.size(), 3U);
    const std::string excluded_id = stored[0]["id"].as_string();
    const std::string plain_id = stored[1]["id"].as_string();
    const std::string kept_id = stored[2]["id"].as_string();
    // One of the two records about to vanish has an exclusion and the other has none, so the two
    // stamps can be told apart below.
    window->set_record_excluded(excluded_id, true);
    {
        // A second manager on the same file removes the first two.
        const auto other = open(std::make_shared<DatasetVersionRegistry>());
        ASSERT_EQ(other->clear_local_history(), 3);
        // Puts back only the third record, so the file ends with one of the three that the window
        // remembers.
        ASSERT_EQ(other->save_imported_many(std::vector<Value>{stored[2]}), 1);
        ASSERT_EQ(persistent_data_ids_of(other->snapshot()->all_records), (std::set<std::string>{kept_id}));
    }
    // The window's memory still holds them, as nothing told it.
    EXPECT_EQ(window->snapshot()->all_records.size(), 3U);
    int changed = 0;
    window->set_on_changed([&] { ++changed; });
    // The stamps are noted after the other manager's work. It used its own registry, so the
    // changes seen from here on come from the window.
    const std::int64_t matches = registry->stamp("matches");
    const std::int64_t exclusions = registry->stamp("exclusions");

    // The file has no such row, so the command fails, but it first drops the stale record from
    // memory. Without that the window would go on showing a match it cannot change.
    test::expect_error<ValueError>([&] { window->set_record_excluded(plain_id, true); }, MATCH_NOT_IN_HISTORY);
    // The repeated attempt gives the same error. Here the text is spelled out, so a change of the
    // constant's wording is noticed as well.
    test::expect_error<ValueError>([&] { window->set_record_excluded(plain_id, true); },
                                   "Match is no longer in local history");
    EXPECT_EQ(persistent_data_ids_of(window->snapshot()->all_records), (std::set<std::string>{excluded_id, kept_id}));
    EXPECT_GT(registry->stamp("matches"), matches);
    // The dropped record had no exclusion, so the exclusion stamp stays while the match stamp
    // moves.
    EXPECT_EQ(registry->stamp("exclusions"), exclusions);
    EXPECT_EQ(window->snapshot()->revision, registry->stamp("matches"));
    // Published once: the repeated attempt found nothing left to drop.
    EXPECT_EQ(changed, 1);

    // Including the excluded one drops the record and its exclusion.
    test::expect_error<ValueError>([&] { window->set_record_excluded(excluded_id, false); }, MATCH_NOT_IN_HISTORY);
    EXPECT_EQ(persistent_data_ids_of(window->snapshot()->all_records), (std::set<std::string>{kept_id}));
    EXPECT_FALSE(window->snapshot()->is_excluded(excluded_id));
    // This record did have an exclusion in memory. Dropping it changes that set too, so the
    // exclusion stamp moves now.
    EXPECT_GT(registry->stamp("exclusions"), exclusions);
    EXPECT_EQ(changed, 2);
    // The record still stored is excluded as before.
    window->set_record_excluded(kept_id, true);
    EXPECT_TRUE(window->snapshot()->is_excluded(kept_id));
    // One row, for the kept record: the exclusion written earlier did not survive the other
    // manager's clearing.
    EXPECT_EQ(persistent_data_count(file(), "SELECT COUNT(*) FROM local_match_exclusions"), 1);
}

// Updated rows go into memory as they were written, without reading them
// back: what a manager holds after an update is what a manager opened afresh
// on the file reads (real tracker records, text outside ASCII, fractional
// numbers, an id given twice in one batch and an id the file does not have).
TEST_F(ManagerTest, UpdatedRecordsInMemoryAreWhatTheFileHolds) {
    const HdtSourceReport report = read_hdt_history(test::shared_fixture("hdt/2018/DeckStats.xml").string());
    // The edits below reach index 31, so the fixture has to supply enough records.
    ASSERT_GE(report.records.size(), 40U);
    const auto manager = open(registry);
    ASSERT_EQ(manager->save_imported_many(report.records), static_cast<std::int64_t>(report.records.size()));
    const std::vector<Value> stored = manager->records(true);

    std::vector<Value> rows;
    // Makes a changed copy of the stored record at one index. It mixes types that could come back
    // altered: text, a boolean, an integer, and a fraction that binary floating point does not
    // hold exactly.
    const auto edited = [&](std::size_t at, const char* deck) {
        MutableValue row = thaw(stored.at(at));
        row["deck"] = MutableValue(std::string(deck));
        row["classification_status"] = MutableValue(std::string("historical-uploading"));
        row["history_filter_reason"] = MutableValue(std::string());
        row["history_eligible"] = MutableValue(true);
        row["rank"] = MutableValue(std::string("Legend"));
        row["legend_rank"] = MutableValue(static_cast<std::int64_t>(at) + 1);
        row["note_weight"] = MutableValue(0.1 * static_cast<double>(at) + 1e-9);
        return freeze(std::move(row));
    };
    for (std::size_t at = 0; at < 30; ++at) rows.push_back(edited(at, "Tempo Mag\u00e9 \u2603 \U0001F0A1"));
    // Index 7 now stands in the batch at position 3 and, with its regular edit, at position 8. The
    // next line adds it once more near the end, so the last of them has to win.
    rows.insert(rows.begin() + 3, edited(7, "First of two"));
    rows.push_back(edited(7, "Second of two"));
    MutableValue unknown = thaw(stored.at(31));
    // An id that was not saved, on an otherwise ordinary record.
    unknown["id"] = MutableValue(std::string("00000000-0000-4000-8000-00000000abcd"));
    rows.push_back(freeze(std::move(unknown)));

    const std::int64_t before = registry->stamp("matches");
    // The result counts the rows given, 33 in all: 30 edits, two extra ones for index 7, and the
    // unknown id. It does not say how many records changed.
    EXPECT_EQ(manager->update_existing_many(rows), static_cast<std::int64_t>(rows.size()));
    EXPECT_GT(registry->stamp("matches"), before);

    const std::vector<Value> held = manager->records(true);
    // Opened without the registry, which the first manager owns. It reads the file anew and serves
    // as the reference.
    const auto fresh = open();
    const std::vector<Value> read = fresh->records(true);
    ASSERT_EQ(held.size(), stored.size());
    ASSERT_EQ(read.size(), held.size());
    // The order must agree too. The JSON comparison catches number or text forms that differ
    // although the values compare equal.
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i], read[i]) << i;
        EXPECT_EQ(write_json(held[i]), write_json(read[i])) << i;
    }
    // Returns a pointer into `held`, or null when the id is absent, so the list has to outlive its
    // use.
    const auto find = [&](const std::string& id) -> const Value* {
        for (const Value& record : held) {
            if (record["id"].as_string() == id) return &record;
        }
        return nullptr;
    };
    const Value* twice = find(stored.at(7)["id"].as_string());
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ((*twice)["deck"], Value("Second of two"));
    EXPECT_EQ((*find(stored.at(0)["id"].as_string()))["deck"], Value("Tempo Mag\u00e9 \u2603 \U0001F0A1"));
    // An update does not insert: the unknown id appears neither in memory nor, by the count below,
    // in the file.
    EXPECT_EQ(find("00000000-0000-4000-8000-00000000abcd"), nullptr);
    EXPECT_EQ(persistent_data_count(file(), "SELECT COUNT(*) FROM records"),
              static_cast<std::int64_t>(stored.size()));
}

}  // namespace
// The count of imported games that a history view reads from memory is the
// account file's own count of them, whatever the provider and the deletion
// mark of each record.
TEST_F(ManagerTest, ImportedCountInMemoryIsTheFilesCount) {
    const HdtSourceReport report = read_hdt_history(test::shared_fixture("hdt/2018/DeckStats.xml").string());
    ASSERT_GE(report.records.size(), 12U);
    const auto manager = open(registry);
    ASSERT_EQ(manager->save_imported_many(report.records), static_cast<std::int64_t>(report.records.size()));
    // One record that was not imported, so the count cannot simply be the number of records.
    ASSERT_TRUE(manager->save_detected(test::write_loop_record(1)));
    const std::vector<Value> stored = manager->records(true);
    const std::int64_t before = imported_visible_count(*manager->snapshot());
    // Here the first number is computed from the snapshot and the second is the manager's own
    // answer.
    EXPECT_EQ(before, manager->imported_history_count());

    struct Mark {
        const char* provider;
        Value deleted;
    };
    // Deletion marks come in several types on purpose. Zero and null count as not deleted, while
    // 1, 1.0, "1" and 2 count as deleted.
    const std::vector<Mark> marks{
        {"hdt", Value(true)},          {"hdt", Value(false)},        {"firestone", Value(1)},
        {"hearthstone", Value(1.0)},   {"hearthstone", Value(0)},    {"hdt", Value(std::string("1"))},
        {"other", Value(false)},       {"hdt", Value(2)},            {"hearthstone", Value()},
        {"", Value(false)},            {"firestone", Value(false)},  {"hdt", Value(std::string())},
    };
    std::vector<Value> rows;
    std::size_t at = 0;
    // For each mark the cursor moves on to a record with a text provider and no deletion mark, so
    // the edit starts from an undeleted import. If the records ran out, `at` would throw instead
    // of reading past the end.
    for (const Mark& mark : marks) {
        while (!stored.at(at)["import_provider"].is_string() || !is_empty_value(stored.at(at)["deleted"])) ++at;
        // The cursor steps on after use, so no record receives two marks.
        MutableValue row = thaw(stored.at(at++));
        row["import_provider"] = MutableValue(std::string(mark.provider));
        row["deleted"] = thaw(mark.deleted);
        rows.push_back(freeze(std::move(row)));
    }
    EXPECT_EQ(manager->update_existing_many(rows), static_cast<std::int64_t>(rows.size()));
    const std::int64_t counted = imported_visible_count(*manager->snapshot());
    EXPECT_EQ(counted, manager->imported_history_count());
    // A manager opened afresh has only the file to go by, so the marks must mean the same after
    // being written and read.
    EXPECT_EQ(counted, imported_visible_count(*open()->snapshot()));
    // The store keeps each mark as a boolean: five of the twelve records are
    // deleted (true, 1, 1.0, "1", 2), two have another provider.
    EXPECT_EQ(counted, before - 7);
}

// One member of a cached value reads as the whole value's member, from the
// file and from a value held for a later write; any count of imported games
// above zero is what the full count says.
TEST_F(ManagerTest, ACachedMemberReadsAsTheWholeValuesMember) {
    const auto manager = open(registry);
    const Value nested = Value::map({{"list", Value::list({1, "two", Value::map({{"x", 1.5}})})}, {"empty", Value::map({})}});
    // One member of each kind. "big" is 2 to the power 53 plus 1, which a double cannot hold: a
    // read that passed through one would give a number ending in 992.
    const Value stored = Value::map({{"text", "u-\u00e9\"q\""},
                                     {"count", 12},
                                     {"big", std::int64_t{9007199254740993}},
                                     {"ratio", 0.1},
                                     {"yes", true},
                                     {"no", false},
                                     {"nothing", Value()},
                                     {"map", nested},
                                     {"list", Value::list({Value::map({{"a", 1}}), Value::list({})})}});
    manager->cache("value", stored);
    manager->cache("listed", Value::list({Value::map({{"text", "x"}})}));
    manager->cache("scalar", Value("text"));
    // States the expected answer from the whole value: the member if the value is a map that has
    // it, otherwise null.
    const auto member_of = [](const Value& whole, std::string_view name) {
        const Value* found = whole.is_map() ? whole.find(name) : nullptr;
        return found != nullptr ? *found : Value();
    };
    struct Read {
        const char* key;
        const char* member;
    };
    // The last rows are the odd cases: an absent member, a list asked by name and by the text "0",
    // a plain text, and a missing key. A position is not a member name, so "0" finds nothing in
    // the list.
    const Read reads[] = {{"value", "text"}, {"value", "count"}, {"value", "big"},     {"value", "ratio"},
                          {"value", "yes"},  {"value", "no"},    {"value", "nothing"}, {"value", "map"},
                          {"value", "list"}, {"value", "absent"}, {"listed", "text"},  {"listed", "0"},
                          {"scalar", "text"}, {"scalar", ""},     {"missing", "text"}};
    // Takes the reader as an argument, so the same checks run on the manager that wrote the values
    // and on one that has just opened the file.
    const auto expect_members = [&](const PersistentDataManager& reader) {
        for (const Read& read : reads) {
            const Value whole = reader.cache(read.key);
            const Value member = reader.cache_member(read.key, read.member);
            EXPECT_EQ(member, member_of(whole, read.member)) << read.key << " " << read.member;
            // The kind is checked separately, so that an integer returned as a fraction is caught
            // even if the two compare equal.
            EXPECT_EQ(member.kind(), member_of(whole, read.member).kind()) << read.key << " " << read.member;
        }
    };
    expect_members(*manager);
    // A value held for a later write answers before the file does.
    const Value held = Value::map({{"text", "held"}, {"count", 3}});
    // Holding makes the value readable at once. Writing it is a separate step, which needs the
    // ticket returned here.
    const std::uint64_t ticket = manager->hold_cache("value", held);
    EXPECT_EQ(manager->cache_member("value", "text"), Value("held"));
    // The stored value has a "ratio", but the held one does not. The held value replaces the
    // whole, and the read does not fall back to the file for a missing member.
    EXPECT_EQ(manager->cache_member("value", "ratio"), Value());
    ASSERT_TRUE(manager->write_held_cache("value", ticket));
    EXPECT_EQ(manager->cache_member("value", "count"), Value(3));
    expect_members(*open());
    // A typed snapshot's member, read again after each kind of write.
    const std::string registry_key(CARD_UNIVERSE_REGISTRY);
    // Reads anew on each call, so the checks below show whether an earlier answer outlived a
    // write.
    const auto universe = [&] { return manager->cache_member(registry_key, "universe_uid"); };
    // Nothing is cached under this key yet.
    EXPECT_EQ(universe(), Value());
    manager->cache(registry_key, Value::map({{"universe_uid", "u-1"}, {"publication_id", "p-1"}}));
    EXPECT_EQ(universe(), Value("u-1"));
    // The same read twice in a row, with no write in between, has to give the same answer.
    EXPECT_EQ(universe(), Value("u-1"));
    EXPECT_EQ(manager->cache_member(registry_key, "publication_id"), Value("p-1"));
    // A write of several keys must replace what the reads above may have left in memory. The
    // second member also changes from text to a fraction.
    manager->cache_many(Value::map({{registry_key, Value::map({{"universe_uid", "u-2"}, {"publication_id", 7.5}})}}));
    EXPECT_EQ(universe(), Value("u-2"));
    EXPECT_EQ(manager->cache_member(registry_key, "publication_id"), Value(7.5));
    const std::uint64_t registry_ticket =
        manager->hold_cache(registry_key, Value::map({{"universe_uid", "u-3"}, {"publication_id", 8.5}}));
    EXPECT_EQ(universe(), Value("u-3"));
    ASSERT_TRUE(manager->write_held_cache(registry_key, registry_ticket));
    // Writing the held value must not change what is read: it was "u-3" before and stays so.
    EXPECT_EQ(universe(), Value("u-3"));
    EXPECT_EQ(manager->cache_member(registry_key, "publication_id"), Value(8.5));
    EXPECT_EQ(open()->cache_member(registry_key, "universe_uid"), Value("u-3"));
    (void)manager->reset_for_new_universe(dir.path() / "backup.sqlite3");
    // After the reset the member must agree with the whole value, whatever that is, and the next
    // line adds that there is no universe id left.
    EXPECT_EQ(universe(), member_of(manager->cache(registry_key), "universe_uid"));
    EXPECT_EQ(universe(), Value());
    // A damaged body fails the read as the whole value's read fails.
    manager->cache("value", stored);
    {
        Connection connection(file());
        // Cuts the JSON off after the first key, through a separate connection, so the open
        // manager is not told.
        connection.exec("UPDATE cache SET body = '{\"text\": ' WHERE key = 'value'");
    }
    // A new manager, since it has to take the value from the damaged file.
    const auto reopened = open();
    // The error names the cache key, here "value", and not the member that was asked for.
    test::expect_error<ValueError>([&] { (void)reopened->cache_member("value", "text"); },
                                   std::string(CACHE_VALUE_DAMAGED) + "value");
}

TEST_F(ManagerTest, TheCacheMarkMovesWithEveryChangeOfACachedValueAndWithNoRead) {
    const auto manager = open(registry);
    const std::string key(CARD_UNIVERSE_REGISTRY);
    manager->cache(key, Value::map({{"universe_uid", "u-1"}}));
    // `moves` says whether the step should change the mark.
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    };
    // Filled by the step that holds a value and used by the one that writes it, so those two must
    // stay in this order. It is declared here because both capture it by reference.
    std::uint64_t ticket = 0;
    // The mark covers the whole cache and not one key: writing "other" moves it too. It moves
    // again when a held value is written, although readers already saw that value.
    const std::vector<Step> steps{
        {"a read", [&] { (void)manager->cache(key); }, false},
        {"a member read", [&] { (void)manager->cache_member(key, "universe_uid"); }, false},
        {"a read of several", [&] { (void)manager->cache_values(std::vector<std::string>{key}); }, false},
        {"a stored match", [&] { (void)manager->save_detected(test::write_loop_record(1)); }, false},
        {"a cache write", [&] { manager->cache(key, Value::map({{"universe_uid", "u-2"}})); }, true},
        {"a write of another key", [&] { manager->cache("other", Value::map({{"n", 1}})); }, true},
        {"a write of several", [&] { manager->cache_many(Value::map({{key, Value::map({{"universe_uid", "u-3"}})}})); }, true},
        {"a held value", [&] { ticket = manager->hold_cache(key, Value::map({{"universe_uid", "u-4"}})); }, true},
        {"the held value written", [&] { ASSERT_TRUE(manager->write_held_cache(key, ticket)); }, true},
        {"a cleared history", [&] { (void)manager->clear_local_history(); }, true},
        {"a universe reset", [&] { (void)manager->reset_for_new_universe(dir.path() / "backup.sqlite3"); }, true},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = manager->cache_mark();
        step.run();
        // Checks for a difference only, so nothing here depends on how the mark changes or by how
        // much.
        EXPECT_EQ(manager->cache_mark() != before, step.moves) << step.what;
    }
    // A read taken after a mark that still stands is what the cache answers.
    const std::uint64_t mark = manager->cache_mark();
    const Value read = manager->cache(key);
    // Shows how a reader can use the mark: take it, read, and keep the result for as long as the
    // mark is the same. Taking it after the read could miss a change made in between.
    EXPECT_EQ(manager->cache_mark(), mark);
    EXPECT_EQ(read, manager->cache(key));
}

TEST_F(ManagerTest, AnyImportedGameIsACountAboveZero) {
    const auto manager = open(registry);
    EXPECT_FALSE(any_imported_visible(*manager->snapshot()));
    ASSERT_TRUE(manager->save_detected(test::write_loop_record(1)));
    // A detected match is stored, but it is not an import, so the answer stays false.
    EXPECT_FALSE(any_imported_visible(*manager->snapshot()));
    const HdtSourceReport report = read_hdt_history(test::shared_fixture("hdt/2018/DeckStats.xml").string());
    ASSERT_GE(report.records.size(), 2U);
    // Two records are enough to test the step from some to none.
    const std::vector<Value> two(report.records.begin(), report.records.begin() + 2);
    ASSERT_EQ(manager->save_imported_many(two), 2);
    EXPECT_TRUE(any_imported_visible(*manager->snapshot()));
    // Each deleted in turn: the last one deleted leaves none.
    std::vector<Value> imported;
    // The records are gathered before the first deletion, so the loop below does not depend on a
    // list that changes while it runs.
    for (const Value& record : manager->records(true)) {
        if (record["import_provider"] == Value("hdt")) imported.push_back(record);
    }
    ASSERT_EQ(imported.size(), 2U);
    for (const Value& record : imported) {
        (void)manager->set_deleted(record, true);
        // After the first deletion one import is left and both sides are true. After the second
        // the count is 0 and both are false.
        EXPECT_EQ(any_imported_visible(*manager->snapshot()), imported_visible_count(*manager->snapshot()) > 0);
    }
    EXPECT_FALSE(any_imported_visible(*manager->snapshot()));
}

}  // namespace lorvane::store
