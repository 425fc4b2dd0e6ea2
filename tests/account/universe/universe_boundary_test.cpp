// The universe boundary: which registry changes are boundaries, the fixed
// order of the window's ports (a recording implementation until the window
// exists), failures that end it, its lines in the real operation log, and
// the backup name of the account database.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/published/publication_kit.h"
#include "account/universe/universe_boundary.h"
#include "account/universe/universe_state.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/operation_trace.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/operation_log.h"

namespace lorvane::account {
namespace {

namespace fs = std::filesystem;
using namespace test_kit;
using test::expect_error;

const Value COUNTS = parse_json(R"({"records": 140, "outbox": 2, "imports": 1, "history_audit": 0})");
// The counts as the done line must show them: keys in alphabetical order with a space after each
// comma and colon, although COUNTS is parsed with records first. A change to how the boundary
// writes its counts shows up here.
constexpr const char* COUNTS_TEXT = R"({"history_audit": 0, "imports": 1, "outbox": 2, "records": 140})";
// The time in the name is 1772373909 seconds after the epoch in UTC, the instant the backup tests
// below pass in. The trace lines carry the file name without its folder.
const fs::path BACKUP = "/profile/account/matches-before-universe-change-20260301T140509Z.sqlite3";

// Records every call; `fail_at` names the port that throws.
class RecordingPorts : public UniverseBoundaryPorts {
public:
    // Port calls and trace lines share this one list, so a single comparison checks the order
    // between the two kinds. A trace is stored as "trace event: message", a port by its bare name.
    std::vector<std::string> calls;
    // Empty matches no port name, so nothing fails by default. Trace lines do not pass through
    // call(), so a trace can be made to throw only through on_trace.
    std::string fail_at;
    std::string failure = "disk full";
    std::optional<fs::path> backup = BACKUP;
    // Runs at the reset before it answers (or fails).
    std::function<void()> on_reset;
    // Receives the trace lines besides the record.
    std::function<void(std::string_view, std::string_view)> on_trace;

