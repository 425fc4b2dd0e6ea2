#include "store/database/persistent_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "base/error.h"
#include "database_test_util.h"
#include "store/database/history_record_repository.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;
using testing::open_store;
using testing::query_int;

std::int64_t record_count(const PersistentStore& store) {
    return query_int(store.path(), "SELECT COUNT(*) FROM records");
}

void insert_row(Connection& connection, std::string_view id) {
    connection.prepare("INSERT INTO records (id, body) VALUES (?, '{}')").bind(1, id).run();
}

// Another connection of its own thread holds the writer lock (BEGIN
// IMMEDIATE, one row written) from the latch until `hold` has passed.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& path, std::chrono::milliseconds hold)
        : thread_([this, path, hold] {
              Connection connection(path);
              Transaction transaction(connection);
              insert_row(connection, "holder");
              locked_.count_down();
              std::this_thread::sleep_for(hold);
              transaction.commit();
          }) {
        locked_.wait();
    }
    ~LockHolder() { thread_.join(); }

private:
    std::latch locked_{1};
    std::thread thread_;
};

TEST(PersistentStore, ScopesCommitRollBackAndJoin) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    EXPECT_EQ(store->transaction([](Connection& c) {
        insert_row(c, "a");
        return c.changes();
    }),
              1);
    // A failing scope rolls back and its error passes on unchanged.
    test::expect_error<ValueError>(
        [&] {
            store->transaction([](Connection& c) {
                insert_row(c, "b");
                throw ValueError("stop");
            });
        },
        "stop");
    EXPECT_EQ(record_count(*store), 1);
    // A read scope sees committed rows; a joined session is part of the
    // caller's transaction and goes with its rollback.
    EXPECT_EQ(store->read([](Connection& c) { return c.in_transaction(); }), false);
    {
        Connection caller = store->connect();
        Transaction transaction(caller);
        store->session(&caller, true, [](Connection& c) { insert_row(c, "c"); });
        EXPECT_EQ(store->session(&caller, false, [](Connection& c) {
            Statement s = c.prepare("SELECT COUNT(*) FROM records");
            return s.step() ? s.column_int64(0) : 0;
        }),
                  2);
    }
    EXPECT_EQ(record_count(*store), 1);
    store->session(nullptr, true, [](Connection& c) {
        EXPECT_TRUE(c.in_transaction());
        insert_row(c, "d");
    });
    store->session(nullptr, false, [](Connection& c) { EXPECT_FALSE(c.in_transaction()); });
    EXPECT_EQ(record_count(*store), 2);
}

// A write scope waits for another connection's lock and then succeeds: its
// row comes after the holder's.
TEST(PersistentStore, WriteWaitsForAnotherWriter) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    const HistoryRecordRepository records(store);
    {
        LockHolder holder(store->path(), 300ms);
        EXPECT_EQ(records.put_many(std::vector<Value>{test::write_loop_record(0)}), 1);
    }
    EXPECT_LT(query_int(store->path(), "SELECT rowid FROM records WHERE id = 'holder'"),
              query_int(store->path(), "SELECT MAX(rowid) FROM records"));
    EXPECT_EQ(record_count(*store), 2);
}

// Past the busy timeout the scope fails with SQLite's busy error and leaves
// nothing; a deferred scope that only reads does not wait for the lock.
TEST(PersistentStore, LockHeldPastTheTimeoutFailsTheScope) {
    test::TempDir dir;
    const auto store = open_store(dir.path(), {.busy_timeout = 100ms});
    const HistoryRecordRepository records(store);
    {
        LockHolder holder(store->path(), 1000ms);
        try {
            store->transaction([&](Connection& c) { records.put_many(std::vector<Value>{test::write_loop_record(0)}, PutMode::replace, &c); });
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "database is locked");
            EXPECT_EQ(e.code() & 0xFF, 5);  // SQLITE_BUSY
        }
        EXPECT_EQ(store->transaction([&](Connection& c) { return records.count(false, false, &c); },
                                     TransactionMode::deferred),
                  0);
    }
    EXPECT_FALSE(records.exists(test::write_loop_record(0)["id"].as_string()));
    EXPECT_EQ(record_count(*store), 1);
}

// Two threads, each writing 200 times in a scope that reads before it
// writes: immediate scopes take the lock first and wait for each other, so
// none fails. SQLite's busy wait is not fair: on a loaded machine one
// writer's run of scopes can hold the other off longer than the default
// wait, so the test waits as long as it needs to.
TEST(PersistentStore, ConcurrentReadThenWriteScopesAllSucceed) {
    test::TempDir dir;
    const auto store = open_store(dir.path(), {.busy_timeout = std::chrono::minutes(5)});
    const HistoryRecordRepository records(store);
    constexpr int PER_THREAD = 200;
    std::atomic<int> failures{0};
    std::latch start(2);
    auto writer = [&](int thread) {
        start.arrive_and_wait();
        for (int i = 0; i < PER_THREAD; ++i) {
            const std::vector<Value> batch{test::write_loop_record(thread * PER_THREAD + i)};
            try {
                store->transaction([&](Connection& c) {
                    (void)records.count(false, false, &c);
                    records.put_many(batch, PutMode::insert, &c);
                });
            } catch (const std::exception& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(records.count(), 2 * PER_THREAD);
}

}  // namespace
}  // namespace lorvane::store
