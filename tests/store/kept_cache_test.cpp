// The file answers the data manager keeps in memory, over a real account
// file: a held value after its write and a kept read are answered without
// opening the file (another connection's exclusive lock would make any read
// fail), in every part as a fresh opening of the file reads them, and each
// gives way to every command that may change its row.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "store/database/sqlite.h"
#include "store/imports/migration_batches.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;

constexpr double KEPT_CACHE_NOW = 1800000000;  // 2027-01-15

// The same in every part a reader can tell: kinds, the bits of doubles,
// member order.
bool same_parts(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::real:
            return std::bit_cast<std::uint64_t>(a.as_double()) == std::bit_cast<std::uint64_t>(b.as_double());
        case Value::Kind::list:
        case Value::Kind::tuple: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!same_parts(a.at(i), b.at(i))) return false;
            }
            return true;
        }
        case Value::Kind::map: {
            const auto& x = a.as_map().entries();
            const auto& y = b.as_map().entries();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (x[i].first != y[i].first || !same_parts(x[i].second, y[i].second)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

class KeptCacheTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "matches.sqlite3"; }

    // A short busy wait: a read that opens the locked file fails soon.
    std::unique_ptr<PersistentDataManager> open() {
        return std::make_unique<PersistentDataManager>(
            file(), std::make_shared<LocalStore>(
                        file(), LocalStoreOptions{.clock = contract::TimeBucketClock([] { return KEPT_CACHE_NOW; }),
                                                  .busy_timeout = 200ms}));
    }

    // A value held and then written, as the settings writer writes it.
    void write_held(PersistentDataManager& manager, std::string_view key, const Value& value) {
        ASSERT_TRUE(manager.write_held_cache(key, manager.hold_cache(key, value)));
    }

    test::TempDir dir;
};

TEST_F(KeptCacheTest, WrittenAndKeptValuesAreAnsweredWhileAnotherConnectionHoldsTheFileLocked) {
    const auto manager = open();
    manager->cache("read", Value::map({{"n", 1}}));
    write_held(*manager, "written", Value::map({{"name", "lab"}, {"count", 2}}));
    const Value read = manager->kept_cache("read");
    ASSERT_EQ(read, Value::map({{"n", 1}}));
    const Value absent = manager->kept_cache("absent");
    ASSERT_EQ(absent, Value::list({}));

    Connection locker(file(), {.create = false});
    locker.exec("BEGIN EXCLUSIVE");
    // A key nothing keeps needs the file, which the lock closes.
    EXPECT_THROW((void)manager->cache("other"), DatabaseError);
    EXPECT_EQ(manager->cache("written"), Value::map({{"name", "lab"}, {"count", 2}}));
    EXPECT_EQ(manager->cache_member("written", "name"), Value("lab"));
    EXPECT_EQ(manager->cache_member("written", "missing"), Value());
    const std::vector<std::string> both{"written", "read"};
    const std::map<std::string, Value> values = manager->cache_values(both);
    EXPECT_EQ(values.at("written"), manager->cache("written"));
    EXPECT_EQ(values.at("read"), read);
    EXPECT_EQ(manager->kept_cache("read"), read);
    EXPECT_EQ(manager->cache("read"), read);
    EXPECT_EQ(manager->kept_cache("absent"), Value::list({}));
    locker.exec("ROLLBACK");

    const auto fresh = open();
    EXPECT_EQ(fresh->cache("written"), manager->cache("written"));
    EXPECT_EQ(fresh->cache("read"), manager->cache("read"));
}

TEST_F(KeptCacheTest, AWrittenValueIsAnsweredAsTheFileReadsItBackInEveryPart) {
    const double third = 1.0 / 3.0;
    const std::vector<std::pair<const char*, Value>> values{
        {"doubles", Value::map({{"third", third},
                                {"tenth", 0.1},
                                {"whole", 2.0},
                                {"negative zero", -0.0},
                                {"tiny", std::numeric_limits<double>::denorm_min()},
                                {"huge", std::numeric_limits<double>::max()}})},
        {"a tuple", Value::map({{"pair", Value::tuple({1, "two"})}, {"list", Value::list({Value::tuple({})})}})},
        {"a tuple alone", Value::tuple({Value::map({{"b", 1}, {"a", 2}}), 3.5})},
        {"member order", Value::map({{"z", 1}, {"a", Value::map({{"y", true}, {"b", Value()}})}, {"m", "text"}})},
        {"a text", Value("caf\u00e9 \U0001F0A1")},
    };
    const auto manager = open();
    for (const auto& [what, value] : values) write_held(*manager, what, value);
    const auto fresh = open();
    for (const auto& [what, value] : values) {
        const Value answered = manager->cache(what);
        EXPECT_TRUE(same_parts(answered, fresh->cache(what))) << what;
        const std::vector<std::string> one{what};
        EXPECT_TRUE(same_parts(manager->cache_values(one).at(what), fresh->cache_values(one).at(what))) << what;
        if (value.is_map()) {
            for (const Value::Entry& entry : value.as_map().entries()) {
                EXPECT_TRUE(same_parts(manager->cache_member(what, entry.first), fresh->cache_member(what, entry.first)))
                    << what << " " << entry.first;
            }
        }
    }
    // A tuple is answered as the list the file gives back.
    EXPECT_TRUE(manager->cache("a tuple")["pair"].is_list());
    EXPECT_TRUE(manager->cache("a tuple alone").is_list());
}

