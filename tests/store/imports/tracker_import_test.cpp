// The tracker import coordinator and migrator on a real account file: the
// real HDT file and saved-log folders built from the real logs, the real
// readers, encoder, validator and audit builder; only the universe loader is
// replaced by the registry that lorvane-test-tool card-registry prints and a
// one-entry timeline.
#include "store/imports/tracker_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/json.h"
#include "saved_log_kit.h"
#include "store/database/sqlite.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/import_writer.h"
#include "store/imports/migration_admission.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/store_records.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;

// Lies before all games of the fixtures, so by default no game is skipped for its date.
constexpr const char* BOOTSTRAP_2014 = "2014-01-01T00:00:00+00:00";

// The child process runs once per test binary, on first use, and later callers share the parsed
// value. The exit code check is not fatal, so after a failed run the parser still gets whatever
// was printed.
const Value& registry() {
    static const Value value = [] {
        const test::ProcessResult result = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "", "--patch", "1"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return parse_json(result.out);
    }();
    return value;
}

// Identity, hash, mask width and card count are taken from the registry itself, so that the two
// agree. With no patches after the bootstrap, there is only patch 1 for a game to fall into; the
// argument moves just the date from which games count.
Value timeline(const std::string& bootstrap) {
    const Value& r = registry();
    const Value body = Value::map({
        {"universe_id", r["universe_id"]},
        {"collection_hash", r["collection_hash"]},
        {"mask_bits", r["mask_bits"]},
        {"bootstrap", Value::map({{"patch_number", "1"},
                                  {"effective_at", bootstrap},
                                  {"patch_type", "bootstrap"},
                                  {"card_count", r["card_count"]},
                                  {"changed_positions", Value::list({})}})},
        {"patches", Value::list({})},
    });
    // The checker takes the timeline in its reply form, wrapped in a map with an ok flag.
    return checked_import_timeline(r, Value::map({{"ok", true}, {"timeline", body}}));
}

// Every row of the tables an import may touch.
std::string tracker_import_dump(const fs::path& path) {
    // Opens a second connection beside the store's own, and does not create the file, so a wrong
    // path cannot pass as an empty database.
    Connection connection(path, {.create = false});
    std::string out;
    // Sorting by the first column makes the text independent of the order in which rows were
    // written, so two dumps can be compared as plain strings.
    for (const char* table : {"records", "cache", "history_audit"}) {
        Statement statement = connection.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        out += std::string(table) + ":\n";
        while (statement.step()) {
            out += std::string(statement.column_text(0)) + "|" + std::string(statement.column_text(1)) + "\n";
        }
    }
    return out;
}

// Checkpoints share the cache table with other entries, such as the last import report, and are
// told apart by their key prefix.
std::vector<std::string> checkpoint_keys(const fs::path& path) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare("SELECT key FROM cache WHERE key LIKE 'tracker_migration:%' ORDER BY 1");
    std::vector<std::string> keys;
    while (statement.step()) keys.emplace_back(statement.column_text(0));
    return keys;
}

// Works on a thawed copy, so the map passed in keeps its value and can still be compared
// afterwards.
Value with(const Value& map, std::string_view key, Value value) {
    MutableValue copy = thaw(map);
    copy[key] = std::move(value);
    return freeze(std::move(copy));
}

// Holds one account file per test and the hooks to observe an import. The members depend on their
// order: the store opens a file inside the temporary folder, so the folder has to be declared
// first, which also makes it the last of the two to be destroyed.
class TrackerImport : public ::testing::Test {
protected:
    fs::path file() const { return dir_.path() / "matches.sqlite3"; }

    // Starts from the real ports and changes two. The runtime port reads the bootstrap date when
    // it is called, so a test may change the date at any time before the import. The lambdas hold
    // a pointer to the fixture and must not outlive it.
    TrackerImportPorts ports() {
        TrackerImportPorts ports = tracker_import_ports(*api_, std::nullopt);
        ports.runtime = [this] { return ImportRuntime{registry(), timeline(bootstrap_)}; };
        // The capture copies the real reader before the assignment replaces it; calling the port
        // by reference instead would make the wrapper call itself.
        ports.read_source = [this, read = ports.read_source](std::string_view provider, std::string_view path,
                                                             const std::string& cutoff) {
            ++reads_;
            return read(provider, path, cutoff);
        };
        return ports;
    }

