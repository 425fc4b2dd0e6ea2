/*
 * Opens databases in temporary folders and checks what a schema migration leaves in the file,
 * whether it succeeds, fails or is refused. PersistentStore runs a StorageSchemaMigrator while it
 * opens a path, and two tests call the migrator's apply on a Connection of their own. The outcome
 * comes back as SchemaReady, read here as version found, version reached and migrations applied.
 * Results are then read back through the path, so work must be committed before it shows up there.
 */
#include "store/database/schema.h"

#include <gtest/gtest.h>

#include <random>

#include "base/error.h"
#include "database_test_util.h"
#include "store/database/persistent_store.h"
#include "store/database/sqlite.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using testing::database_in;
using testing::query_int;
using testing::query_texts;

// SQLite drops IF NOT EXISTS when it records a table's SQL in sqlite_master, so the written
// statement is cut the same way before comparing: "CREATE TABLE IF NOT EXISTS t (x)" becomes
// "CREATE TABLE t (x)". The marker must be present, since erase throws std::out_of_range when find
// returns npos.
std::string without_if_not_exists(std::string_view statement) {
    std::string text(statement);
    const std::string marker = "IF NOT EXISTS ";
    text.erase(text.find(marker), marker.size());
    return text;
}

// A new file in a new account folder: the six tables exactly as written,
// nothing else, user_version 1.
TEST(StorageSchema, NewFileGetsTheSixTablesAndVersionOne) {
    test::TempDir dir;
    const auto folder = dir.path() / "profile" / "0123456789abcdef01234567";
    const PersistentStore store(database_in(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(store.schema(), (SchemaReady{0, 1, {1}}));
    EXPECT_EQ(store.path(), database_in(folder));

    // Ordering by rowid gives the tables in the order they were created, so this also checks that
    // the statements ran in their listed order.
    std::vector<std::string> expected;
    for (std::string_view statement : SCHEMA_V1_STATEMENTS) expected.push_back(without_if_not_exists(statement));
    EXPECT_EQ(query_texts(store.path(), "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"), expected);
    // Only the primary keys' own indexes; no index, trigger or view of ours.
    EXPECT_EQ(query_int(store.path(), "SELECT COUNT(*) FROM sqlite_master WHERE type != 'table' AND sql IS NOT NULL"), 0);
    EXPECT_EQ(query_int(store.path(), "PRAGMA user_version"), 1);
    EXPECT_EQ(query_texts(store.path(), "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
}

TEST(StorageSchema, ReopeningAppliesNothingAndALostTableComesBack) {
    test::TempDir dir;
    const auto path = database_in(dir.path());
    (void)PersistentStore(path);
    {
        Connection connection(path);
        connection.exec(
            "INSERT INTO records (id, body) VALUES ('a', '{}'); INSERT INTO cache (key, body) VALUES ('k', '1');"
            "INSERT INTO mask_outbox (id, body) VALUES ('a', '{}'); INSERT INTO imports (digest) VALUES ('d');"
            "INSERT INTO local_match_exclusions (id) VALUES ('a')");
    }
    const PersistentStore reopened(path);
    // Version 1 found, version 1 reached, empty list: no migration counts as applied.
    EXPECT_EQ(reopened.schema(), (SchemaReady{1, 1, {}}));
    EXPECT_EQ(query_int(path, "SELECT (SELECT COUNT(*) FROM records) + (SELECT COUNT(*) FROM cache) + "
                              "(SELECT COUNT(*) FROM mask_outbox) + (SELECT COUNT(*) FROM imports) + "
                              "(SELECT COUNT(*) FROM local_match_exclusions)"),
              5);

    // Dropping a table leaves user_version at 1, so the version number alone can't reveal the
    // loss, and the table comes back without migration 1 being reported as applied.
    Connection(path).exec("DROP TABLE local_match_exclusions");
    const PersistentStore repaired(path);
    EXPECT_EQ(repaired.schema(), (SchemaReady{1, 1, {}}));
    EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'local_match_exclusions'"), 1);
    EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM records"), 1);
}

// A file of a later (or impossible) version is refused and left byte for byte.
TEST(StorageSchema, NewerOrNegativeVersionIsRefusedAndUntouched) {
    // 2 is the first version above the latest known one, 1000 lies far above it, and -1 is below
    // the 0 of a new file.
    for (const int version : {2, -1, 1000}) {
        SCOPED_TRACE(version);
        test::TempDir dir;
        const auto path = database_in(dir.path());
        (void)PersistentStore(path);
        Connection(path).exec("INSERT INTO records (id, body) VALUES ('a', '{}'); PRAGMA user_version = " +
                              std::to_string(version));
        const std::string before = test::read_file(path);
        test::expect_error<StateError>([&] { (void)PersistentStore(path); }, SCHEMA_NEWER_THAN_CLIENT);
        test::expect_error<StateError>([&] { (void)PersistentStore(path); },
                                       "Local database schema is newer than this client supports");
        EXPECT_EQ(test::read_file(path), before);
        EXPECT_TRUE(testing::leftovers(dir.path()).empty());
    }
}

// Migration 1 fails on its second statement: its first table is gone again
// and user_version is 0, whether the store or a caller's own transaction ran
// it (a caller that catches the error keeps its own earlier work).
TEST(StorageSchema, FailedMigrationLeavesNoTrace) {
    // The unclosed parenthesis is a syntax error, met after the first table has been created, so
    // there is real work to undo.
    const StorageSchemaMigrator broken({SchemaMigration(1, {"CREATE TABLE first (x)", "CREATE TABLE second ("})});
    {
        test::TempDir dir;
        const auto path = database_in(dir.path());
        EXPECT_THROW((void)PersistentStore(path, {}, broken), DatabaseError);
        EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM sqlite_master"), 0);
        EXPECT_EQ(query_int(path, "PRAGMA user_version"), 0);
    }
    {
        test::TempDir dir;
        const auto path = database_in(dir.path());
        Connection connection(path);
        // The caller's transaction is already open, so apply has to undo its own statements
        // without ending it; a full ROLLBACK would also remove the table named caller.
        Transaction transaction(connection);
        connection.exec("CREATE TABLE caller (x)");
        EXPECT_THROW((void)broken.apply(connection), DatabaseError);
        EXPECT_TRUE(connection.in_transaction());
        transaction.commit();
        EXPECT_EQ(query_texts(path, "SELECT name FROM sqlite_master"), std::vector<std::string>{"caller"});
        EXPECT_EQ(query_int(path, "PRAGMA user_version"), 0);
    }
    {
        // A second migration that fails halfway on a version-1 file.
        test::TempDir dir;
        const auto path = database_in(dir.path());
        (void)PersistentStore(path);
        // Migration 1 is needed in the list because versions must run from 1 without a gap. The
        // file is already at 1, so migration 2 alone runs: it creates extra, then fails on the
        // table that doesn't exist.
        const StorageSchemaMigrator later(
            {schema_migrations()[0], SchemaMigration(2, {"CREATE TABLE extra (x)", "INSERT INTO nowhere VALUES (1)"})});
        try {
            (void)PersistentStore(path, {}, later);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "no such table: nowhere");
        }
        EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 0);
        EXPECT_EQ(query_int(path, "PRAGMA user_version"), 1);
    }
}

// On a bare connection the migrator begins the immediate transaction itself
// and leaves it to the caller.
TEST(StorageSchema, BareConnectionGetsATransactionToCommit) {
    test::TempDir dir;
    const auto path = database_in(dir.path());
    Connection connection(path);
    const SchemaReady ready = StorageSchemaMigrator().apply(connection);
    EXPECT_EQ(ready, (SchemaReady{0, 1, {1}}));
    // ASSERT rather than EXPECT: COMMIT without an open transaction is itself an error.
    ASSERT_TRUE(connection.in_transaction());
    connection.exec("COMMIT");
    EXPECT_EQ(query_int(path, "PRAGMA user_version"), 1);
}

TEST(StorageSchema, MigrationsAreChecked) {
    // Versions run from 1 to 2147483647, the largest value of the signed 32-bit field that holds
    // user_version; 2147483648 is one too many.
    test::expect_error<ValueError>([] { (void)SchemaMigration(0, {"SELECT 1"}); }, INVALID_MIGRATION_VERSION);
    test::expect_error<ValueError>([] { (void)SchemaMigration(2147483648LL, {"SELECT 1"}); },
                                   INVALID_MIGRATION_VERSION);
    EXPECT_EQ(SchemaMigration(2147483647LL, {"SELECT 1"}).version(), 2147483647LL);
    test::expect_error<ValueError>([] { (void)SchemaMigration(1, {}); }, MIGRATION_WITHOUT_STATEMENTS);
    // A blank statement is refused even beside a valid one.
    test::expect_error<ValueError>([] { (void)SchemaMigration(1, {"SELECT 1", " \n\t"}); },
                                   MIGRATION_WITHOUT_STATEMENTS);
    // The list must start at 1 and rise by one: 2 alone fails, and so does 1 followed by 3.
    test::expect_error<ValueError>([] { (void)StorageSchemaMigrator({SchemaMigration(2, {"SELECT 1"})}); },
                                   MIGRATIONS_OUT_OF_ORDER);
    test::expect_error<ValueError>(
        [] { (void)StorageSchemaMigrator({SchemaMigration(1, {"SELECT 1"}), SchemaMigration(3, {"SELECT 1"})}); },
        MIGRATIONS_OUT_OF_ORDER);
    EXPECT_EQ(StorageSchemaMigrator().latest_version(), 1);
}

// Random bytes under the database's name: SQLite's own refusal at open, and
// the file is never rewritten.
TEST(StorageSchema, FileThatIsNoDatabaseIsRefusedAndKept) {
    test::TempDir dir;
    const auto path = database_in(dir.path());
    std::mt19937 random(20261217);
    // 8192 bytes cover the whole 100-byte header, where SQLite looks for its signature. An empty
    // file wouldn't do, as SQLite takes that for a new database.
    std::string bytes(8192, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    try {
        (void)PersistentStore(path);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "file is not a database");
        EXPECT_EQ(e.code(), 26);  // SQLITE_NOTADB
        EXPECT_EQ(e.kind(), "DatabaseError");
    }
    EXPECT_EQ(test::read_file(path), bytes);
    EXPECT_TRUE(testing::leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace lorvane::store
