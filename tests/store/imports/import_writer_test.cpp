// The import writer on a real account file through the data manager.
#include "store/imports/import_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;

constexpr double IMPORT_WRITER_NOW = 1800000000;  // 2027-01-15

// Prints the first column of the rows of six tables in a fixed order, and the second column as
// well except for imports and local_match_exclusions. Equal dumps before and after a failed import
// show that none of this changed.
std::string import_writer_dump(const std::filesystem::path& path) {
    Connection connection(path, {.create = false});
    std::string out;
    for (const char* table : {"records", "cache", "imports", "history_audit", "mask_outbox", "local_match_exclusions"}) {
        Statement statement = connection.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        out += std::string(table) + ":\n";
        while (statement.step()) {
            out += std::string(statement.column_text(0)) + "|";
            if (std::string_view(table) != "imports" && std::string_view(table) != "local_match_exclusions") {
                out += std::string(statement.column_text(1));
            }
            out += "\n";
        }
    }
    return out;
}

std::int64_t count(const std::filesystem::path& path, const std::string& sql) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

Value audit(const std::string& id) { return Value::map({{"id", id}, {"provider", "hdt"}, {"valid", true}}); }

Value record(std::int64_t i) { return test::write_loop_record(i); }
// The same number gives the same id on each call, so a test can name a record's id before that
// record is stored.
std::string id_of(std::int64_t i) { return record(i)["id"].as_string(); }

const MigrationCheckpoint CHECKPOINT{"tracker_migration:v1:u:abc",
                                     Value::map({{"completed", true}, {"report", Value::map({{"provider", "hdt"}})}})};

// Gives each test an account file that already holds one capture with an outbox row and an
// exclusion, so that removals have something to act on.
class ImportWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<PersistentDataManager>(
            file(), std::make_shared<LocalStore>(file(), LocalStoreOptions{.clock = contract::TimeBucketClock([] { return IMPORT_WRITER_NOW; })}),
            registry);
        manager->set_on_changed([this] { ++publications; });
        // A stored capture with its outbox row and an exclusion.
        ASSERT_TRUE(manager->enqueue_mask(test::write_loop_capture(1)));
        captured = manager->records().front()["id"].as_string();
        manager->set_record_excluded(captured, true);
        // The changes made during set-up may run the callback too, so the count starts again from
        // 0 for the test.
        publications = 0;
    }

    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "matches.sqlite3"; }

    // Declared first and so destroyed last: the folder outlives the manager that uses the file in
    // it.
    test::TempDir dir;
    std::shared_ptr<runtime::DatasetVersionRegistry> registry = std::make_shared<runtime::DatasetVersionRegistry>();
    std::unique_ptr<PersistentDataManager> manager;
    std::string captured;
    std::atomic<int> publications{0};
};

TEST_F(ImportWriterTest, AppliesEverythingInOneTransactionAndPublishesOnce) {
    ASSERT_EQ(count(file(), "SELECT count(*) FROM mask_outbox"), 1);
    ASSERT_EQ(count(file(), "SELECT count(*) FROM local_match_exclusions"), 1);
    const std::int64_t stamp = registry->stamp("matches");
    const auto counts = manager->apply_history_import_batches(
        batches_of({ImportCommitBatch({record(10), record(11)}, {audit("a"), audit("b")}, {captured}),
                    ImportCommitBatch({record(12)}, {audit("c")}, {})}),
        CHECKPOINT);
    // The two batches add 2 + 1 records and 2 + 1 audit rows and remove the one capture.
    EXPECT_EQ(counts, (MigrationImportCounts{3, 3, 1}));
    EXPECT_EQ(counts.to_value(), Value::map({{"valid", 3}, {"audit", 3}, {"invalid_removed", 1}}));
    EXPECT_EQ(count(file(), "SELECT count(*) FROM records"), 3);
    EXPECT_EQ(count(file(), "SELECT count(*) FROM history_audit"), 3);
    // Removing a record takes its outbox row and its exclusion with it.
    EXPECT_EQ(count(file(), "SELECT count(*) FROM mask_outbox"), 0);
    EXPECT_EQ(count(file(), "SELECT count(*) FROM local_match_exclusions"), 0);
    EXPECT_EQ(manager->read_import_checkpoint(CHECKPOINT.key), CHECKPOINT.payload);
    EXPECT_EQ(manager->read_import_checkpoint("tracker_migration:v1:u:other"), Value::list({}));
    // Two batches were applied, yet the version goes up by one and the callback runs once, so
    // readers see the import as a single change.
    EXPECT_EQ(registry->stamp("matches"), stamp + 1);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(manager->snapshot()->records.size(), 3U);
    EXPECT_FALSE(manager->snapshot()->is_excluded(captured));
}

