// A real writer process killed with SIGKILL in the middle of its work: after
// each kill the file is whole, every committed batch is there exactly once
// and no batch is cut.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "base/json.h"
#include "database_test_util.h"
#include "store/database/cache_table.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/database/schema.h"
#include "store/imports/import_audit.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;
using testing::database_in;
using testing::query_texts;

constexpr std::uint32_t SEED = 20261217;

// The test tool's write loop on the folder, with the given options.
test::SpawnedProcess start_writer(const std::filesystem::path& folder, const std::vector<std::string>& options) {
    std::vector<std::string> argv{test::test_tool_path(), "store", "write-loop", folder.string(), "1000000"};
    argv.insert(argv.end(), options.begin(), options.end());
    return test::SpawnedProcess(argv);
}

// Starts the write loop, reads `wanted` printed ids into `printed`, waits
// pause_us and kills the writer with SIGKILL; then reads what the writer
// printed before it died and the pipe still holds, so `printed` is every id
// it reported committed.
void kill_writer_after(const std::filesystem::path& folder, const std::vector<std::string>& options, int wanted,
                       int pause_us, std::vector<std::string>& printed) {
    test::SpawnedProcess writer = start_writer(folder, options);
    while (static_cast<int>(printed.size()) < wanted) {
        std::optional<std::string> line = writer.read_line(60s);
        ASSERT_TRUE(line.has_value()) << "the writer stopped after " << printed.size() << " ids";
        printed.push_back(std::move(*line));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    ASSERT_TRUE(writer.kill(SIGKILL));
    EXPECT_EQ(writer.wait(), (test::ProcessExit{std::nullopt, SIGKILL}));
    while (std::optional<std::string> line = writer.read_line(10s)) printed.push_back(std::move(*line));
}

// Opens the file as the application would after the crash and checks it;
// returns the highest stored index (−1 when none is stored).
std::int64_t check_after_kill(const std::filesystem::path& folder, std::int64_t start, std::int64_t batch,
                              const std::vector<std::string>& printed) {
    const auto store = std::make_shared<PersistentStore>(database_in(folder));
    EXPECT_EQ(query_texts(store->path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const std::vector<Value> records = HistoryRecordRepository(store).all();
    std::vector<std::int64_t> indexes;
    std::set<std::string> ids;
    for (const Value& record : records) {
        const std::int64_t index = record["capture_data"]["index"].as_int();
        EXPECT_EQ(record, test::write_loop_record(index)) << "index " << index;
        indexes.push_back(index);
        ids.insert(record["id"].as_string());
    }
    std::sort(indexes.begin(), indexes.end());
    const std::int64_t highest = indexes.empty() ? -1 : indexes.back();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (indexes[i] != static_cast<std::int64_t>(i)) {
            ADD_FAILURE() << "stored indexes have a gap or a duplicate at position " << i;
            break;
        }
    }
    for (const std::string& id : printed) EXPECT_TRUE(ids.contains(id)) << "printed id missing: " << id;
    EXPECT_EQ((highest + 1 - start) % batch, 0) << "a batch was cut";
    const auto last = store->read([](Connection& c) {
        return read_cache_bodies(c, std::vector<std::string>{"write_loop_last"});
    });
    EXPECT_EQ(last.at("write_loop_last"), std::to_string(highest));
    return highest;
}

TEST(CrashSafety, KilledWriterLeavesWholeCommittedBatches) {
    std::mt19937 random(SEED);
    test::TempDir dir;
    const auto folder = dir.path() / "account";
    const std::int64_t batches[] = {1, 7, 64};
    std::int64_t highest = -1;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::int64_t batch = batches[round % 3];
        const std::int64_t start = highest + 1;
        const int wanted = std::uniform_int_distribution<int>(1, 400)(random);
        const int pause_us = std::uniform_int_distribution<int>(0, 5000)(random);

        std::vector<std::string> printed;
        ASSERT_NO_FATAL_FAILURE(kill_writer_after(
            folder, {"--batch", std::to_string(batch), "--start", std::to_string(start)}, wanted, pause_us, printed));
        highest = check_after_kill(folder, start, batch, printed);
        ASSERT_GE(highest + 1 - start, static_cast<std::int64_t>(printed.size()));
    }

    const test::ProcessResult integrity =
        test::run_process({test::program_on_path("sqlite3"), database_in(folder).string(), "PRAGMA integrity_check"});
    EXPECT_EQ(integrity.out, "ok\n");
    const test::ProcessResult check = test::run_test_tool({"store", "check", folder.string()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const test::ProcessResult dump = test::run_test_tool({"store", "dump", folder.string()});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), highest + 1);
}

// The live capture path killed mid-write: a record and its outbox row are
// one transaction, so after each kill every stored record has exactly one
// outbox row with the identical body, unacknowledged, and no outbox row is
// without its record; the stored ids are the printed ones and at most one
// more (committed, killed before it printed).
TEST(CrashSafety, KilledEnqueueKeepsRecordAndOutboxTogether) {
    std::mt19937 random(SEED + 1);
    test::TempDir dir;
    const auto folder = dir.path() / "account";
    std::set<std::string> known;
    std::int64_t next = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int wanted = std::uniform_int_distribution<int>(1, 60)(random);
        const int pause_us = std::uniform_int_distribution<int>(0, 5000)(random);
        std::vector<std::string> printed;
        ASSERT_NO_FATAL_FAILURE(kill_writer_after(folder, {"--start", std::to_string(next), "--via", "enqueue"},
                                                  wanted, pause_us, printed));

        const auto store = std::make_shared<PersistentStore>(database_in(folder));
        EXPECT_EQ(query_texts(store->path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const std::vector<std::string> records = query_texts(store->path(), "SELECT id || ' ' || body FROM records ORDER BY id");
        const std::vector<std::string> outbox =
            query_texts(store->path(), "SELECT id || ' ' || body FROM mask_outbox ORDER BY id");
        EXPECT_EQ(outbox, records);
        EXPECT_EQ(testing::query_int(store->path(), "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged != 0"), 0);

        std::set<std::string> expected = known;
        expected.insert(printed.begin(), printed.end());
        std::set<std::string> stored;
        for (const Value& record : HistoryRecordRepository(store).all()) {
            stored.insert(record["id"].as_string());
            next = std::max(next, record["capture_data"]["index"].as_int() + 1);
        }
        std::vector<std::string> extra;
        std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        for (const std::string& id : expected) EXPECT_TRUE(stored.contains(id)) << "missing: " << id;
        EXPECT_LE(extra.size(), 1u);
        known = stored;
    }
}

// The import audit journal killed mid-write: each put_many is one
// transaction, so after each kill the stored rows are whole batches from
// index 0 on, each exactly as written, every printed id among them.
TEST(CrashSafety, KilledAuditWriterLeavesWholeBatches) {
    std::mt19937 random(SEED + 2);
    test::TempDir dir;
    const auto folder = dir.path() / "account";
    std::int64_t next = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::int64_t batch = round % 2 == 0 ? 1 : 25;
        const int wanted = std::uniform_int_distribution<int>(1, 200)(random);
        const int pause_us = std::uniform_int_distribution<int>(0, 5000)(random);
        std::vector<std::string> printed;
        ASSERT_NO_FATAL_FAILURE(kill_writer_after(
            folder, {"--batch", std::to_string(batch), "--start", std::to_string(next), "--via", "audit"}, wanted,
            pause_us, printed));

        const auto store = std::make_shared<PersistentStore>(database_in(folder));
        EXPECT_EQ(query_texts(store->path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const std::vector<Value> rows = ImportAuditRepository(store).read();
        std::set<std::string> ids;
        for (const Value& row : rows) ids.insert(row["id"].as_string());
        const auto stored = static_cast<std::int64_t>(rows.size());
        EXPECT_EQ(static_cast<std::int64_t>(ids.size()), stored);
        for (std::int64_t i = 0; i < stored; ++i) {
            EXPECT_TRUE(ids.contains("write-loop-audit|" + std::to_string(i))) << "index " << i;
        }
        for (const Value& row : rows) {
            const std::string& id = row["id"].as_string();
            EXPECT_EQ(row, test::write_loop_audit_row(std::stoll(id.substr(id.find('|') + 1)))) << id;
        }
        for (const std::string& id : printed) EXPECT_TRUE(ids.contains(id)) << "printed id missing: " << id;
        EXPECT_EQ((stored - next) % batch, 0) << "a batch was cut";
        next = stored;
    }
}

// Killed 0–2 ms after it created the file, mostly while it still applies the
// schema: no file, an empty schema or the whole schema, never a part of it.
TEST(CrashSafety, KilledDuringCreationLeavesNoPartialSchema) {
    std::mt19937 random(SEED);
    test::TempDir dir;
    std::vector<std::string> tables;
    for (std::string_view statement : SCHEMA_V1_STATEMENTS) {
        const std::size_t name = statement.find("EXISTS ") + 7;
        tables.emplace_back(statement.substr(name, statement.find(' ', name) - name));
    }
    std::sort(tables.begin(), tables.end());
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const auto folder = dir.path() / ("fresh-" + std::to_string(kill));
        const int pause_us = std::uniform_int_distribution<int>(0, 2000)(random);
        const auto path = database_in(folder);
        {
            test::SpawnedProcess writer = start_writer(folder, {"--batch", "1", "--start", "0"});
            // The pause counts from the moment the writer has created the file.
            const auto give_up = std::chrono::steady_clock::now() + 10s;
            while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(20us);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
            writer.kill(SIGKILL);
            (void)writer.wait();
        }
        if (!std::filesystem::exists(path)) continue;
        const std::vector<std::string> found =
            query_texts(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        const std::int64_t version = testing::query_int(path, "PRAGMA user_version");
        const bool empty = found.empty() && version == 0;
        const bool whole = found == tables && version == 1;
        EXPECT_TRUE(empty || whole) << found.size() << " tables at version " << version;
    }
}


// The ordered cache writer (or the ordered command lane) killed while it
// writes one key's large values: each write is one transaction, so the key
// holds one whole value, never one older than the last it reported written.
TEST(CrashSafety, KilledCacheWriterLeavesOneWholeValue) {
    // Values handed over as they are, values the store holds first, and
    // commands of the ordered command lane.
    for (const char* via : {"cache-writer", "held-cache-writer", "command-lane"}) {
        SCOPED_TRACE(via);
        std::mt19937 random(SEED + 3);
        test::TempDir dir;
        const auto folder = dir.path() / "account";
        std::int64_t next = 0;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int wanted = std::uniform_int_distribution<int>(1, 20)(random);
            const int pause_us = std::uniform_int_distribution<int>(0, 5000)(random);
            std::vector<std::string> printed;
            ASSERT_NO_FATAL_FAILURE(kill_writer_after(folder, {"--start", std::to_string(next), "--via", via},
                                                      wanted, pause_us, printed));

            const auto store = std::make_shared<PersistentStore>(database_in(folder));
            EXPECT_EQ(query_texts(store->path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            const auto bodies = store->read([](Connection& c) {
                return read_cache_bodies(c, std::vector<std::string>{"write_loop_snapshot"});
            });
            ASSERT_EQ(bodies.count("write_loop_snapshot"), 1U);
            const Value stored = decode_cache_body("write_loop_snapshot", bodies.at("write_loop_snapshot"));
            ASSERT_TRUE(stored["index"].is_int());
            const std::int64_t index = stored["index"].as_int();
            EXPECT_EQ(stored, test::write_loop_snapshot(index));
            ASSERT_FALSE(printed.empty());
            EXPECT_GE(index, std::stoll(printed.back()));
            next = index + 1;
        }
    }
}

// Settings written through the held cache writer, killed while it writes:
// each setting's key holds one whole value the writer was given, never one
// older than the last the writer reported written, and the next start reads
// each of them.
TEST(CrashSafety, KilledSettingsWriterLeavesOldOrNewOfEachSetting) {
    std::mt19937 random(SEED + 4);
    test::TempDir dir;
    const auto folder = dir.path() / "account";
    std::int64_t next = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int wanted = std::uniform_int_distribution<int>(1, 12)(random);
        const int pause_us = std::uniform_int_distribution<int>(0, 5000)(random);
        std::vector<std::string> printed;
        ASSERT_NO_FATAL_FAILURE(kill_writer_after(folder, {"--start", std::to_string(next), "--via", "settings-writer"},
                                                  wanted, pause_us, printed));
        ASSERT_FALSE(printed.empty());
        const std::int64_t reported = std::stoll(printed.back());

        const auto store = std::make_shared<PersistentStore>(database_in(folder));
        EXPECT_EQ(query_texts(store->path(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        const std::vector<std::string> keys{"spy_report_preferences", "global_ledger_study", "write_loop_snapshot"};
        const auto bodies = store->read([&](Connection& c) { return read_cache_bodies(c, keys); });
        ASSERT_EQ(bodies.size(), keys.size());

        const Value spy = decode_cache_body(keys[0], bodies.at(keys[0]));
        ASSERT_TRUE(spy["index"].is_int());
        EXPECT_EQ(spy, Value::map({{"index", spy["index"]}, {"region", "EU"}}));
        EXPECT_GE(spy["index"].as_int(), reported);

        const Value ledger = decode_cache_body(keys[1], bodies.at(keys[1]));
        ASSERT_TRUE(ledger["decks"].is_list());
        ASSERT_EQ(ledger["decks"].size(), 1U);
        const std::string deck = ledger["decks"].items().front().as_string();
        ASSERT_EQ(deck.rfind("deck ", 0), 0U) << deck;
        const std::int64_t ledger_index = std::stoll(deck.substr(5));
        EXPECT_EQ(ledger, Value::map({{"decks", Value::list({Value(deck)})}, {"opponents", Value()}}));
        EXPECT_GE(ledger_index, reported);

        const Value snapshot = decode_cache_body(keys[2], bodies.at(keys[2]));
        ASSERT_TRUE(snapshot["index"].is_int());
        const std::int64_t snapshot_index = snapshot["index"].as_int();
        EXPECT_EQ(snapshot, test::write_loop_snapshot(snapshot_index));
        EXPECT_GE(snapshot_index, reported);

        // The next start reads the same through the account's store.
        PersistentDataManager reopened(database_in(folder));
        EXPECT_EQ(reopened.cache(keys[0]), spy);
        EXPECT_EQ(reopened.cache(keys[1]), ledger);
        next = std::max({spy["index"].as_int(), ledger_index, snapshot_index}) + 1;
    }
}

}  // namespace
}  // namespace lorvane::store
