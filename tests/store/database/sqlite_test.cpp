/*
 * Exercises the layer over SQLite: Connection, Statement, Transaction, Savepoint and
 * placeholder_list. A Connection prepares a Statement, whose parameters are numbered from 1 and
 * whose columns are numbered from 0. Transaction and Savepoint undo their work at the end of their
 * block unless commit or release was called. Failures reported by SQLite arrive as DatabaseError,
 * while arguments the layer itself refuses raise ValueError or TypeError.
 */
#include "store/database/sqlite.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/error.h"
#include "database_test_util.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using testing::query_int;

// Every scalar a Value can hold goes in as a parameter and comes back with
// its SQLite type; quotes and NUL bytes in text are data, never SQL.
TEST(Sqlite, ScalarsRoundTripAsParameters) {
    test::TempDir dir;
    Connection connection(dir.path() / "t.sqlite3");
    // The column has no declared type, so SQLite applies no conversion and typeof shows the type
    // that was bound.
    connection.exec("CREATE TABLE t (v)");
    // The NUL case gives its length of 3, because a plain literal would end at the NUL. SQLite has
    // no boolean type, so true is stored as the integer 1.
    const struct Case {
        Value value;
        const char* type;
    } cases[] = {
        {Value(), "null"},
        {Value(true), "integer"},
        {Value(std::numeric_limits<std::int64_t>::min()), "integer"},
        {Value(0.1), "real"},
        {Value("x'); DROP TABLE t; --"), "text"},
        {Value(std::string("a\0b", 3)), "text"},
        {Value("é"), "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        connection.exec("DELETE FROM t");
        connection.prepare("INSERT INTO t (v) VALUES (?)").bind(1, c.value).run();
        Statement read = connection.prepare("SELECT v, typeof(v) FROM t");
        ASSERT_TRUE(read.step());
        EXPECT_EQ(read.column_text(1), c.type);
        switch (c.value.kind()) {
            case Value::Kind::null: EXPECT_TRUE(read.is_null(0)); break;
            case Value::Kind::boolean: EXPECT_EQ(read.column_int64(0), 1); break;
            case Value::Kind::integer: EXPECT_EQ(read.column_int64(0), c.value.as_int()); break;
            case Value::Kind::real: EXPECT_EQ(read.column_double(0), 0.1); break;
            default: EXPECT_EQ(read.column_text(0), c.value.as_string()); break;
        }
        EXPECT_FALSE(read.step());
    }
    test::expect_error<TypeError>([&] { connection.prepare("SELECT ?").bind(1, Value::list({1})); },
                                  SQL_PARAMETER_NOT_SCALAR);
    // t is still the one object in the file, so the quoted DROP TABLE was kept as text.
    EXPECT_EQ(query_int(dir.path() / "t.sqlite3", "SELECT COUNT(*) FROM sqlite_master"), 1);
}

TEST(Sqlite, ErrorsCarrySqliteTextAndExtendedCode) {
    test::TempDir dir;
    Connection connection(dir.path() / "t.sqlite3");
    connection.exec("CREATE TABLE records (id TEXT PRIMARY KEY, body TEXT NOT NULL)");
    Statement insert = connection.prepare("INSERT INTO records (id, body) VALUES (?, ?)");
    insert.bind(1, "a").bind(2, "{}").run();
    // reset keeps the bound values, so the next run inserts the id a again and breaks the primary
    // key.
    insert.reset();
    try {
        insert.run();
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: records.id");
        // The extended code holds the primary code in its low byte: 6 * 256 + 19 = 1555, where 19
        // is the general constraint error.
        EXPECT_EQ(e.code(), 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
    }
    test::expect_error<DatabaseError>([&] { (void)connection.prepare("SELECT missing FROM records"); },
                                      "no such column: missing");
    test::expect_error<DatabaseError>([&] { (void)Connection(dir.path() / "absent.sqlite3", {.create = false}); },
                                      "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.sqlite3"));
}

// A transaction or savepoint that is not ended explicitly undoes its work.
TEST(Sqlite, ScopesRollBackUnlessEnded) {
    test::TempDir dir;
    const auto path = dir.path() / "t.sqlite3";
    Connection connection(path);
    connection.exec("CREATE TABLE t (v)");
    {
        Transaction transaction(connection);
        connection.exec("INSERT INTO t VALUES (1)");
    }
    EXPECT_FALSE(connection.in_transaction());
    {
        Transaction transaction(connection, TransactionMode::deferred);
        connection.exec("INSERT INTO t VALUES (2)");
        {
            Savepoint kept(connection, "kept");
            connection.exec("INSERT INTO t VALUES (3)");
            kept.release();
        }
        {
            Savepoint undone(connection, "undone");
            connection.exec("INSERT INTO t VALUES (4)");
        }
        EXPECT_TRUE(connection.in_transaction());
        transaction.commit();
    }
    // Rows 2 and 3 joined without a separator read as the integer 23; a surviving 1 or 4 would add
    // a digit.
    EXPECT_EQ(query_int(path, "SELECT group_concat(v, '') FROM t"), 23);
    // A savepoint name becomes part of the SQL text, as SQLite can't bind names, so it is checked
    // before use.
    test::expect_error<ValueError>([&] { Savepoint bad(connection, "x; DROP TABLE t"); }, INVALID_SAVEPOINT_NAME);
    EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM t"), 2);
}

TEST(Sqlite, PathsAreUtf8AndConnectionsMove) {
    test::TempDir dir;
    const auto folder = dir.path() / std::filesystem::path(u8"Spiel daten é 日本");
    std::filesystem::create_directories(folder);
    Connection first(folder / "t.sqlite3");
    first.exec("CREATE TABLE t (v)");
    // The move hands the open connection over, so moved is the one to use from here on.
    Connection moved(std::move(first));
    moved.prepare("INSERT INTO t VALUES (?)").bind(1, 7).run();
    EXPECT_EQ(moved.changes(), 1);
    EXPECT_EQ(query_int(folder / "t.sqlite3", "SELECT v FROM t"), 7);
}

TEST(Sqlite, PlaceholderLists) {
    EXPECT_EQ(placeholder_list(1), "(?)");
    EXPECT_EQ(placeholder_list(3), "(?,?,?)");
    // Two parentheses, 500 question marks and 499 commas make 1001 characters.
    EXPECT_EQ(placeholder_list(500).size(), 2 + 500 + 499);
    // Counts from 1 to 500 are accepted; 0 and 501 lie just outside.
    test::expect_error<ValueError>([] { (void)placeholder_list(0); }, INVALID_PLACEHOLDER_COUNT);
    test::expect_error<ValueError>([] { (void)placeholder_list(501); }, INVALID_PLACEHOLDER_COUNT);
}

}  // namespace
}  // namespace lorvane::store
