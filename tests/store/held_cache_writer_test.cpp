// The held cache writer over a real account file: a value written through it
// is what every read of its key answers at once, the file gets it on the
// writer's thread (another opening of the file reads it after a flush), the
// last value of a key wins, and what still waits is written before the writer
// ends.
#include "store/held_cache_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/value.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

struct HeldWorld {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "matches.sqlite3";
    std::shared_ptr<PersistentDataManager> store = std::make_shared<PersistentDataManager>(file);
};

// What another opening of the file reads, as the next start reads it.
Value in_file(const std::filesystem::path& file, const std::string& key) {
    PersistentDataManager reopened(file);
    return reopened.cache(key);
}

TEST(HeldCacheWriter, AValueIsReadAtOnceAndInTheFileAfterTheWriterRan) {
    HeldWorld world;
    world.store->cache("global_decks_filters", Value::map({{"rank", "all"}}));
    HeldCacheWriter writer(world.store, "test settings");
    EXPECT_TRUE(writer.idle());
    const Value chosen = Value::map({{"rank", "legend"}});
    writer.write("global_decks_filters", chosen);
    EXPECT_EQ(world.store->cache("global_decks_filters"), chosen);
    writer.flush();
    EXPECT_TRUE(writer.idle());
    EXPECT_TRUE(writer.errors().empty());
    EXPECT_EQ(in_file(world.file, "global_decks_filters"), chosen);
    EXPECT_EQ(world.store->cache("global_decks_filters"), chosen);
}

TEST(HeldCacheWriter, TheLastValueOfEachKeyWinsAndWaitingValuesAreWrittenAtTheEnd) {
    HeldWorld world;
    {
        HeldCacheWriter writer(world.store, "test settings");
        for (std::int64_t i = 0; i < 40; ++i) {
            writer.write("snapshot", test::write_loop_snapshot(i));
            writer.write("marker", Value(i));
            EXPECT_EQ(world.store->cache("marker"), Value(i));
        }
    }
    EXPECT_EQ(in_file(world.file, "snapshot"), test::write_loop_snapshot(39));
    EXPECT_EQ(in_file(world.file, "marker"), Value(39));
}

// Two threads writing one key: whichever value was written last through the
// writer is the one reads answer and the file keeps.
TEST(HeldCacheWriter, WritesOfOneKeyFromTwoThreadsKeepTheLastOne) {
    HeldWorld world;
    HeldCacheWriter writer(world.store, "test settings");
    std::vector<std::thread> threads;
    for (std::int64_t t = 0; t < 2; ++t) {
        threads.emplace_back([&writer, t] {
            for (std::int64_t i = 0; i < 200; ++i) writer.write("choice", Value(t * 1000 + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const Value last = world.store->cache("choice");
    ASSERT_TRUE(last.is_int());
    EXPECT_TRUE(last.as_int() == 199 || last.as_int() == 1199) << last.as_int();
    writer.flush();
    EXPECT_EQ(in_file(world.file, "choice"), last);
}

}  // namespace
}  // namespace lorvane::store