    // Each import gets a new coordinator with new ports, while store, read counter and bootstrap
    // date stay those of the fixture. A coordinator therefore carries nothing from one migration
    // to the next, and what a later run knows of an earlier one comes from outside it.
    TrackerMigrator migrator() {
        HistoryImporter importer = [this](account::Api&, PersistentDataManager& store, std::string_view path,
                                          const std::optional<fs::path>&, const TrackerProgress& progress,
                                          account::Api*, std::string_view provider,
                                          const std::optional<Value>& source,
                                          const std::optional<std::string>& expected,
                                          const TrackerCheckpoint& checkpoint, bool reuse,
                                          std::shared_ptr<cards::MetadataCatalogRepository>) {
            return TrackerImportCoordinator(store, ports())
                .run(path, provider, progress, source, expected, checkpoint, reuse);
        };
        return TrackerMigrator(*api_, store_, std::nullopt, nullptr, importer);
    }

    // Texts are appended and never reset here, so a test that checks a second run has to clear the
    // list first.
    TrackerProgress recorder() {
        return [this](std::string_view text) { progress_.emplace_back(text); };
    }

    std::int64_t stored_count(std::string_view source) const {
        std::int64_t n = 0;
        for (const Value& record : store_.records(true)) n += record["source"] == Value(source) ? 1 : 0;
        return n;
    }

    test::TempDir dir_;
    // The address is on the local machine, so the tests do not depend on an outside server; the
    // reports they expect are local-only.
    std::shared_ptr<account::Api> api_ = account::Api::create("https://127.0.0.1:9");
    PersistentDataManager store_{file()};
    std::string bootstrap_ = BOOTSTRAP_2014;
    int reads_ = 0;
    std::vector<std::string> progress_;
    const fs::path hdt_ = test::shared_fixture("hdt/2019-2023/DeckStats.xml");
};

// Migrates the same file twice with one migrator. The first run must store games, audit rows,
// checkpoint and report; the second must find the checkpoint and write nothing.
TEST_F(TrackerImport, MigratesTheHdtFileOncePerUniverse) {
    TrackerMigrator migrator = this->migrator();
    const Value report = migrator.migrate(hdt_.string(), "hdt", recorder());
    EXPECT_EQ(report["provider"], Value("hdt"));
    // Found is the sum of the two groups below: 34 eligible and 4 invalid make 38. Rejected games
    // are counted and audited, not dropped silently.
    EXPECT_EQ(report["found"], Value(38));
    EXPECT_EQ(report["eligible"], Value(34));
    EXPECT_EQ(report["invalid"], Value(4));
    EXPECT_EQ(report["audit_valid"], Value(34));
    EXPECT_EQ(report["audit_invalid"], Value(4));
    EXPECT_EQ(report["evaluated"], Value(38));
    EXPECT_EQ(report["status"], Value("local-only"));
    EXPECT_EQ(report["uploaded"], Value(0));
    // Of the 38 filtering steps only the first and the last are reported, so the list has five
    // texts whatever lies between.
    EXPECT_EQ(progress_, (std::vector<std::string>{
                             "Loading Bootstrap 0 and latest universe…",
                             "Reading Hdt from Bootstrap 0 (2014-01-01T00:00:00+00:00)…",
                             "Filtering Hdt… 1 / 38",
                             "Filtering Hdt… 38 / 38",
                             "Imported locally: 34 valid · 4 invalid debug rows · 0 skipped before Bootstrap 0 · "
                             "Uploaded: 0",
                         }));

    const std::vector<Value> records = store_.records(true);
    ASSERT_EQ(records.size(), 34U);
    for (const Value& record : records) {
        EXPECT_EQ(record["source"], Value("mask-v2"));
        EXPECT_EQ(record["classification_status"], Value("historical-local"));
        EXPECT_EQ(record["history_eligible"], Value(true));
        EXPECT_EQ(record["patch"], Value("1"));
        EXPECT_EQ(record["server_patch_id"], Value("1"));
    }
    // The audit has a row for each of the 38 games found, while passing true narrows it to the 34
    // valid ones.
    EXPECT_EQ(store_.history_audit().size(), 38U);
    EXPECT_EQ(store_.history_audit(true).size(), 34U);
    const std::vector<std::string> keys = checkpoint_keys(file());
    ASSERT_EQ(keys.size(), 1U);
    // The key names the universe and ends in 64 hex digits. As the universe is part of it, a
    // checkpoint made for one universe does not match a lookup for another.
    EXPECT_TRUE(std::regex_match(keys[0], std::regex("tracker_migration:v1:legacy-u1:[0-9a-f]{64}"))) << keys[0];
    EXPECT_EQ(keys[0], migration_key("hdt", hdt_, "legacy-u1"));
    EXPECT_EQ(store_.cache("last_history_import"), report);

    // The dump is taken after the first run, so equality at the end shows that the second run left
    // those rows as they were. The universe is still loaded, since the key needs it, but the
    // reader count stays at 1.
    const std::string before = tracker_import_dump(file());
    progress_.clear();
    const Value again = migrator.migrate(hdt_.string(), "hdt", recorder());
    EXPECT_EQ(again, with(report, "already_migrated", true));
    EXPECT_EQ(progress_, (std::vector<std::string>{"Loading Bootstrap 0 and latest universe…",
                                                   "This tracker source is already migrated locally."}));
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(tracker_import_dump(file()), before);
}

