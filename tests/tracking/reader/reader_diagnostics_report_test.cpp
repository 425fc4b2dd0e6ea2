// The reader diagnostics report through the test tool and the Lorvane program
// as child processes, with the built helper and its scenario fake or small
// shell scripts in a temporary package.

#include <gtest/gtest.h>

#include <fstream>

#include <sys/utsname.h>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/reader_package.h"
#include "tracking/reader/reader_diagnostics_report.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;
using test::ReaderPackage;

// Builds a scenario with one running application and splices the members in after the array, so a
// non-empty argument has to begin with a comma. game(", \"a\": 1") ends in `}], "a": 1}`, while an
// empty string still gives valid JSON. The rosetta row changes nothing but cpu_type, to 16777223,
// and that alone turns a ready report into architecture_mismatch.
std::string game(const std::string& members, std::int64_t cpu_type = 16777228) {
    return R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": )" +
           std::to_string(cpu_type) + "}]" + members + "}";
}

// Everything the fake needs for a ready report. The ready row expects region EU with this account
// value, where 8589934592 is 2 * 2^32. The line breaks inside the raw string are plain JSON
// whitespace.
const std::string READY_MEMBERS = R"(, "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": 8589934592},
 "getMatchInfo": {"localPlayer": {"standardMedalInfo": {"StarLevel": 30, "LegendRank": 0}}, "gameType": 7, "formatType": 2},
 "getCollection": {"cards": [{"cardId": "CS2_029", "count": 1, "premium": 0}]})";

// Stops after the account, so a row can append its own member. The framework error row adds a
// "raise" that names getAccountId and expects framework_error.
const std::string BASE_MEMBERS = R"(, "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": 8589934592})";

// EXPECT is used because a fatal ASSERT does not compile in a function that returns a value. The
// struct starts zeroed, so a failed call yields two empty strings rather than garbage.
std::pair<std::string, std::string> uname_facts() {
    struct utsname name {};
    EXPECT_EQ(uname(&name), 0);
    return {name.sysname, name.machine};
}

// With neither scenario nor script the built helper runs as it is. The last two fields have
// defaults, so they must stay at the end for the shorter rows to leave them out.
struct DiagnosticsCase {
    const char* name;
    std::optional<std::string> scenario;       // the fake's scenario; nullopt: none
    std::optional<std::string> script;         // a script in place of the helper
    // Order matters, because the report is compared as text and not as parsed JSON.
    std::vector<Value::Entry> keys;            // after "platform" and "architecture"
    // Passed on as --limit. The timeout row lowers it to 1 so that a script sleeping for 30
    // seconds overruns it.
    std::string limit = "20";
    int file = 0;                              // 1: not executable, 2: absent
};

TEST(ReaderDiagnosticsReport, ToolReportsTable) {
    const auto [platform, architecture] = uname_facts();
    // The returncode key appears just in the rows where the reader ran to its end; timeout,
    // launch_failed and missing have none. Exit code 0 is not enough for ready: the hello row
    // prints no JSON and becomes invalid. In the loose values row, "eu" in lower case and the
    // number 1 in place of true are left out of the report, yet the status stays ready.
    const DiagnosticsCase cases[] = {
        {"no scenario", std::nullopt, std::nullopt,
         {{"reader_found", true}, {"status", "unavailable"}, {"returncode", 1}, {"reason", "game_not_running"}}},
        {"ready", game(READY_MEMBERS), std::nullopt,
         {{"reader_found", true}, {"status", "ready"}, {"returncode", 0}, {"memory_access_granted", true},
          {"account_available", true}, {"match_available", true}, {"log_session_available", true},
          {"collection_available", true}, {"region", "EU"}}},
        {"rosetta", game(READY_MEMBERS, 16777223), std::nullopt,
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "architecture_mismatch"}}},
        {"authorization", game(R"(, "acquireTaskportRight": 1, "task_for_pid": false)"), std::nullopt,
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "authorization_denied"}}},
        {"task port", game(R"(, "acquireTaskportRight": 0, "task_for_pid": false)"), std::nullopt,
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "task_port_denied"}}},
        {"framework not ready", game(R"(, "acquireTaskportRight": 0, "task_for_pid": true, "getLogSessionDir": "")"),
         std::nullopt,
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "framework_not_ready"}}},
        {"framework error", game(BASE_MEMBERS + R"(, "raise": "getAccountId")"), std::nullopt,
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "framework_error"}}},
        {"usage", std::nullopt,
         R"(echo '{"ok":false,"error":"usage: lorvane-reader rank|region|collection|diagnose"}'; exit 1)",
         {{"reader_found", true}, {"status", "error"}, {"returncode", 1}, {"reason", "reader_failed"}}},
        {"hello", std::nullopt, "echo hello",
         {{"reader_found", true}, {"status", "invalid"}, {"returncode", 0}, {"reason", "reader_failed"}}},
        {"loose values", std::nullopt, R"(echo '{"ok":true,"region":"eu","match_available":1}')",
         {{"reader_found", true}, {"status", "ready"}, {"returncode", 0}}},
        {"timeout", std::nullopt, "exec /bin/sleep 30", {{"reader_found", true}, {"status", "timeout"}}, "1"},
        {"not executable", std::nullopt, std::nullopt, {{"reader_found", true}, {"status", "launch_failed"}}, "20", 1},
        {"missing", std::nullopt, std::nullopt, {{"reader_found", false}, {"status", "missing"}}, "20", 2},
    };
    // Each row gets a fresh package, since the steps below replace or delete its executable.
    for (const DiagnosticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderPackage package(LORVANE_READER_PATH);
        if (c.script) package.script(*c.script);
        // The false argument leaves the script without execute permission, so the file is found
        // but the launch fails.
        if (c.file == 1) package.script("echo '{}'", false);
        if (c.file == 2) fs::remove(package.executable());
        // Stays empty without a scenario, and is assigned to the options either way.
        std::vector<std::string> env;
        if (c.scenario) {
            package.answer(*c.scenario);
            env = package.environment();
        }
        // Placed beside the package directory, not in it, so the report does not become part of
        // what is examined.
        const fs::path out = package.package().parent_path() / "report.json";
        test::ProcessOptions options;
        options.env = env;
        const auto result = test::run_test_tool(
            {"tracking", "reader-diagnostics", package.package().string(), out.string(), "--limit", c.limit}, options);
        // The tool exits with 0 even where the reader failed, because the failure is the content
        // of the report. An ASSERT here ends the whole test, so later rows do not run after it.
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // These two come from the running machine, which keeps the table valid on any host.
        std::vector<Value::Entry> keys{{"platform", Value(platform)}, {"architecture", Value(architecture)}};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(test::read_file(out), write_json(Value::map(std::move(keys)), JsonFormat{",", ": ", false, true, 2}));
    }
}