TEST_F(ImportWriterTest, RepeatedRefusalsCountOnceAndAStagedIdStaysStored) {
    const std::string kept = id_of(20);
    const auto counts = manager->apply_history_import_batches(
        batches_of({ImportCommitBatch({}, {}, {captured, captured, "", kept}),
                    ImportCommitBatch({record(20)}, {}, {captured})}));
    EXPECT_EQ(counts, (MigrationImportCounts{1, 0, 2}));
    EXPECT_EQ(count(file(), "SELECT count(*) FROM records"), 1);
    ASSERT_EQ(manager->snapshot()->records.size(), 1U);
    EXPECT_EQ(manager->snapshot()->records.front()["id"], Value(kept));
    // Without a checkpoint no cache row is written.
    EXPECT_EQ(count(file(), "SELECT count(*) FROM cache WHERE key LIKE 'tracker_migration:%'"), 0);
}

TEST_F(ImportWriterTest, AnEmptyImportStillWritesItsCheckpoint) {
    const auto before = manager->snapshot();
    // The checkpoint may come from a function instead of a ready value; the function runs during
    // the import and can still refuse it by throwing.
    std::function<std::optional<MigrationCheckpoint>()> receipt = [] { return CHECKPOINT; };
    EXPECT_EQ(manager->apply_history_import_batches(batches_of({}), receipt), (MigrationImportCounts{}));
    EXPECT_EQ(manager->read_import_checkpoint(CHECKPOINT.key), CHECKPOINT.payload);
    // With no record touched the manager keeps the snapshot it had and publishes nothing, though
    // the checkpoint row is written.
    EXPECT_EQ(manager->snapshot(), before);
    EXPECT_EQ(publications, 0);
}

TEST_F(ImportWriterTest, AFailureBeforeTheCommitChangesNothing) {
    const std::string before = import_writer_dump(file());
    const auto snapshot = manager->snapshot();
    MutableValue refused = thaw(record(31));
    refused["opponent_class"] = "KAZAKUS";
    // The first batch is good and the second is not, so the good record, audit row and removal
    // must not reach the account file either.
    test::expect_error<ValueError>(
        [&] {
            (void)manager->apply_history_import_batches(
                batches_of({ImportCommitBatch({record(30)}, {audit("a")}, {captured}),
                            ImportCommitBatch({freeze(std::move(refused))}, {}, {})}),
                CHECKPOINT);
        },
        "Invalid opponent class");
    test::expect_error<ValueError>(
        [&] {
            (void)manager->apply_history_import_batches(batches_of({ImportCommitBatch({}, {Value::map({})}, {})}));
        },
        "History audit row requires id");
    // Throws after good batches have been taken in; the error must reach the caller unchanged.
    std::function<std::optional<MigrationCheckpoint>()> refusal = []() -> std::optional<MigrationCheckpoint> {
        throw StateError("History changed since it was judged");
    };
    test::expect_error<StateError>(
        [&] {
            (void)manager->apply_history_import_batches(
                batches_of({ImportCommitBatch({record(30)}, {audit("a")}, {captured})}), refusal);
        },
        "History changed since it was judged");
    EXPECT_EQ(import_writer_dump(file()), before);
    EXPECT_EQ(manager->snapshot(), snapshot);
    EXPECT_EQ(publications, 0);
}