    void invalidate_calculations() override { call("invalidate_calculations"); }
    // The line is recorded before the hook runs, so it stays in the list even when on_trace
    // throws.
    void trace(std::string_view event, std::string_view message) override {
        calls.push_back("trace " + std::string(event) + ": " + std::string(message));
        if (on_trace) on_trace(event, message);
    }
    void invalidate_fealt_refresh() override { call("invalidate_fealt_refresh"); }
    // The hook runs first because it may set `backup`, which is read for the answer afterwards. If
    // the hook throws, "reset_persistent" is not recorded, unlike a failure through fail_at.
    UniverseReset reset_persistent() override {
        if (on_reset) on_reset();
        call("reset_persistent");
        return {COUNTS, backup};
    }
    void clear_import_state() override { call("clear_import_state"); }
    void clear_public_caches() override { call("clear_public_caches"); }
    void clear_protocol_files() override { call("clear_protocol_files"); }
    void clear_views() override { call("clear_views"); }

private:
    // Records the name before throwing, so a failing port still appears in the list as having been
    // reached.
    void call(const std::string& name) {
        calls.push_back(name);
        if (name == fail_at) throw std::runtime_error(failure);
    }
};

// The ten entries of a complete boundary. Other tests rely on the positions: 3 is the reset, 4 its
// backup line and 6 clear_public_caches. Moving an entry means adjusting those indexes too.
std::vector<std::string> every_port(const std::string& before, const std::string& after, const std::string& backup) {
    return {
        "invalidate_calculations",
        "trace universe_reset_begin: " + before + " -> " + after,
        "invalidate_fealt_refresh",
        "reset_persistent",
        "trace universe_reset_backup: " + backup,
        "clear_import_state",
        "clear_public_caches",
        "clear_protocol_files",
        "clear_views",
        std::string("trace universe_reset_done: ") + COUNTS_TEXT,
    };
}

Value json(const char* text) { return parse_json(text); }

TEST(UniverseBoundary, WhichChangesAreBoundaries) {
    const Value& r12 = universe_12().registry;
    const Value& r13 = universe_13().registry;
    const Value r12_later = card_registry(CARDS_2026_01, 12, "u-34", "34.6");
    // Without a real difference between the two registries, the case "another patch of the same
    // universe" would compare equal content and prove nothing.
    ASSERT_NE(r12_later["patch_number"], r12["patch_number"]);
    struct Case {
        const char* name;
        Value previous;
        Value current;
    };
    // Each pair must give no result, touch no port and leave no setup pending. A previous registry
    // that cannot be read counts as having no universe, so a damaged cache does not set off a
    // reset.
    const std::vector<Case> none = {
        {"no previous registry", Value(), r12},
        {"a uid without a universe number", json(R"({"universe_uid": "x"})"), r12},
        {"another patch of the same universe", r12, r12_later},
        {"a previous registry that is text", Value("garbage"), r13},
        {"a previous registry that is a list", json("[1]"), r13},
        {"a previous universe number that is no whole number", json(R"({"universe_id": "twelve", "universe_uid": "a"})"),
         r13},
        {"a current registry without a universe", r12, Value::map({})},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        RecordingPorts ports;
        UniverseBoundaryCoordinator boundary(ports);
        EXPECT_EQ(boundary.apply(c.previous, c.current), std::nullopt);
        EXPECT_TRUE(ports.calls.empty());
        EXPECT_FALSE(boundary.pending_setup().has_value());
    }

    // A current registry that cannot be read fails before any port.
    RecordingPorts ports;
    // This instance is used again for the legacy change below. The refused registry must leave the
    // list empty, or the comparison with every_port would see extra entries.
    UniverseBoundaryCoordinator boundary(ports);
    expect_error<ValueError>([&] { (void)boundary.apply(r12, json(R"({"universe_id": "x", "universe_uid": "b"})")); },
                             "Universe identity number is not a whole number");
    EXPECT_TRUE(ports.calls.empty());

    // A legacy identity moving to a uid is a boundary.
    const auto legacy = boundary.apply(json(R"({"universe_id": 12})"), json(R"({"universe_id": 12, "universe_uid": "u"})"));
    // Both registries have number 12, but the identities differ: without a uid the number gives
    // "legacy-u12", with one the uid itself is taken. Comparing the numbers alone would miss this
    // change.
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->before, "legacy-u12");
    EXPECT_EQ(legacy->after, "u");
    EXPECT_EQ(ports.calls, every_port("legacy-u12", "u", BACKUP.filename().string()));
}

TEST(UniverseBoundary, RealUniverseChange) {
    // The previous registry as the account cache keeps it.
    const Value stored = parse_json(write_json(universe_12().registry, JsonFormat::compact()));
    const Value& r13 = universe_13().registry;
    RecordingPorts ports;
    UniverseBoundaryCoordinator boundary(ports);
    const auto applied = boundary.apply(stored, r13);
    ASSERT_TRUE(applied.has_value());
    // The result names both identities and passes on the counts that the reset returned.
    EXPECT_EQ(*applied, (UniverseBoundaryApplied{"u-34", "u-35", COUNTS}));
    EXPECT_EQ(ports.calls, every_port("u-34", "u-35", "matches-before-universe-change-20260301T140509Z.sqlite3"));
    // After a complete change the new identity waits here until consume_setup takes it.
    EXPECT_EQ(boundary.pending_setup(), "u-35");

    // Readiness asks whether a registry has the pending identity, here "u-35". The old registry
    // gives "u-34" and is not ready. One with an unreadable number answers false, whereas apply
    // throws for such a current registry.
    EXPECT_TRUE(boundary.setup_ready(r13));
    EXPECT_FALSE(boundary.setup_ready(stored));
    EXPECT_FALSE(boundary.setup_ready(json(R"({"universe_id": "x"})")));
    // Taking the setup also ends it: the same registry is no longer ready, and a second take
    // returns nothing.
    EXPECT_EQ(boundary.consume_setup(), "u-35");
    EXPECT_FALSE(boundary.setup_ready(r13));
    EXPECT_EQ(boundary.consume_setup(), std::nullopt);

    // A reset that made no copy says so.
    RecordingPorts fresh;
    fresh.backup.reset();
    UniverseBoundaryCoordinator first_reset(fresh);
    ASSERT_TRUE(first_reset.apply(stored, r13).has_value());
    // Position 4 is the backup line, which is written even when there is no copy to name.
    EXPECT_EQ(fresh.calls[4], "trace universe_reset_backup: none");
}

TEST(UniverseBoundary, AFailingPortEndsIt) {
    const Value& r12 = universe_12().registry;
    const Value& r13 = universe_13().registry;
    const std::vector<std::string> all = every_port("u-34", "u-35", BACKUP.filename().string());
    struct Case {
        const char* port;
        std::vector<std::string> calls;
        bool pending;
    };
    // `pending` shows where the point of no return lies. A failure up to and including the reset
    // leaves no setup pending. Once the reset has succeeded the setup stays pending even if a
    // later port fails, because the stored data is already gone. The last row takes entries 0 to
    // 6, so it ends with clear_public_caches itself and has no done line.
    const std::vector<Case> cases = {
        {"invalidate_calculations", {all[0]}, false},
        // The reset refused (its backup failed, nothing deleted): logged, then passed on.
        {"reset_persistent",
         {all[0], all[1], all[2], "reset_persistent", "trace universe_reset_failed: disk full"},
         false},
        {"clear_public_caches", {all.begin(), all.begin() + 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        RecordingPorts ports;
        ports.fail_at = c.port;
        UniverseBoundaryCoordinator boundary(ports);
        // The port's own exception must arrive with its type and text unchanged.
        expect_error<std::runtime_error>([&] { (void)boundary.apply(r12, r13); }, "disk full");
        EXPECT_EQ(ports.calls, c.calls);
        EXPECT_EQ(boundary.pending_setup().has_value(), c.pending);
    }

    // A failing trace of the failure does not hide the reset's error.
    RecordingPorts ports;
    ports.fail_at = "reset_persistent";
    // Only the failure line throws. The begin line before it has to pass, or the reset would not
    // be reached.
    ports.on_trace = [](std::string_view event, std::string_view) {
        if (event == UNIVERSE_RESET_FAILED) throw std::runtime_error("log broken");
    };
    UniverseBoundaryCoordinator boundary(ports);
    expect_error<std::runtime_error>([&] { (void)boundary.apply(r12, r13); }, "disk full");
}

// With the real operation log as trace and a reset that backs the account
// database up before it empties it.
TEST(UniverseBoundary, OperationLogAndBackup) {
    const Value& r12 = universe_12().registry;
    const Value& r13 = universe_13().registry;
    for (const bool backup_fails : {false, true}) {
        SCOPED_TRACE(backup_fails);
        const test::TempDir profile;
        const fs::path account = profile.path() / "0123456789abcdef01234567";
        fs::create_directories(account);
        const fs::path database = account / "matches.sqlite3";
        // 15 characters, a zero byte and 4096 fillers make 4112 bytes. The zero byte is appended
        // separately because a string literal would end there when converted to std::string.
        const std::string old_bytes = "SQLite format 3" + std::string(1, '\0') + std::string(4096, 'r');
        std::ofstream(database, std::ios::binary) << old_bytes;

        const runtime::OperationTraceWriter log(profile.path());
        RecordingPorts ports;
        ports.on_trace = [&](std::string_view event, std::string_view message) { (void)log.write(event, message); };
        fs::path made;
        // Stands in for the reset: copy first, then empty. The failing run throws before either
        // step, so the database must still hold its old bytes afterwards.
        ports.on_reset = [&] {
            if (backup_fails) throw std::runtime_error("database or disk is full");
            made = universe_backup_path(account, 1772373909.5);
            fs::copy_file(database, made);
            // Opening with trunc is enough to empty the file, which is why its size is checked as
            // 0 later.
            std::ofstream(database, std::ios::binary | std::ios::trunc).flush();
            // reset_persistent reads `backup` after this hook, so the trace names the copy just
            // made and not the constant BACKUP.
            ports.backup = made;
        };
        UniverseBoundaryCoordinator boundary(ports);

        std::vector<std::string> lines;
        if (backup_fails) {
            expect_error<std::runtime_error>([&] { (void)boundary.apply(r12, r13); }, "database or disk is full");
            lines = test::file_lines(log.log_path());
            // Begin and failed. Port calls are not written to the log, only trace lines are. The
            // assert also guards the indexes used here and after the branch.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_TRUE(test::stamped_line(lines[1], " [universe_reset_failed] database or disk is full")) << lines[1];
            // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes, as
            // EXPECT_EQ would.
            EXPECT_TRUE(test::read_file(database) == old_bytes);
        } else {
            ASSERT_TRUE(boundary.apply(r12, r13).has_value());
            EXPECT_EQ(made, account / "matches-before-universe-change-20260301T140509Z.sqlite3");
            EXPECT_TRUE(test::read_file(made) == old_bytes);
            EXPECT_EQ(fs::file_size(database), 0u);
            lines = test::file_lines(log.log_path());
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_TRUE(test::stamped_line(
                lines[1], " [universe_reset_backup] matches-before-universe-change-20260301T140509Z.sqlite3"))
                << lines[1];
            EXPECT_TRUE(test::stamped_line(lines[2], std::string(" [universe_reset_done] ") + COUNTS_TEXT)) << lines[2];
        }
        EXPECT_TRUE(test::stamped_line(lines[0], " [universe_reset_begin] u-34 -> u-35")) << lines[0];
    }
}

TEST(UniverseBoundary, BackupPathTakesTheFirstFreeName) {
    const test::TempDir account;
    const std::string stem = "matches-before-universe-change-20260301T140509Z";
    // Fractions of a second are cut off, not rounded: 909.999 still gives 14:05:09 and not
    // 14:05:10.
    EXPECT_EQ(universe_backup_path(account.path(), 1772373909.999), account.path() / (stem + ".sqlite3"));
    std::ofstream(account.path() / (stem + ".sqlite3")) << "taken";
    // A dangling link takes its name too.
    fs::create_symlink(account.path() / "nowhere", account.path() / (stem + "-2.sqlite3"));
    // The plain name is a file and "-2" is a link to nothing, so "-3" is the first free one. A
    // check that follows links would take "-2" for free.
    EXPECT_EQ(universe_backup_path(account.path(), 1772373909), account.path() / (stem + "-3.sqlite3"));
    EXPECT_EQ(universe_backup_path(account.path(), 0).filename(),
              "matches-before-universe-change-19700101T000000Z.sqlite3");
    // A time too large for a calendar date is refused instead of producing a meaningless name.
    expect_error<ValueError>([&] { (void)universe_backup_path(account.path(), 1e300); }, "invalid timestamp");
}

}  // namespace
}  // namespace lorvane::account
