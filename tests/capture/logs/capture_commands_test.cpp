// `lorvane-test-tool capture` run as a child process on real folders and
// logs, checked against python3.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/logs/log_files.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

namespace fs = std::filesystem;

// Takes one command through three states: a session without a power log, a session with both logs,
// and an install folder that does not exist. The exit code is 0 in all three, so a caller has to
// read the status text or the null fields to tell them apart.
TEST(CaptureSessionCommand, RealSessionFolder) {
    lorvane::test::TempDir install;
    const std::string name = "Hearthstone_2026_04_23_08_43_35";
    const fs::path folder = install.path() / "Logs" / name;
    // Only the parent "Logs" is created, because fs::copy makes the session folder itself. Working
    // on a copy lets the test add a file below without touching the shared fixture.
    fs::create_directories(folder.parent_path());
    fs::copy(lorvane::test::shared_fixture("session/" + name), folder);
    const std::string root = install.path().string();

    auto run = lorvane::test::run_test_tool({"capture", "session", root});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The session folder exists, yet session and patch are null as well: a folder that lacks one
    // of the two logs is not reported as a session at all.
    EXPECT_EQ(run.out, R"({"install":")" + root +
                           R"(","status":"Power.log or Decks.log is missing","session":null,"power":null,"decks":null,"patch":null})"
                           "\n");

    // An empty file is enough to complete the session, and the name Power_old.log is accepted as
    // the power log. Since it has no content, the patch expected below must come from something
    // else in the folder.
    test::write_bytes(folder / "Power_old.log", "");
    run = lorvane::test::run_test_tool({"capture", "session", root});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string session = folder.string();
    EXPECT_EQ(run.out, R"({"install":")" + root + R"(","status":"Watching )" + name + R"(","session":")" + session +
                           R"(","power":")" + session + R"(/Power_old.log","decks":")" + session +
                           R"(/Decks.log","patch":"35.2.0.0"})"
                           "\n");

    // No such folder: the Windows defaults are never found here.
    run = lorvane::test::run_test_tool({"capture", "session", (install.path() / "missing").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              R"({"install":null,"status":"Hearthstone installation not found","session":null,"power":null,"decks":null,"patch":null})"
              "\n");
}

// Each log is split by python for reference and then read twice by the tool, once with the default
// budget and once with seven lines per batch. Lines, committed bytes and hash must be the same
// both times, so batching may change only the number of batches.
TEST(CaptureTailCommand, RealLogsAgreeWithPython) {
    const fs::path folder = lorvane::test::shared_fixture("power-logs");
    std::vector<fs::path> paths;
    for (const auto& log : test::real_power_logs()) paths.push_back(folder / log.name);
    // Results come back in the order of paths, which follows real_power_logs(). The index i below
    // therefore picks the path, the log and the reference of the same file.
    const auto expected = test::python_split(paths, false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& log = test::real_power_logs()[i];
        // The python result is not used for this value. The expected offset is the full size of
        // the log, except for the one log named here.
        const std::int64_t startup =
            log.name == "23576_debugprintgame.power.log" ? 422658 : static_cast<std::int64_t>(log.bytes.size());
        for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--line-budget", "7"}}) {
            SCOPED_TRACE(log.name + (extra.empty() ? "" : " --line-budget 7"));
            std::vector<std::string> args = {"capture", "tail", paths[i].string()};
            args.insert(args.end(), extra.begin(), extra.end());
            const auto run = lorvane::test::run_test_tool(args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const auto summary = parse_json(run.out);
            EXPECT_EQ(summary["size"].as_int(), static_cast<std::int64_t>(log.bytes.size()));
            EXPECT_EQ(summary["startup_offset"].as_int(), startup);
            EXPECT_EQ(summary["lines"].as_int(), static_cast<std::int64_t>(expected[i].lines.size()));
            EXPECT_EQ(summary["committed"].as_int(), expected[i].complete_bytes);
            EXPECT_EQ(summary["sha256"].as_string(), expected[i].sha256);
            EXPECT_TRUE(summary["error"].is_null());
            if (extra.empty()) {
                EXPECT_EQ(summary["batches"].as_int(), 1);  // every log is below 4 MiB
            } else {
                // Division rounded up, because the last batch may be partly filled: 14 lines give
                // 20 / 7 = 2 batches and 15 lines give 21 / 7 = 3.
                EXPECT_EQ(summary["batches"].as_int(), (summary["lines"].as_int() + 6) / 7) << run.out;
            }
        }
    }
}

// Exit code 1 means that a well-formed command failed, and 2 that the arguments could not be
// understood. A line budget of "0" parses as a number and is then refused with 1, while "x7" does
// not parse and gives 2.
TEST(CaptureTailCommand, LineLimitAndBadArguments) {
    lorvane::test::TempDir dir;
    const fs::path path = dir.path() / "Decks.log";
    test::write_bytes(path, "short\nmuch too long\nafter\n");
    // The three lines take 6 + 14 + 6 = 26 bytes. "short" fits the limit of 8 and is committed
    // with its newline, hence 6, and the 13 characters of the second line stop the run before
    // "after". The byte budget of 3 is smaller than the first line, which is delivered whole all
    // the same. The error is part of the summary on standard output, next to the progress made so
    // far.
    auto run = lorvane::test::run_test_tool({"capture", "tail", path.string(), "--max-line", "8", "--byte-budget", "3"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out,
              R"({"size":26,"startup_offset":26,"batches":1,"lines":1,"committed":6,)"
              R"("sha256":"c962fa1be311981f0f965857e89b000707f9cea07a069d073461308f3019200f",)"
              R"("error":"Log line exceeds 8 bytes in Decks.log; increase max_line_bytes or start a new log session"})"
              "\n");

    const fs::path missing = dir.path() / "missing.log";
    run = lorvane::test::run_test_tool({"capture", "tail", missing.string()});
    EXPECT_EQ(run.exit_code, 1);
    // Unlike the overlong line above, a file that cannot be opened yields no summary, and the
    // message goes to standard error.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Cannot read " + missing.string() + ": No such file or directory\n");

    run = lorvane::test::run_test_tool({"capture", "tail", path.string(), "--line-budget", "0"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Line budget must be positive\n");

    // Covers a missing and an unknown subcommand, missing and surplus operands, an option without
    // its value, a value that is not a number, and an unknown option. Standard output must stay
    // empty in each case, so a reader of the JSON never meets usage text there.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"capture"},
             {"capture", "nothing"},
             {"capture", "session"},
             {"capture", "session", "a", "b"},
             {"capture", "tail"},
             {"capture", "tail", path.string(), "--line-budget"},
             {"capture", "tail", path.string(), "--line-budget", "x7"},
             {"capture", "tail", path.string(), "--lines", "7"},
         }) {
        run = lorvane::test::run_test_tool(args);
        EXPECT_EQ(run.exit_code, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("usage: lorvane-test-tool capture")) << run.err;
    }
}

}  // namespace
}  // namespace lorvane::capture