TEST_F(ImportWriterTest, StagingUsesATemporaryFileAndNeverLocksTheAccountFile) {
    LocalStore& store = *manager->backend();
    // Starts at a value SQLite does not report, so the 1 below shows that the hook ran. In SQLite
    // 1 stands for temporary tables in a file and 2 for memory.
    std::int64_t temp_store = -1;
    MigrationImportWriter(store, [&](Connection& connection) {
        Statement statement = connection.prepare("PRAGMA temp_store");
        statement.step();
        temp_store = statement.column_int64(0);
    }).commit(batches_of({ImportCommitBatch({record(40)}, {}, {})}));
    EXPECT_EQ(temp_store, 1);

    // Another connection writes while the batches are staged: at once, and
    // the import then refuses to apply over the changed file.
    int pulled = 0;
    // Hands out three batches and then the end. The second call, with pulled going from 1 to 2,
    // writes through another connection before it returns its batch, so the change falls between
    // two batches.
    const ImportBatchSource source = [&]() -> std::optional<ImportCommitBatch> {
        if (pulled++ == 1) {
            // With no busy timeout the insert would fail at once if the import held a lock on the
            // account file.
            Connection other(file(), {.create = false, .busy_timeout = 0ms});
            other.exec("INSERT INTO cache (key, body) VALUES ('other', '1')");
        }
        if (pulled > 3) return std::nullopt;
        return ImportCommitBatch({record(40 + pulled)}, {audit("w" + std::to_string(pulled))}, {captured});
    };
    const std::string before = import_writer_dump(file());
    const auto snapshot = manager->snapshot();
    test::expect_error<ValueError>([&] { (void)manager->apply_history_import_batches(source, CHECKPOINT); },
                                   "Local history changed during migration. Try again.");
    std::string after = import_writer_dump(file());
    const auto other = after.find("other|1\n");
    ASSERT_NE(other, std::string::npos);
    // The row "other|1" and its line end are 8 characters; without them the dump must equal the
    // first one, which shows that no batch was applied.
    after.erase(other, 8);
    EXPECT_EQ(after, before);
    EXPECT_EQ(manager->snapshot(), snapshot);
}

TEST_F(ImportWriterTest, TheApplyWaitsForAnotherWriterAndHoldsTheWriteLockForTheCheckpoint) {
    std::atomic<bool> released{false};
    std::latch holding(1);
    std::thread holder;
    int pulled = 0;
    const ImportBatchSource source = [&]() -> std::optional<ImportCommitBatch> {
        if (pulled++ == 0) return ImportCommitBatch({record(50)}, {audit("x")}, {});
        holder = std::thread([&] {
            Connection other(file(), {.create = false});
            other.exec("BEGIN IMMEDIATE");
            // The latch opens once the lock is held, so the source cannot report its end before
            // there is a writer for the apply to wait for.
            holding.count_down();
            std::this_thread::sleep_for(300ms);
            // Set before COMMIT, while the lock is still held, so a receipt that runs after the
            // release surely sees true; set after it, the receipt could run first and read false.
            // The transaction writes nothing, so the import does not refuse it as a changed
            // history.
            released = true;
            other.exec("COMMIT");
        });
        holding.wait();
        return std::nullopt;
    };
    bool waited = false;
    std::string locked;
    std::function<std::optional<MigrationCheckpoint>()> receipt = [&] {
        waited = released.load();
        // The error text is kept rather than thrown on, since an exception from the receipt would
        // end the import.
        try {
            Connection second(file(), {.create = false, .busy_timeout = 100ms});
            second.exec("BEGIN IMMEDIATE");
        } catch (const DatabaseError& e) {
            locked = e.what();
        }
        return CHECKPOINT;
    };
    const auto counts = manager->apply_history_import_batches(source, receipt);
    // The thread refers to locals of this test, so it must end before they go out of scope.
    holder.join();
    EXPECT_EQ(counts, (MigrationImportCounts{1, 1, 0}));
    EXPECT_TRUE(waited);
    EXPECT_EQ(locked, "database is locked");
    EXPECT_EQ(manager->read_import_checkpoint(CHECKPOINT.key), CHECKPOINT.payload);
}

}  // namespace
}  // namespace lorvane::store
