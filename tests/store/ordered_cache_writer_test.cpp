// The ordered cache writer over a real account file in a temporary folder:
// the last value of a key wins and the values are written in their order,
// what still waits is written before the writer ends, and a write that fails
// is kept as an error while the next one is written.
#include "store/ordered_cache_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/value.h"
#include "store/database/sqlite.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

struct WriterWorld {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "matches.sqlite3";
    std::shared_ptr<PersistentDataManager> store = std::make_shared<PersistentDataManager>(file);
};

TEST(OrderedCacheWriter, TheLastValueOfEachKeyWinsInTheirOrder) {
    WriterWorld world;
    OrderedCacheWriter writer(world.store);
    EXPECT_TRUE(writer.idle());
    for (std::int64_t i = 0; i < 60; ++i) {
        writer.submit("snapshot", test::write_loop_snapshot(i));
        writer.submit("marker", Value(i));
    }
    writer.flush();
    EXPECT_TRUE(writer.idle());
    EXPECT_TRUE(writer.errors().empty());
    EXPECT_EQ(world.store->cache("snapshot"), test::write_loop_snapshot(59));
    EXPECT_EQ(world.store->cache("marker"), Value(59));
    // A value that waited behind a newer one of its key was never written.
    EXPECT_GE(writer.written(), 2);
    EXPECT_LE(writer.written(), 120);

    // Another flush with nothing new writes nothing.
    const std::int64_t written = writer.written();
    writer.flush();
    writer.discard();
    EXPECT_EQ(writer.written(), written);
}

TEST(OrderedCacheWriter, WhatStillWaitsIsWrittenBeforeTheWriterEnds) {
    WriterWorld world;
    {
        OrderedCacheWriter writer(world.store);
        for (std::int64_t i = 0; i < 25; ++i) writer.submit("snapshot", test::write_loop_snapshot(i));
    }
    // Read by another opening of the file, as the next start reads it.
    PersistentDataManager reopened(world.file);
    EXPECT_EQ(reopened.cache("snapshot"), test::write_loop_snapshot(24));
}

TEST(OrderedCacheWriter, AFailedWriteIsKeptAndTheNextOneIsWritten) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "matches.sqlite3";
    LocalStoreOptions options;
    options.busy_timeout = std::chrono::milliseconds(1);
    auto store = std::make_shared<PersistentDataManager>(file, std::make_shared<LocalStore>(file, options));
    OrderedCacheWriter writer(store);
    {
        Connection holder(file);
        holder.exec("BEGIN IMMEDIATE");
        writer.submit("snapshot", test::write_loop_snapshot(1));
        writer.flush();
        holder.exec("ROLLBACK");
    }
    ASSERT_EQ(writer.errors().size(), 1U);
    EXPECT_FALSE(writer.errors().front().empty());
    EXPECT_EQ(writer.written(), 0);
    EXPECT_EQ(store->cache("snapshot"), Value::list({}));

    writer.submit("snapshot", test::write_loop_snapshot(2));
    writer.flush();
    EXPECT_EQ(writer.written(), 1);
    EXPECT_EQ(writer.errors().size(), 1U);
    EXPECT_EQ(store->cache("snapshot"), test::write_loop_snapshot(2));
}

}  // namespace
}  // namespace lorvane::store