TEST_F(TrackerImport, ALocallyDeletedGameIsNotRevived) {
    TrackerMigrator migrator = this->migrator();
    (void)migrator.migrate(hdt_.string(), "hdt", {});
    // The record is taken while it is still live, as records() without an argument leaves deleted
    // games out.
    const Value victim = store_.records().front();
    const std::string id = victim["id"].as_string();
    (void)store_.set_deleted(victim, true);

    // The deletion stays where the duplicate rules look, so every later
    // import of the same games, from any path, skips the game again.
    for (const char* folder : {"elsewhere", "third"}) {
        // The file is copied to a new path because the checkpoint key depends on the path.
        // Migrating the original again would be answered from its checkpoint and never reach the
        // duplicate rules.
        SCOPED_TRACE(folder);
        const fs::path copy = dir_.path() / folder / "DeckStats.xml";
        fs::create_directories(copy.parent_path());
        fs::copy_file(hdt_, copy);
        const Value report = migrator.migrate(copy.string(), "hdt", {});
        // One of the 34 valid games is held back, which leaves 33 eligible. The second round
        // expects the same numbers, so the first one must not have used up the deletion.
        EXPECT_EQ(report["skipped_deleted"], Value(1));
        EXPECT_EQ(report["eligible"], Value(33));
        const std::vector<Value> kept = store_.records_by_ids(std::vector<std::string>{id});
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(kept[0]["deleted"], Value(true));
        // The deleted game has to stay in the snapshot with its flag; hence 33 records without
        // deleted games and 34 with them.
        ASSERT_NE(store_.snapshot()->find(id), nullptr);
        EXPECT_EQ((*store_.snapshot()->find(id))["deleted"], Value(true));
        EXPECT_EQ(store_.records().size(), 33U);
        EXPECT_EQ(store_.records(true).size(), 34U);
        // Without this flag the loop would pass even if the audit had no row for the game.
        bool found = false;
        for (const Value& row : store_.history_audit()) {
            if (row["id"] != Value(id)) continue;
            found = true;
            EXPECT_EQ(row["reason_code"], Value("deleted_locally"));
            EXPECT_EQ(row["valid"], Value(false));
        }
        EXPECT_TRUE(found);
    }
}

// Follows a saved-log install through the whole import. One game is stored, and the game without a
// deck code arrives as a reader error that is audited but does not stop the migration.
TEST_F(TrackerImport, SavedLogsImportTheRankedStandardGame) {
    const fs::path install = saved_log_kit::build_install(dir_.path());
    const Value report = migrator().migrate(install.string(), "hearthstone", recorder());
    EXPECT_EQ(report["provider"], Value("hearthstone"));
    EXPECT_EQ(report["found"], Value(2));  // one record and one reader error
    EXPECT_EQ(report["eligible"], Value(1));
    EXPECT_EQ(report["invalid"], Value(1));
    // Only records go through the filter, so the reader error counts as found and invalid but not
    // as evaluated, and the progress reads 1 / 1.
    EXPECT_EQ(report["evaluated"], Value(1));
    EXPECT_EQ(report["audit_valid"], Value(1));
    EXPECT_EQ(report["audit_invalid"], Value(1));
    EXPECT_EQ(progress_, (std::vector<std::string>{
                             "Loading Bootstrap 0 and latest universe…",
                             "Reading Hearthstone from Bootstrap 0 (2014-01-01T00:00:00+00:00)…",
                             "Filtering Hearthstone… 1 / 1",
                             "Imported locally: 1 valid · 1 invalid debug rows · 0 skipped before Bootstrap 0 · "
                             "Uploaded: 0",
                         }));

    // The real Warrior deck code decodes against the universe.
    const std::vector<Value> imported = store_.records_by_ids(std::vector<std::string>{saved_log_kit::ID_2023});
    ASSERT_EQ(imported.size(), 1U);
    EXPECT_EQ(imported[0]["source"], Value("mask-v2"));
    EXPECT_EQ(imported[0]["classification_status"], Value("historical-local"));
    EXPECT_EQ(imported[0]["history_eligible"], Value(true));
    EXPECT_EQ(imported[0]["server_patch_id"], Value("1"));

    const std::vector<Value> audit = store_.history_audit();
    ASSERT_EQ(audit.size(), 2U);
    // Indexing by reason drops a second row with the same reason. The count of two above and the
    // check for both codes below together show that there is one row of each.
    std::map<std::string, Value> by_code;
    for (const Value& row : audit) by_code.emplace(row["reason_code"].as_string(), row);
    ASSERT_TRUE(by_code.contains("parser_error") && by_code.contains("valid"));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the id open.
    EXPECT_EQ(by_code["parser_error"]["id"].as_string().rfind("hearthstone:parser-error:", 0), 0U);
    EXPECT_EQ(by_code["valid"]["id"], Value(saved_log_kit::ID_2023));
    // The checkpoint is written although one game failed to parse, so a reader error does not keep
    // a source from being completed.
    EXPECT_EQ(checkpoint_keys(file()), std::vector<std::string>{migration_key("hearthstone", install, "legacy-u1")});
}

