/*
 * Checks that a backup is a complete, equal copy of a live store, that it works while another
 * connection holds the write lock, and that a failure leaves the source and the target folder as
 * they were. A fixture fills a store with 1000 records, and the test tool dumps source and copy as
 * text for comparison.
 */
#include "store/database/backup.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "database_test_util.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using testing::database_in;
using testing::leftovers;
using testing::open_store;
using testing::query_int;

// A failed tool run is recorded as a test failure, but its output is still returned, so the caller
// goes on to compare it.
std::string dump(const std::filesystem::path& folder) {
    const test::ProcessResult result = test::run_test_tool({"store", "dump", folder.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// Members are built in the order declared and destroyed in reverse: the folder must exist before
// the store opens in it, and the repository shares that store.
class Backup : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<PersistentStore> store = open_store(dir.path() / "account");
    HistoryRecordRepository records{store};
    std::filesystem::path copy_folder = dir.path() / "copy";

    void SetUp() override {
        std::vector<Value> rows;
        for (int i = 0; i < 1000; ++i) rows.push_back(test::write_loop_record(i));
        records.put_many(rows);
        // The copy's folder has to be there beforehand, since a backup into a missing folder
        // fails, as FailedCopyLeavesNothing shows.
        std::filesystem::create_directories(copy_folder);
    }
};

TEST_F(Backup, CopyIsWholeAndEqual) {
    backup_database(*store, database_in(copy_folder));
    const test::ProcessResult check = test::run_test_tool({"store", "check", copy_folder.string()});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.out,
              R"({"integrity":"ok","user_version":1,"tables":["cache","history_audit","imports","local_match_exclusions",)"
              R"("mask_outbox","records"],"records":1000,"outbox":0,"acknowledged":0,"exclusions":0,"cache":0})"
              "\n");
    const std::string source = dump(store->path().parent_path());
    // The dump has one line per record, so this also rules out two empty dumps passing as equal.
    EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 1000);
    EXPECT_EQ(dump(copy_folder), source);
    EXPECT_TRUE(leftovers(copy_folder).empty());
    // A second copy replaces the first.
    records.clear();
    // The source is now empty, so a count of 0 proves that the old 1000 rows were replaced and not
    // merged.
    backup_database(*store, database_in(copy_folder));
    EXPECT_EQ(query_int(database_in(copy_folder), "SELECT COUNT(*) FROM records"), 0);
}

// While the caller's connection holds the writer lock, the copy still reads
// and holds the committed state; what the caller writes later is not in it.
TEST_F(Backup, RunsUnderTheCallersWriteLock) {
    const std::string before = dump(store->path().parent_path());
    Connection caller = store->connect();
    Transaction transaction(caller);
    backup_database(*store, database_in(copy_folder));
    // Passing the caller's connection puts this write inside the open transaction. SQLite allows
    // one writer at a time, so a separate connection could not write until the commit.
    records.put_many(std::vector<Value>{test::write_loop_record(5000)}, PutMode::insert, &caller);
    transaction.commit();
    EXPECT_EQ(dump(copy_folder), before);
    // The store has the 1000 original records plus number 5000, while the copy still equals the
    // earlier dump.
    EXPECT_EQ(records.count(), 1001);
}

TEST_F(Backup, FailedCopyLeavesNothing) {
    const std::string source = test::read_file(store->path());
    const auto missing = dir.path() / "missing" / "matches.sqlite3";
    try {
        backup_database(*store, missing);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "unable to open database file");
    }
    // The failed backup must not create the missing parent folder either.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    // A target that cannot be replaced (a folder of that name): FileError.
    const auto blocked = copy_folder / "matches.sqlite3";
    // The inner folder makes the target a directory that is not empty, which a file cannot replace
    // by renaming; it must also survive the attempt.
    std::filesystem::create_directories(blocked / "inside");
    try {
        backup_database(*store, blocked);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string_view(e.what()).find(blocked.string()), std::string_view::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
    EXPECT_TRUE(leftovers(copy_folder).empty());
    EXPECT_TRUE(leftovers(store->path().parent_path()).empty());
    // Compares the whole source file with its content from before both failures.
    EXPECT_EQ(test::read_file(store->path()), source);
}

}  // namespace
}  // namespace lorvane::store
