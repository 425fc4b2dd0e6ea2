// Verified game ranks on a real account database in a temporary profile.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/json.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "tracking/rank/verified_game_ranks.h"

namespace lorvane::tracking {
namespace {

// The label is there to be dropped: the stored form expected below has none. The null legend_rank,
// in contrast, is kept.
Value verified_game_ranks_gold(std::int64_t level, std::string region = "EU") {
    return Value::map({{"rank", "Gold"}, {"rank_level", level}, {"legend_rank", Value()}, {"label", "Gold"},
                       {"region", Value(std::move(region))}});
}

// Carries a rank_level that a Legend rank should not keep and a region in lower case, so a save
// has to turn them into null and "EU".
Value legend(std::int64_t position) {
    return Value::map({{"rank", "Legend"}, {"rank_level", 3}, {"legend_rank", position}, {"region", "eu"}});
}

// Each test gets its own profile folder, and the manager is opened on first use. write_body goes
// round the manager to plant bodies that save_game_rank would not produce.
class VerifiedRanks : public testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "account" / "matches.sqlite3"; }
    // The check and the creation are not guarded, so a test that starts threads must call this
    // once beforehand.
    store::PersistentDataManager& manager() {
        if (!manager_) manager_ = std::make_unique<store::PersistentDataManager>(file());
        return *manager_;
    }
    // Writes a raw body under the key with a connection of its own.
    void write_body(std::string_view key, std::string_view body) {
        (void)manager();
        // With create off the connection needs an existing database, which is why the manager is
        // opened first.
        store::Connection connection(file(), {.create = false});
        // The insert turns into an update when the key is present, so a test can replace the whole
        // body again and again, whatever was saved in between.
        auto statement = connection.prepare(
            "INSERT INTO cache (key, body) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET body = excluded.body");
        statement.bind(1, key).bind(2, body);
        (void)statement.step();
    }
    // Returns the names in the order of the stored map, which the tests rely on to see which entry
    // is oldest. A body that is not a map gives an empty list.
    [[nodiscard]] std::vector<std::string> keys() {
        std::vector<std::string> names;
        const Value stored = manager().cache(VERIFIED_GAME_RANKS);
        if (stored.is_map()) {
            for (const auto& [key, value] : stored.as_map()) names.push_back(key);
        }
        return names;
    }

    // Declared before the manager because members are destroyed in reverse order: the database
    // closes first, then its folder goes.
    test::TempDir dir;
    std::unique_ptr<store::PersistentDataManager> manager_;
};

TEST_F(VerifiedRanks, FirstVerifiedRankOfAGameWins) {
    EXPECT_TRUE(save_game_rank(manager(), "g1", verified_game_ranks_gold(4), 100.0));
    // The later save offers level 2 but is refused, and the level 4 of the first one stays,
    // together with its time.
    EXPECT_FALSE(save_game_rank(manager(), "g1", verified_game_ranks_gold(2), 200.0));
    EXPECT_EQ(write_json(manager().cache("verified_game_ranks"), JsonFormat::compact()),
              R"({"g1":{"rank":"Gold","legend_rank":null,"rank_level":4,"region":"EU","observed_at":100.0}})");
    const auto entry = game_rank(manager(), "g1");
    ASSERT_TRUE(entry.has_value());
    // The entry handed back lacks observed_at, which exists only in the stored body.
    EXPECT_EQ(write_json(*entry, JsonFormat::compact()),
              R"({"rank":"Gold","legend_rank":null,"rank_level":4,"region":"EU"})");
    // The input has level 3 and region "eu"; the result has a null level and "EU".
    EXPECT_TRUE(save_game_rank(manager(), "g2", legend(77), 300.0));
    EXPECT_EQ(write_json(*game_rank(manager(), "g2"), JsonFormat::compact()),
              R"({"rank":"Legend","legend_rank":77,"rank_level":null,"region":"EU"})");
}

TEST_F(VerifiedRanks, KeepsTheNewest128) {
    // Saves 129 games, numbered 0 to 128, which is one more than the limit. The oldest, game-0,
    // must go and game-1 moves to the front.
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(save_game_rank(manager(), "game-" + std::to_string(i), verified_game_ranks_gold(5), i));
    const std::vector<std::string> names = keys();
    // Must be an ASSERT, since front() and back() below are undefined on an empty vector.
    ASSERT_EQ(names.size(), MAX_VERIFIED_GAME_RANKS);
    EXPECT_EQ(names.size(), 128u);
    EXPECT_EQ(names.front(), "game-1");
    EXPECT_EQ(names.back(), "game-128");
    EXPECT_FALSE(game_rank(manager(), "game-0").has_value());
}

