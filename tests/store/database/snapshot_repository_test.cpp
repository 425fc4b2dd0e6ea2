/*
 * Checks how named payloads are stored as JSON: SnapshotRepository keeps them as bodies in the
 * database's cache table, while CollectionSnapshotRepository writes the owned collection to a file
 * whose name follows its region. A SnapshotKey travels with its payload in a StoredSnapshot, which
 * prepare turns into a SnapshotWrite for put_prepared, or which put takes directly. Reading parses
 * the stored text again and pairs it with its key. Damaged text, a wrong shape and an absent file
 * are told apart by error type and message.
 */
#include "store/database/snapshot_repository.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "database_test_util.h"
#include "store/database/cache_table.h"
#include "store/database/collection_snapshot_repository.h"
#include "store/database/persistent_store.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

using testing::open_store;
using testing::query_int;
using testing::query_texts;

TEST(SnapshotRepository, RegisteredKeys) {
    const struct Case {
        std::string_view name;
        std::string_view kind;
        std::vector<std::string> version_path;
    } cases[] = {
        {"card_universe_registry", "registry", {"publication_id"}},
        {"global_cascade", "global", {"data_version"}},
        {"orsendi_fealt", "fealt", {"snapshot", "version"}},
        {"friends", "fealt", {}},
        {"fealt_circle_records", "fealt", {}},
        {"fealt_circle_summary", "fealt", {}},
        {"fealt_circle_revisions", "fealt", {}},
        {"fealt_network_versions", "fealt", {}},
        {"fealt_network_choices", "fealt", {}},
    };
    // The sizes must agree before the loop indexes SNAPSHOT_KEYS with the positions of cases;
    // comparing by position also fixes the order of the keys.
    ASSERT_EQ(SNAPSHOT_KEYS.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(SNAPSHOT_KEYS[i].name, cases[i].name);
        const std::optional<SnapshotKey> key = SnapshotRepository::key(cases[i].name);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(snapshot_kind_name(key->kind), cases[i].kind);
        EXPECT_EQ(key->version_path, cases[i].version_path);
    }
    // OWNED_COLLECTION_KEY exists as a constant but isn't found by name, since the collection goes
    // to a file and not to the cache table.
    EXPECT_FALSE(SnapshotRepository::key("owned_collection").has_value());
    EXPECT_FALSE(SnapshotRepository::key("write_loop_last").has_value());
    EXPECT_EQ(snapshot_kind_name(OWNED_COLLECTION_KEY.kind), "collection");
    EXPECT_EQ(OWNED_COLLECTION_KEY.version_path, std::vector<std::string>{"version"});
}

TEST(SnapshotRepository, WritesOnlyWhatChanged) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    const SnapshotRepository snapshots(store);
    const SnapshotKey friends = *SnapshotRepository::key("friends");
    const SnapshotKey cascade = *SnapshotRepository::key("global_cascade");

    const StoredSnapshot value{friends, Value::list({Value::map({{"id", 7}, {"status", "accepted"}, {"name", "é"}})})};
    const SnapshotWrite write = SnapshotRepository::prepare(value);
    EXPECT_EQ(write.body, R"([{"id":7,"status":"accepted","name":"\u00e9"}])");
    EXPECT_EQ(SnapshotRepository::prepare({friends, "é"}).body, R"("\u00e9")");
    // The return value counts changed rows: 1 for the first write, 0 when the same body is already
    // stored, and 1 again once the body differs.
    EXPECT_EQ(snapshots.put_prepared(write), 1);
    EXPECT_EQ(snapshots.put_prepared(write), 0);
    EXPECT_EQ(snapshots.put({friends, Value::list({})}), 1);
    EXPECT_EQ(snapshots.read(friends), (StoredSnapshot{friends, Value::list({})}));
    EXPECT_FALSE(snapshots.read(cascade).has_value());

    EXPECT_TRUE(snapshots.read_many({}).empty());
    snapshots.put({cascade, Value::map({{"data_version", 3}})});
    // Three keys are asked for but orsendi_fealt was never stored, so the result holds two entries
    // and has none for the third.
    const std::vector<SnapshotKey> keys{friends, cascade, *SnapshotRepository::key("orsendi_fealt")};
    const auto found = snapshots.read_many(keys);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at("global_cascade").payload, Value::map({{"data_version", 3}}));
    EXPECT_EQ(found.at("friends").key, friends);

    // Joined to a caller's scope, the write goes with its rollback.
    EXPECT_THROW(store->transaction([&](Connection& c) {
        // Passing &c makes the write part of the caller's transaction. The exception rolls it
        // back, so data_version is 3 again instead of 4.
        snapshots.put({cascade, Value::map({{"data_version", 4}})}, &c);
        throw ValueError("stop");
    }),
                 ValueError);
    EXPECT_EQ(snapshots.read(cascade)->payload, Value::map({{"data_version", 3}}));
}

