// Files that a damaged or foreign program left: the store reports them with
// clear errors and never skips, deletes or rewrites what it found.
#include <gtest/gtest.h>

#include <cmath>

#include "base/error.h"
#include "base/json.h"
#include "database_test_util.h"
#include "store/database/cache_table.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/database/snapshot_repository.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using testing::database_in;
using testing::open_store;
using testing::query_int;
using testing::query_texts;

TEST(DamagedData, RecordBodiesThatAreNoObjectAreNamed) {
    for (const char* body : {"{\"id\": ", "[1, 2]", "not json", ""}) {
        SCOPED_TRACE(body);
        test::TempDir dir;
        const auto store = open_store(dir.path());
        const HistoryRecordRepository records(store);
        records.put_many(std::vector<Value>{Value::map({{"id", "good"}, {"import_provider", "hdt"}})});
        Connection(store->path()).prepare("INSERT INTO records (id, body) VALUES ('bad', ?)").bind(1, body).run();

        const std::string error = std::string(STORED_RECORD_DAMAGED) + "bad";
        EXPECT_EQ(error, "Stored match record is damaged: bad");
        test::expect_error<ValueError>([&] { (void)records.all(); }, error);
        test::expect_error<ValueError>([&] { (void)records.page({}); }, error);
        test::expect_error<ValueError>([&] { (void)records.by_ids(std::vector<std::string>{"good", "bad"}); }, error);
        EXPECT_EQ(records.by_ids(std::vector<std::string>{"good"}).size(), 1u);
        // The predicates run inside SQLite; a body that is JSON but no object
        // passes them, text that is not JSON fails them with SQLite's error.
        const bool json = std::string_view(body).starts_with("[");
        if (json) {
            EXPECT_EQ(records.count(true), 0);
        } else {
            test::expect_error<DatabaseError>([&] { (void)records.count(true); }, "malformed JSON");
            test::expect_error<DatabaseError>([&] { (void)records.count(false, true); }, "malformed JSON");
            test::expect_error<DatabaseError>([&] { (void)records.iter_eligible().next_page(); }, "malformed JSON");
        }
        EXPECT_EQ(records.count(), 2);
    }
}

// A table of a known name with other columns is kept as it is; statements on
// it fail with SQLite's text and their scope rolls back.
TEST(DamagedData, ForeignTableShapesAreKeptAndFailStatements) {
    test::TempDir dir;
    const auto path = database_in(dir.path());
    {
        Connection foreign(path);
        foreign.exec(
            "CREATE TABLE records (id TEXT PRIMARY KEY, payload TEXT);"
            "CREATE TABLE mask_outbox (id TEXT PRIMARY KEY, body TEXT NOT NULL);"
            "INSERT INTO records (id, payload) VALUES ('kept', 'x')");
    }
    const auto store = std::make_shared<PersistentStore>(path);
    EXPECT_EQ(store->schema(), (SchemaReady{0, 1, {1}}));
    EXPECT_EQ(query_texts(path, "SELECT sql FROM sqlite_master WHERE name IN ('records', 'mask_outbox') ORDER BY name"),
              (std::vector<std::string>{"CREATE TABLE mask_outbox (id TEXT PRIMARY KEY, body TEXT NOT NULL)",
                                        "CREATE TABLE records (id TEXT PRIMARY KEY, payload TEXT)"}));

    const HistoryRecordRepository records(store);
    const SnapshotRepository snapshots(store);
    test::expect_error<DatabaseError>(
        [&] {
            store->transaction([&](Connection& c) {
                snapshots.put({*SnapshotRepository::key("friends"), Value::list({})}, &c);
                records.put_many(std::vector<Value>{Value::map({{"id", "new"}})}, PutMode::replace, &c);
            });
        },
        "table records has no column named body");
    EXPECT_EQ(query_int(path, "SELECT COUNT(*) FROM cache"), 0);
    test::expect_error<DatabaseError>([&] { (void)records.all(); }, "no such column: body");
    test::expect_error<DatabaseError>(
        [&] { (void)query_int(path, "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 1"); },
        "no such column: acknowledged");
    EXPECT_EQ(query_texts(path, "SELECT payload FROM records"), std::vector<std::string>{"x"});
}

// Every body is encoded before the first statement: one value that the JSON
// writer refuses writes nothing of the batch, even without a caller's scope.
TEST(DamagedData, UnwritableRecordWritesNothing) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    const HistoryRecordRepository records(store);
    const std::vector<Value> batch{Value::map({{"id", "a"}}), Value::map({{"id", "b"}, {"wins", std::nan("")}})};
    test::expect_error<ValueError>([&] { records.put_many(batch); }, FLOAT_NOT_JSON);
    test::expect_error<ValueError>([&] { records.update_many(batch); }, FLOAT_NOT_JSON);
    test::expect_error<ValueError>([&] { records.put_many(std::vector<Value>{Value::map({{"id", "c\xFF"}})}); },
                                   TEXT_NOT_UTF8);
    EXPECT_EQ(records.count(), 0);
}

}  // namespace
}  // namespace lorvane::store