// Pins the layout as a literal, independent of write_json: two-space indent, a space after each
// colon and no newline at the end. It also runs the tool without --limit.
TEST(ReaderDiagnosticsReport, ExactTextOfTheGameNotRunning) {
    const auto [platform, architecture] = uname_facts();
    if (platform != "Linux" || architecture != "x86_64") GTEST_SKIP() << "the literal is an x86_64 Linux report";
    ReaderPackage package(LORVANE_READER_PATH);
    const fs::path out = package.package().parent_path() / "report.json";
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // tool starts. The full comparison below then proves that the report replaces the earlier text
    // instead of adding to it.
    std::ofstream(out) << "old";
    test::ProcessOptions options;
    options.env = std::vector<std::string>{};
    const auto result =
        test::run_test_tool({"tracking", "reader-diagnostics", package.package().string(), out.string()}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(test::read_file(out),
              "{\n  \"platform\": \"Linux\",\n  \"architecture\": \"x86_64\",\n  \"reader_found\": true,\n"
              "  \"status\": \"unavailable\",\n  \"returncode\": 1,\n  \"reason\": \"game_not_running\"\n}");
}

// An unsupported platform is a failure of the tool itself, unlike a failing reader: exit code 1,
// the message on stderr and no report file.
TEST(ReaderDiagnosticsReport, ToolWithoutHelperPlatformFails) {
    ReaderPackage package(LORVANE_READER_PATH);
    const fs::path out = package.package().parent_path() / "report.json";
    const auto result = test::run_test_tool(
        {"tracking", "reader-diagnostics", package.package().string(), out.string(), "--platform", "linux"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(READER_PLATFORM_UNSUPPORTED), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
}

// Runs the program twice, first with no file at the path and then with one, to show that a refused
// run neither creates nor changes the output.
TEST(ReaderDiagnosticsReport, ProgramReportModeOnLinux) {
    test::TempDir dir;
    const fs::path out = dir.path() / "report.json";
    auto result = test::run_child({LORVANE_APP_PATH, "--reader-diagnostics-report", out.string()}, {});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.err.find("Automatic Hearthstone reading is not supported on this platform"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(out));
    // Written after the check above, which needs the path to be absent. The stream is closed again
    // before the second run.
    std::ofstream(out) << "kept";
    result = test::run_child({LORVANE_APP_PATH, "--reader-diagnostics-report", out.string()}, {});
    EXPECT_NE(result.exit_code, 0);
    // A program that opened the output before checking the platform would leave this file empty.
    EXPECT_EQ(test::read_file(out), "kept");
    // Any other command line starts the desktop client (the program tests of the
    // Qt side run it).
}

TEST(ReaderDiagnosticsReport, ModeNeedsExactlyFlagAndPath) {
    const std::vector<std::string_view> none{};
    const std::vector<std::string_view> flag_only{"--reader-diagnostics-report"};
    // Two arguments, as the mode requires, so the wrong flag name is the sole reason for refusal
    // here; flag_only covers the opposite case, the right name without a path.
    const std::vector<std::string_view> other{"--other", "x"};
    EXPECT_FALSE(reader_diagnostics_mode(none).has_value());
    EXPECT_FALSE(reader_diagnostics_mode(flag_only).has_value());
    EXPECT_FALSE(reader_diagnostics_mode(other).has_value());
}

}  // namespace
}  // namespace lorvane::tracking
