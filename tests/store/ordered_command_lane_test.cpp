// The ordered command lane over a real account file in a temporary folder:
// commands run in their order on the lane's thread, each one's end is
// reported after it, what still waits runs before the lane ends, and a
// command that fails is kept as an error while the next one runs.
#include "store/ordered_command_lane.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/value.h"
#include "store/database/sqlite.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

// Members are built in the order written and destroyed in reverse, so the folder exists before the
// manager opens its file and outlives it. Moving `store` above `file` would hand it an unbuilt
// path.
struct LaneWorld {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "matches.sqlite3";
    std::shared_ptr<PersistentDataManager> store = std::make_shared<PersistentDataManager>(file);
};

TEST(OrderedCommandLane, CommandsRunInTheirOrderOffTheSubmittingThread) {
    LaneWorld world;
    // The lane is destroyed before the world that owns its store, because it is declared after it.
    OrderedCommandLane lane(world.store);
    EXPECT_TRUE(lane.idle());
    std::mutex lock;
    std::vector<std::int64_t> ended;
    std::vector<std::thread::id> threads;
    for (std::int64_t i = 0; i < 40; ++i) {
        lane.submit(
            "snapshot",
            [i, &lock, &threads](PersistentDataManager& store) {
                // Each command reads what the one before it left.
                const Value before = store.cache("marker");
                (void)store.cache("marker", Value(before.is_int() ? before.as_int() + 1 : 1));
                (void)store.cache("snapshot", test::write_loop_snapshot(i));
                // The vectors are filled from the lane's thread through references, so both
                // callbacks take the same mutex before they push.
                const std::lock_guard<std::mutex> guard(lock);
                threads.push_back(std::this_thread::get_id());
            },
            [i, &lock, &ended](const std::string& error) {
                // An empty error text is how the lane reports success to the end callback.
                EXPECT_TRUE(error.empty()) << error;
                const std::lock_guard<std::mutex> guard(lock);
                ended.push_back(i);
            });
    }
    // Waits for the submitted commands. The vectors the callbacks refer to are read below without
    // the mutex, and they go out of scope before the lane does, so nothing may still be running
    // after this.
    lane.flush();
    EXPECT_TRUE(lane.idle());
    EXPECT_TRUE(lane.errors().empty());
    EXPECT_EQ(lane.completed(), 40);
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 0; i < 40; ++i) expected.push_back(i);
    EXPECT_EQ(ended, expected);
    // Forty increments that each saw the one before end at 40. Two commands reading the same
    // marker would leave a smaller number.
    EXPECT_EQ(world.store->cache("marker"), Value(40));
    EXPECT_EQ(world.store->cache("snapshot"), test::write_loop_snapshot(39));
    ASSERT_EQ(threads.size(), 40U);
    for (const std::thread::id id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(OrderedCommandLane, WhatStillWaitsRunsBeforeTheLaneEnds) {
    LaneWorld world;
    {
        // The inner scope ends the lane without a flush, so its destructor alone has to run what
        // is queued.
        OrderedCommandLane lane(world.store);
        for (std::int64_t i = 0; i < 25; ++i) {
            // The end callback may be left out of a submit.
            lane.submit("snapshot", [i](PersistentDataManager& store) {
                (void)store.cache("snapshot", test::write_loop_snapshot(i));
            });
        }
    }
    // Read by another opening of the file, as the next start reads it.
    PersistentDataManager reopened(world.file);
    // Indexes run from 0 to 24, so 24 is the last write. A lower index here would mean that queued
    // commands were dropped.
    EXPECT_EQ(reopened.cache("snapshot"), test::write_loop_snapshot(24));
}

TEST(OrderedCommandLane, AFailedCommandIsKeptAndTheNextOneRuns) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "matches.sqlite3";
    LocalStoreOptions options;
    // With one millisecond of patience a blocked write fails almost at once instead of stalling
    // the test.
    options.busy_timeout = std::chrono::milliseconds(1);
    auto store = std::make_shared<PersistentDataManager>(file, std::make_shared<LocalStore>(file, options));
    OrderedCommandLane lane(store);
    std::string reported;
    {
        Connection holder(file);
        // BEGIN IMMEDIATE takes SQLite's write lock right away, without waiting for a first write,
        // so the lane's command meets a locked file.
        holder.exec("BEGIN IMMEDIATE");
        lane.submit(
            "snapshot",
            [](PersistentDataManager& held) { (void)held.cache("snapshot", test::write_loop_snapshot(1)); },
            [&reported](const std::string& error) { reported = error; });
        // The flush has to come before the rollback: the command must meet the lock and fail. It
        // also shows that flush returns after a failure.
        lane.flush();
        holder.exec("ROLLBACK");
    }
    ASSERT_EQ(lane.errors().size(), 1U);
    EXPECT_FALSE(lane.errors().front().empty());
    EXPECT_EQ(reported, lane.errors().front());
    // A failed command is not counted as completed, and its write leaves no value behind.
    EXPECT_EQ(lane.completed(), 0);
    EXPECT_EQ(store->cache("snapshot"), Value::list({}));

    lane.submit("snapshot",
                [](PersistentDataManager& held) { (void)held.cache("snapshot", test::write_loop_snapshot(2)); });
    lane.flush();
    EXPECT_EQ(lane.completed(), 1);
    // A later success does not clear the list: the one error is still the first command's.
    EXPECT_EQ(lane.errors().size(), 1U);
    EXPECT_EQ(store->cache("snapshot"), test::write_loop_snapshot(2));
}

}  // namespace
}  // namespace lorvane::store