TEST_F(TrackerImport, SavedLogsLeaveALiveCaptureAlone) {
    const fs::path install = saved_log_kit::build_install(dir_.path());
    // A generic record is given the id, key and start time of the 2023 game, so the import meets a
    // game that is already stored as a live capture.
    MutableValue live = thaw(test::write_loop_record(0));
    live["id"] = saved_log_kit::ID_2023;
    live["game_key"] = std::string(saved_log_kit::KEY_2023);
    live["played_at"] = "2023-05-23";
    live["played_at_utc"] = "2023-05-23T15:03:14+00:00";
    live["source"] = "mask-v2";
    // The saved value is kept, not the one passed in, because the comparisons below need the
    // record exactly as the store returns it.
    const Value saved = store_.save(freeze(std::move(live)));
    ASSERT_EQ(saved["source"], Value("mask-v2"));

    const Value report = migrator().migrate(install.string(), "hearthstone", {});
    EXPECT_EQ(report["skipped_existing_live"], Value(1));
    EXPECT_EQ(report["eligible"], Value(0));
    EXPECT_EQ(report["invalid"], Value(1));
    // Whole records are compared, so a change to a single field of the live game would fail here,
    // not just a replaced or doubled one.
    EXPECT_EQ(store_.records(true), std::vector<Value>{saved});
    EXPECT_EQ(store_.records_by_ids(std::vector<std::string>{saved_log_kit::ID_2023}), std::vector<Value>{saved});
    const std::vector<Value> audit = store_.history_audit();
    ASSERT_EQ(audit.size(), 1U);  // the reader error only: nothing is written for the live game
    EXPECT_EQ(audit[0]["reason_code"], Value("parser_error"));
}

TEST_F(TrackerImport, EverythingBeforeBootstrapStillCompletesTheSource) {
    // Must be set before migrate, which asks the runtime port for the timeline. The date lies
    // after all 38 games of the file.
    bootstrap_ = "2024-01-01T00:00:00+00:00";
    const Value report = migrator().migrate(hdt_.string(), "hdt", {});
    EXPECT_EQ(report["eligible"], Value(0));
    EXPECT_EQ(report["found"], Value(38));
    EXPECT_EQ(report["before_bootstrap"], Value(38));
    EXPECT_TRUE(store_.records(true).empty());
    // An import that stores no game still leaves a completed checkpoint holding its report, so the
    // source counts as done.
    const Value checkpoint = store_.read_import_checkpoint(migration_key("hdt", hdt_, "legacy-u1"));
    EXPECT_EQ(checkpoint["completed"], Value(true));
    EXPECT_EQ(checkpoint["report"], report);
}

