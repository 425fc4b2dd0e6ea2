// The ordered cache writer over a real account file in a temporary folder:
// the last value of a key wins and the values are written in their order,
// what still waits is written before the writer ends, and a write that fails
// is kept as an error while the next one is written. A value the store holds
// is what every read of its key answers from the moment it is held, while the
// file keeps the old one until the writer writes it; a newer value of the
// key or a reset of the file takes its place.
#include "store/ordered_cache_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// What another opening of the file reads, as the next start reads it.
Value in_file(const std::filesystem::path& file, const std::string& key) {
    PersistentDataManager reopened(file);
    return reopened.cache(key);
}

TEST(OrderedCacheWriter, AHeldValueIsReadAtOnceAndWrittenLater) {
    WriterWorld world;
    world.store->cache("registry", Value::map({{"universe_uid", "u-1"}}));
    const Value next = Value::map({{"universe_uid", "u-2"}});
    const std::uint64_t ticket = world.store->hold_cache("registry", next);
    EXPECT_EQ(world.store->cache("registry"), next);
    const std::vector<std::string> keys{"registry", "other"};
    world.store->cache("other", Value(7));
    const std::map<std::string, Value> values = world.store->cache_values(keys);
    EXPECT_EQ(values.at("registry"), next);
    EXPECT_EQ(values.at("other"), Value(7));
    EXPECT_EQ(in_file(world.file, "registry"), Value::map({{"universe_uid", "u-1"}}));

    OrderedCacheWriter writer(world.store);
    writer.submit_held("registry", ticket);
    writer.flush();
    EXPECT_TRUE(writer.errors().empty());
    EXPECT_EQ(writer.written(), 1);
    EXPECT_EQ(in_file(world.file, "registry"), next);
    EXPECT_EQ(world.store->cache("registry"), next);
}

TEST(OrderedCacheWriter, WhatTakesAHeldValuesPlaceIsWhatStays) {
    struct Case {
        const char* name;
        // Runs after the value was held; returns what reads answer then.
        std::function<Value(PersistentDataManager&, const std::filesystem::path&)> after;
    };
    const Value held = Value::map({{"universe_uid", "u-held"}});
    const Value older = Value::map({{"universe_uid", "u-old"}});
    const std::vector<Case> cases{
        {"a newer value written at once",
         [](PersistentDataManager& store, const std::filesystem::path&) {
             return store.cache("card_universe_registry", Value::map({{"universe_uid", "u-new"}}));
         }},
        {"a newer value of the key in a batch",
         [](PersistentDataManager& store, const std::filesystem::path&) {
             const Value values = Value::map({{"card_universe_registry", Value::map({{"universe_uid", "u-many"}})}});
             (void)store.cache_many(values);
             return values["card_universe_registry"];
         }},
        {"a reset for a new universe",
         [](PersistentDataManager& store, const std::filesystem::path& file) {
             (void)store.reset_for_new_universe(file.parent_path() / "backup.sqlite3");
             return Value::list({});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld world;
        world.store->cache("card_universe_registry", older);
        const std::uint64_t ticket = world.store->hold_cache("card_universe_registry", held);
        const Value expected = c.after(*world.store, world.file);
        EXPECT_EQ(world.store->cache("card_universe_registry"), expected);
        // The held value's write comes later and writes nothing.
        EXPECT_FALSE(world.store->write_held_cache("card_universe_registry", ticket));
        EXPECT_EQ(world.store->cache("card_universe_registry"), expected);
        EXPECT_EQ(in_file(world.file, "card_universe_registry"), expected);
    }
}

TEST(OrderedCacheWriter, OnlyTheLatestHeldValueOfAKeyIsWritten) {
    WriterWorld world;
    const std::uint64_t first = world.store->hold_cache("registry", Value(1));
    const std::uint64_t second = world.store->hold_cache("registry", Value(2));
    EXPECT_EQ(world.store->cache("registry"), Value(2));
    EXPECT_FALSE(world.store->write_held_cache("registry", first));
    EXPECT_EQ(in_file(world.file, "registry"), Value::list({}));
    EXPECT_TRUE(world.store->write_held_cache("registry", second));
    EXPECT_EQ(in_file(world.file, "registry"), Value(2));
    // Written once: the ticket does not write again.
    EXPECT_FALSE(world.store->write_held_cache("registry", second));
}

TEST(OrderedCacheWriter, AHeldValueStillWaitingIsWrittenBeforeTheWriterEnds) {
    WriterWorld world;
    {
        OrderedCacheWriter writer(world.store);
        for (std::int64_t i = 0; i < 25; ++i) {
            writer.submit_held("snapshot", world.store->hold_cache("snapshot", test::write_loop_snapshot(i)));
        }
    }
    EXPECT_EQ(in_file(world.file, "snapshot"), test::write_loop_snapshot(24));
}

// A value held while a write that drops the held values of its keys is
// running (here from the commit's own report, between the file's write and
// the drop) is newer than that write: it stays what reads answer, and its
// ticket still writes it.
TEST(OrderedCacheWriter, AValueHeldDuringAWriteOutlivesThatWrite) {
    struct Case {
        const char* name;
        const char* key;
        std::function<void(PersistentDataManager&, const std::filesystem::path&)> write;
    };
    const std::vector<Case> cases{
        {"clearing the history", "rank_timeline",
         [](PersistentDataManager& store, const std::filesystem::path&) { (void)store.clear_local_history(); }},
        {"a reset for a new universe", "spy_report_preferences",
         [](PersistentDataManager& store, const std::filesystem::path& file) {
             (void)store.reset_for_new_universe(file.parent_path() / "backup.sqlite3");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterWorld world;
        ASSERT_TRUE(world.store->save_detected(test::write_loop_record(1)));
        (void)world.store->hold_cache(c.key, Value("held before"));
        const Value newer("held during");
        std::uint64_t ticket = 0;
        world.store->set_on_changed([&] {
            if (ticket == 0) ticket = world.store->hold_cache(c.key, newer);
        });
        c.write(*world.store, world.file);
        world.store->set_on_changed(nullptr);
        ASSERT_NE(ticket, 0U);
        EXPECT_EQ(world.store->cache(c.key), newer);
        EXPECT_TRUE(world.store->write_held_cache(c.key, ticket));
        EXPECT_EQ(in_file(world.file, c.key), newer);
    }
}

}  // namespace
}  // namespace lorvane::store