// Each command that may change a kept key's row: afterwards the manager
// answers what a fresh opening of the file reads, for a key it kept after a
// write and for one it kept from a read.
TEST_F(KeptCacheTest, AKeptAnswerGivesWayToEveryCommandThatMayChangeItsRow) {
    struct Step {
        const char* what;
        std::string key;
        std::function<void(PersistentDataManager&)> run;
    };
    std::int64_t captures = 0;
    const MigrationCheckpoint checkpoint{"tracker_migration:v1:u:abc", Value::map({{"completed", true}})};
    const std::vector<Step> steps{
        {"a cache command", "filters", [](PersistentDataManager& m) { m.cache("filters", Value::map({{"n", 9}})); }},
        {"a write of several", "filters",
         [](PersistentDataManager& m) { m.cache_many(Value::map({{"filters", Value::map({{"n", 8}})}})); }},
        {"a cleared history", "rank_timeline", [](PersistentDataManager& m) { (void)m.clear_local_history(); }},
        {"a universe reset", "tournament_lab",
         [&](PersistentDataManager& m) { (void)m.reset_for_new_universe(dir.path() / "backup.sqlite3"); }},
        {"a captured game's consent stamp", std::string(FEALT_PARTICIPATION),
         [&](PersistentDataManager& m) { ASSERT_TRUE(m.enqueue_mask(test::write_loop_capture(++captures))); }},
        {"an import's checkpoint", checkpoint.key,
         [&](PersistentDataManager& m) { (void)m.apply_history_import_batches(batches_of({}), checkpoint); }},
    };
    const Value old = Value::map({{"old", true}});
    for (const Step& step : steps) {
        for (const bool written : {true, false}) {
            const auto manager = open();
            if (written) {
                write_held(*manager, step.key, old);
            } else {
                manager->cache(step.key, old);
                ASSERT_EQ(manager->kept_cache(step.key), old);
            }
            ASSERT_EQ(manager->cache(step.key), old);
            step.run(*manager);
            const Value now = open()->cache(step.key);
            ASSERT_NE(now, old) << step.what;
            EXPECT_EQ(manager->cache(step.key), now) << step.what << (written ? ", written" : ", read");
            EXPECT_EQ(manager->kept_cache(step.key), now) << step.what << (written ? ", written" : ", read");
            EXPECT_EQ(manager->cache_member(step.key, "old"), now["old"]) << step.what;
        }
    }
}

// A newer held value answers before the kept one; once it is written, the
// answer is the newer value as the file reads it.
TEST_F(KeptCacheTest, ANewerHeldValueTakesTheKeptOnesPlace) {
    const auto manager = open();
    write_held(*manager, "lab", Value::map({{"pool", Value::list({"a"})}}));
    (void)manager->kept_cache("lab");
    const std::uint64_t ticket = manager->hold_cache("lab", Value::map({{"pool", Value::tuple({"b"})}}));
    EXPECT_TRUE(manager->cache("lab")["pool"].is_tuple());
    EXPECT_TRUE(manager->kept_cache("lab")["pool"].is_tuple());
    ASSERT_TRUE(manager->write_held_cache("lab", ticket));
    EXPECT_EQ(manager->cache("lab"), Value::map({{"pool", Value::list({"b"})}}));
    EXPECT_TRUE(manager->cache("lab")["pool"].is_list());
    EXPECT_EQ(open()->cache("lab"), manager->cache("lab"));
}