TEST_F(TrackerImport, AChangedHistoryRollsTheWholeImportBack) {
    // The callback saves an unrelated game in the middle of the import, between the reading of the
    // history and the writing of the result. The migration has to notice the change and give up
    // rather than write decisions made on old data.
    MutableValue row = thaw(test::write_loop_record(7));
    row["played_at"] = "2025-01-01";
    row["played_at_utc"] = "2025-01-01T00:00:00+00:00";
    const Value unrelated = freeze(std::move(row));
    bool saved = false;
    const TrackerProgress progress = [&](std::string_view text) {
        // The flag limits the save to the first filtering text, as the callback is called again
        // for later ones.
        if (!saved && text.rfind("Filtering", 0) == 0) {
            saved = true;
            (void)store_.save(unrelated);
        }
    };
    TrackerMigrator migrator = this->migrator();
    test::expect_error<ValueError>([&] { (void)migrator.migrate(hdt_.string(), "hdt", progress); },
                                   "Local history changed during migration. Try again.");
    EXPECT_TRUE(saved);
    const std::vector<Value> records = store_.records(true);
    // The one record left is the unrelated one: the rollback removes the import's own work but not
    // what was saved beside it.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0]["id"], unrelated["id"]);
    EXPECT_TRUE(store_.history_audit().empty());
    EXPECT_TRUE(checkpoint_keys(file()).empty());
    // With no report stored, the cache entry reads as an empty list.
    EXPECT_EQ(store_.cache("last_history_import"), Value::list({}));
}

TEST_F(TrackerImport, RefusalsBeforeAnythingIsRead) {
    const std::string before = tracker_import_dump(file());
    TrackerMigrator migrator = this->migrator();
    // The last argument is the universe the caller expects. It differs from the loaded one, so the
    // migration stops before the source is read.
    test::expect_error<ValueError>(
        [&] { (void)migrator.migrate(hdt_.string(), "hdt", {}, std::nullopt, std::string("u-other")); },
        "The universe changed. Restart setup to use the new universe.");
    test::expect_error<ValueError>([&] { (void)migrator.migrate(hdt_.string(), "firestone", {}); },
                                   "Unsupported history provider");
    // The coordinator is called directly here to show that it checks the provider itself and does
    // not rely on the migrator for it.
    test::expect_error<ValueError>(
        [&] { (void)TrackerImportCoordinator(store_, ports()).run(hdt_.string(), "firestone", {}); },
        "Unsupported history provider");
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(tracker_import_dump(file()), before);

    // A second migrate from inside the running one is refused; the first goes on.
    std::string nested;
    // Progress callbacks run inside the migration, which makes the nested call reentrant without a
    // second thread. The refusal is caught within the callback; if it escaped, it would end the
    // outer migration too.
    const TrackerProgress progress = [&](std::string_view text) {
        if (nested.empty() && text.rfind("Filtering", 0) == 0) {
            try {
                (void)migrator.migrate(hdt_.string(), "hdt", {});
            } catch (const StateError& e) {
                nested = e.what();
            }
        }
    };
    const Value report = migrator.migrate(hdt_.string(), "hdt", progress);
    EXPECT_EQ(nested, "A local history migration is already running");
    EXPECT_EQ(report["eligible"], Value(34));
}

TEST_F(TrackerImport, AGivenSourceReportIsNotReadAgain) {
    // The source is read outside the ports with the same cutoff the import would use, so the
    // counter stays at 0 and the result is still 34 games.
    const Value source = read_hdt_history(hdt_.string(), BOOTSTRAP_2014).to_value();
    const Value report = migrator().migrate(hdt_.string(), "hdt", recorder(), source, std::string(""));
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(report["eligible"], Value(34));
    // The reading text is sent even for a source that was handed in, so progress looks the same
    // either way.
    EXPECT_EQ(progress_.at(1), "Reading Hdt from Bootstrap 0 (2014-01-01T00:00:00+00:00)…");
}

TEST_F(TrackerImport, TheAdmissionRefusesAReentrantRun) {
    std::string nested;
    // The nested run uses a different coordinator on the same store, so the refusal cannot depend
    // on state inside one coordinator. It starts at the reading text, before the filter has seen a
    // game.
    const TrackerProgress progress = [&](std::string_view text) {
        if (nested.empty() && text.rfind("Reading", 0) == 0) {
            try {
                (void)TrackerImportCoordinator(store_, ports()).run(hdt_.string(), "hdt", {});
            } catch (const StateError& e) {
                nested = e.what();
            }
        }
    };
    (void)TrackerImportCoordinator(store_, ports()).run(hdt_.string(), "hdt", progress);
    // One read in total shows that the nested run was turned away before it reached the reader,
    // while the outer run went on to read the file.
    EXPECT_EQ(nested, MIGRATION_ALREADY_RUNNING);
    EXPECT_EQ(reads_, 1);
}

}  // namespace
}  // namespace lorvane::store