// A value that the JSON writer refuses fails before any statement.
TEST(SnapshotRepository, UnwritableValueWritesNothing) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    const SnapshotRepository snapshots(store);
    const SnapshotKey summary = *SnapshotRepository::key("fealt_circle_summary");
    // NaN is a number whose value JSON can't express, hence ValueError; a set is a type without a
    // JSON form, hence TypeError.
    test::expect_error<ValueError>([&] { snapshots.put({summary, Value::map({{"x", std::nan("")}})}); },
                                   FLOAT_NOT_JSON);
    test::expect_error<TypeError>([&] { snapshots.put({summary, Value::set({1})}); },
                                  "Object of type set is not JSON serializable");
    EXPECT_EQ(query_int(store->path(), "SELECT COUNT(*) FROM cache"), 0);
}

TEST(SnapshotRepository, DamagedCacheBodyIsNamed) {
    test::TempDir dir;
    const auto store = open_store(dir.path());
    // put_cache_body stores the text as given, which gets a cut-off JSON list into the table past
    // the writer.
    store->transaction([](Connection& c) { put_cache_body(c, "friends", "[1,"); });
    const SnapshotRepository snapshots(store);
    const SnapshotKey friends = *SnapshotRepository::key("friends");
    test::expect_error<ValueError>([&] { (void)snapshots.read(friends); }, "Stored cache value is damaged: friends");
    test::expect_error<ValueError>([&] { (void)snapshots.read_many(std::vector<SnapshotKey>{friends}); },
                                   std::string(CACHE_VALUE_DAMAGED) + "friends");
}

TEST(CollectionSnapshotRepository, FileOfTheRegion) {
    test::TempDir dir;
    const CollectionSnapshotRepository collections;
    const auto folder = dir.path() / "profile" / "card_collection";
    // Spaces and the region_ prefix are dropped and na maps to US, so " region_na " gives US. An
    // absent or unknown region gives the name without a suffix; the last two cases therefore write
    // the same file, the second replacing the first.
    const struct Case {
        Value region;
        const char* file;
    } cases[] = {
        {"eu", "owned_collection.EU.json"},
        {" region_na ", "owned_collection.US.json"},
        {Value(), "owned_collection.json"},
        {"Atlantis", "owned_collection.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<Value::Entry> entries{{"version", 2}, {"cards", Value::list({Value::map({{"name", "Café"}})})}};
        if (!c.region.is_null()) entries.emplace_back("region", c.region);
        const Value payload = Value::map(std::move(entries));
        // The folder doesn't exist at the first call, so put has to create it with its parent.
        const std::filesystem::path path = collections.put(folder, {OWNED_COLLECTION_KEY, payload});
        EXPECT_EQ(path, folder / c.file);
        const std::string bytes = test::read_file(path);
        EXPECT_EQ(bytes, write_json(payload, JsonFormat::compact()));
        EXPECT_NE(bytes.find("Caf\xC3\xA9\"}"), std::string::npos);
        EXPECT_EQ(collections.read(path), (StoredSnapshot{OWNED_COLLECTION_KEY, payload}));
    }
    EXPECT_TRUE(testing::leftovers(folder).empty());
}

TEST(CollectionSnapshotRepository, InvalidFiles) {
    test::TempDir dir;
    const CollectionSnapshotRepository collections;
    const auto path = dir.path() / "owned_collection.json";
    // All four are valid JSON of the wrong shape: cards is a map, cards is absent, the top level
    // is a list, and the top level is null.
    for (const char* text : {R"({"cards":{}})", R"({"version":2})", R"([{"cards":[]}])", "null"}) {
        SCOPED_TRACE(text);
        write_file_atomically(path, text);
        test::expect_error<ValueError>([&] { (void)collections.read(path); }, "invalid collection snapshot");
    }
    write_file_atomically(path, "{\"cards\": [");
    try {
        (void)collections.read(path);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        // Broken JSON is a ValueError as well, so the parser's prefix is what separates it from a
        // wrong shape.
        EXPECT_TRUE(std::string_view(e.what()).starts_with(JSON_PARSE_ERROR_PREFIX)) << e.what();
    }
    try {
        (void)collections.read(dir.path() / "absent.json");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string_view(e.what()).find((dir.path() / "absent.json").string()), std::string_view::npos);
    }
}

}  // namespace
}  // namespace lorvane::store