TEST_F(VerifiedRanks, InvalidStoredEntriesCountAsMissing) {
    // One usable entry next to a Legend rank at position 0 and a plain number. The bad entries
    // must not spoil the good one.
    write_body("verified_game_ranks",
               R"({"a":{"rank":"Gold","rank_level":3,"region":"US"},"g":{"rank":"Legend","legend_rank":0},"b":7})");
    EXPECT_FALSE(game_rank(manager(), "g").has_value());
    EXPECT_FALSE(game_rank(manager(), "b").has_value());
    EXPECT_TRUE(game_rank(manager(), "a").has_value());
    // The invalid entry does not count as a first verified rank, so this save is accepted.
    EXPECT_TRUE(save_game_rank(manager(), "g", verified_game_ranks_gold(9), 5.0));
    // The new rank takes the old place of "g", and the unusable "b" is left where it was.
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "g", "b"}));
    EXPECT_EQ(game_rank(manager(), "g")->find("rank_level")->as_int(), 9);

    // Here the whole body is unusable: broken JSON, a list, then a string. A read finds nothing,
    // and a save starts a new map that holds only its own game. Each round overwrites the body, so
    // the "a" of the round before cannot block the save.
    for (const std::string body : {"not json {", "[1,2]", "\"text\""}) {
        write_body("verified_game_ranks", body);
        EXPECT_FALSE(game_rank(manager(), "a").has_value()) << body;
        EXPECT_TRUE(save_game_rank(manager(), "a", verified_game_ranks_gold(1), 6.0)) << body;
        EXPECT_EQ(keys(), std::vector<std::string>{"a"});
    }
}

// Each line breaks one condition: an empty game key, an unknown region, Gold without a level,
// Legend at position 0, and a rank that is not a map.
TEST_F(VerifiedRanks, RefusedSavesWriteNothing) {
    EXPECT_FALSE(save_game_rank(manager(), "", verified_game_ranks_gold(4), 1.0));
    EXPECT_FALSE(save_game_rank(manager(), "g", verified_game_ranks_gold(4, "UNKNOWN"), 1.0));
    EXPECT_FALSE(save_game_rank(manager(), "g", Value::map({{"rank", "Gold"}, {"region", "EU"}}), 1.0));
    EXPECT_FALSE(save_game_rank(manager(), "g", legend(0), 1.0));
    EXPECT_FALSE(save_game_rank(manager(), "g", Value::list({}), 1.0));
    // An empty list is what the cache gives for a key that was never written, so this shows that
    // no refused save left even an empty map behind.
    EXPECT_EQ(manager().cache(VERIFIED_GAME_RANKS), Value::list({}));
}

TEST_F(VerifiedRanks, RestoreFillsOnlyMissingRanksOfTheSameRegion) {
    ASSERT_TRUE(save_game_rank(manager(), "g", verified_game_ranks_gold(4), 1.0));
    struct Row {
        std::string row;
        std::string expected;
    };
    // In order: an unknown rank and region are both filled; a lower-case region matches and is
    // rewritten as "EU"; an existing level 9 beats the stored 4; a US row rejects the EU rank; a
    // game without an entry comes back unchanged. Fields already present keep their place and new
    // ones are added at the end, which the exact text comparison checks.
    const std::vector<Row> rows = {
        {R"({"game_key":"g","rank":"Unknown","region":"UNKNOWN"})",
         R"({"game_key":"g","rank":"Gold","region":"EU","legend_rank":null,"rank_level":4})"},
        {R"({"game_key":"g","region":"eu"})",
         R"({"game_key":"g","region":"EU","rank":"Gold","legend_rank":null,"rank_level":4})"},
        {R"({"game_key":"g","rank":"Gold","rank_level":9,"region":"EU"})",
         R"({"game_key":"g","rank":"Gold","rank_level":9,"region":"EU"})"},
        {R"({"game_key":"g","rank":"Unknown","region":"US"})", R"({"game_key":"g","rank":"Unknown","region":"US"})"},
        {R"({"game_key":"other","rank":"Unknown"})", R"({"game_key":"other","rank":"Unknown"})"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(write_json(restore_game_rank(manager(), parse_json(row.row)), JsonFormat::compact()), row.expected)
            << row.row;
    }
}

TEST_F(VerifiedRanks, ConcurrentSavesLoseNothing) {
    (void)manager();
    // Eight threads with 16 games each make 128 entries, exactly the limit, so nothing is dropped
    // for age. If two saves read the same old map and both wrote it back, a game would be missing.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied, because the loop changes it while the threads run. They use
        // the manager opened above directly and so avoid the unguarded first creation.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 16; ++i) {
                (void)save_game_rank(*manager_, "t" + std::to_string(t) + "-" + std::to_string(i), verified_game_ranks_gold(1 + i % 10), i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(keys().size(), 128u);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(game_rank(manager(), "t" + std::to_string(t) + "-" + std::to_string(i)));
    }
}

TEST(LastStandardRank, StoredForm) {
    // The snapshot says US while the call passes EU, which shows that the argument decides the
    // stored region. The unset rank_level becomes null, and observed_at is stored as captured_at.
    CurrentRankSnapshot snapshot{.rank = "Legend", .legend_rank = 12, .label = "Legend #12", .region = "US",
                                 .observed_at = 1500.5};
    EXPECT_EQ(write_json(last_standard_rank(snapshot, "EU"), JsonFormat::compact()),
              R"({"rank":"Legend","rank_level":null,"legend_rank":12,"label":"Legend #12","region":"EU","captured_at":1500.5})");
    // The key under which the rank is kept. Changing it would make ranks already saved under the
    // old key unreachable.
    EXPECT_EQ(LAST_STANDARD_RANK, "last_standard_rank");
}

}  // namespace
}  // namespace lorvane::tracking