// The import audit rows read once are answered while the file is locked,
// and each command that may change them makes the next read ask the file.
TEST_F(KeptCacheTest, KeptAuditRowsGiveWayToEveryCommandThatMayChangeThem) {
    const auto audit = [](const std::string& id) {
        return Value::map({{"id", id}, {"provider", "hdt"}, {"played_at_utc", id}, {"valid", true}});
    };
    struct Step {
        const char* what;
        std::function<void(PersistentDataManager&)> run;
    };
    const std::vector<Step> steps{
        {"an import",
         [&](PersistentDataManager& m) {
             (void)m.apply_history_import_batches(
                 batches_of({ImportCommitBatch({test::write_loop_record(8)}, {audit("b")}, {})}));
         }},
        {"a cleared history", [](PersistentDataManager& m) { (void)m.clear_local_history(); }},
        {"a universe reset",
         [&](PersistentDataManager& m) { (void)m.reset_for_new_universe(dir.path() / "backup.sqlite3"); }},
    };
    for (const Step& step : steps) {
        const auto manager = open();
        (void)manager->clear_local_history();
        (void)manager->apply_history_import_batches(
            batches_of({ImportCommitBatch({test::write_loop_record(7)}, {audit("a")}, {})}));
        const std::vector<Value> first = manager->kept_history_audit();
        ASSERT_EQ(first.size(), 1U);
        EXPECT_EQ(first, manager->history_audit());
        {
            Connection locker(file(), {.create = false});
            locker.exec("BEGIN EXCLUSIVE");
            EXPECT_THROW((void)manager->history_audit(), DatabaseError);
            EXPECT_EQ(manager->kept_history_audit(), first);
            locker.exec("ROLLBACK");
        }
        step.run(*manager);
        const std::vector<Value> now = open()->history_audit();
        ASSERT_NE(now, first) << step.what;
        EXPECT_EQ(manager->kept_history_audit(), now) << step.what;
        EXPECT_EQ(manager->kept_history_audit(), now) << step.what;
    }
    // Rows another opening of the file wrote are read when asked to read again.
    const auto manager = open();
    const std::vector<Value> kept = manager->kept_history_audit();
    {
        LocalStore other(file());
        (void)other.import_audits().put_many(std::vector<Value>{audit("c")});
    }
    EXPECT_EQ(manager->kept_history_audit(), kept);
    const std::vector<Value> reread = manager->kept_history_audit(true);
    EXPECT_EQ(reread.size(), kept.size() + 1);
    EXPECT_EQ(reread, manager->history_audit());
    EXPECT_EQ(manager->kept_history_audit(), reread);
}

// The manager knows its last cache command's value to be the file's body
// for that key, until anything that may change a cached row or holds a value.
TEST_F(KeptCacheTest, AWrittenValueIsKnownAsTheFilesBodyUntilAnythingMayHaveChangedIt) {
    struct Step {
        const char* what;
        std::function<void(PersistentDataManager&)> run;
    };
    std::int64_t captures = 0;
    const MigrationCheckpoint checkpoint{"tracker_migration:v1:u:abc", Value::map({{"completed", true}})};
    const std::vector<Step> steps{
        {"a cache command of another key", [](PersistentDataManager& m) { m.cache("other", Value(1)); }},
        {"a write of several", [](PersistentDataManager& m) { m.cache_many(Value::map({{"other", Value(2)}})); }},
        {"a value held", [](PersistentDataManager& m) { (void)m.hold_cache("other", Value(3)); }},
        {"a held value written", [this](PersistentDataManager& m) { write_held(m, "other", Value(4)); }},
        {"a cleared history", [](PersistentDataManager& m) { (void)m.clear_local_history(); }},
        {"a universe reset",
         [&](PersistentDataManager& m) { (void)m.reset_for_new_universe(dir.path() / "backup.sqlite3"); }},
        {"a captured game's consent stamp",
         [&](PersistentDataManager& m) { ASSERT_TRUE(m.enqueue_mask(test::write_loop_capture(++captures))); }},
        {"an import's checkpoint",
         [&](PersistentDataManager& m) { (void)m.apply_history_import_batches(batches_of({}), checkpoint); }},
    };
    const Value value = Value::map({{"universe_uid", Value("u-1")}, {"cards", Value::list({Value(1), Value(2.5)})}});
    for (const Step& step : steps) {
        const auto manager = open();
        EXPECT_FALSE(manager->holds_written_cache("filters", value)) << "nothing written yet";
        manager->cache("filters", value);
        EXPECT_TRUE(manager->holds_written_cache("filters", value)) << step.what;
        // An equal value that is not the written one, and another key.
        const Value equal = Value::map(value.as_map().entries());
        ASSERT_EQ(equal, value);
        EXPECT_FALSE(manager->holds_written_cache("filters", equal)) << step.what;
        EXPECT_FALSE(manager->holds_written_cache("lab", value)) << step.what;
        step.run(*manager);
        EXPECT_FALSE(manager->holds_written_cache("filters", value)) << step.what;
    }
    // A value held for the key itself.
    const auto manager = open();
    manager->cache("filters", value);
    const std::uint64_t ticket = manager->hold_cache("filters", Value::map({{"n", 1}}));
    EXPECT_FALSE(manager->holds_written_cache("filters", value));
    ASSERT_TRUE(manager->write_held_cache("filters", ticket));
    EXPECT_FALSE(manager->holds_written_cache("filters", value));
}

}  // namespace
}  // namespace lorvane::store
