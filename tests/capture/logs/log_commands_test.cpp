// The log commands of lorvane-test-tool, run as child processes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.h"
#include "capture/logs/log_files.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

// Three lines start with a time, yet time_text is expected to be 1, and the two TAG_CHANGE lines,
// which differ in time and in the PowerTaskList or GameState prefix, give a single result between
// them. Both CREATE_GAME lines count as games, so the time prefix is not needed for that, and the
// empty last line still counts towards the five lines.
TEST(PowerLogCommand, CountsEventsAndFields) {
    lorvane::test::TempDir dir;
    const auto path = dir.path() / "Power.log";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the child process opens the file.
    std::ofstream(path, std::ios::binary)
        << "D 20:16:40.1234567 GameState.DebugPrintPower() - CREATE_GAME\n"
           "D 20:16:41.0 PowerTaskList.DebugPrintPower() -     TAG_CHANGE Entity=Alice#1234 tag=PLAYSTATE value=WON\n"
           "D 20:16:42.0 GameState.DebugPrintPower() -     TAG_CHANGE Entity=Alice#1234 tag=PLAYSTATE value=WON\n"
           "GameState.DebugPrintPower() - CREATE_GAME\n"
           "\n";
    const auto run = lorvane::test::run_test_tool({"power-log", "events", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The comparison is of the exact text, so adding, renaming or reordering a field in the tool's
    // output means changing this string, fields with a zero count included.
    EXPECT_EQ(run.out,
              R"({"lines":5,"games":2,"results":1,"fields":{"time_text":1,"created_game":2,"running":0,)"
              R"("created_entity":0,"created_card_id":0,"changed_entity":0,"tag":1,"player":0,"game_type":0,)"
              R"("format_type":0,"entity":0,"reveal":0,"result":1,"tag_target":1,"player_entity":0,)"
              R"("hidden_entity":0,"changed_card_id":0,"game_entity":0,"ignored":1,"updated_entity":0,)"
              R"("block_start":0,"block_end":0,"override_history":0,"shuffled_player":0,"choice":0,)"
              R"("block_source":0,"metadata":0,"subspell_source":0,"block_target":0}})"
              "\n");
}

// Runs grep with LC_ALL=C so that it matches bytes whatever the machine's locale. With -c grep
// prints 0 and exits with 1 when no line matches, so both 0 and 1 are accepted. The number is
// parsed up to the line feed: "12\n" gives 12.
std::int64_t grep_count(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "LC_ALL=C", "grep"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = lorvane::test::run_process(argv);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err;
    return std::stoll(run.out);
}

// The counts agree with grep's over every real log.
TEST(PowerLogCommand, RealLogsAgreeWithGrep) {
    const auto folder = lorvane::test::shared_fixture("power-logs");
    std::int64_t games = 0, results = 0;
    for (const auto& file : test::real_power_logs()) {
        SCOPED_TRACE(file.name);
        const std::string path = (folder / file.name).string();
        const auto run = lorvane::test::run_test_tool({"power-log", "events", path});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto summary = lorvane::parse_json(run.out);
        // The empty pattern matches each line, a last one without a line feed included.
        EXPECT_EQ(summary["lines"].as_int(), grep_count({"-c", "", path}));
        EXPECT_EQ(summary["games"].as_int(), grep_count({"-c", "GameState.DebugPrintPower() - CREATE_GAME", path}));
        // This is an extended expression, so literal dots and parentheses are escaped. The closing
        // \s* lets a CR stand before the line end.
        EXPECT_EQ(summary["results"].as_int(),
                  grep_count({"-cE",
                              R"(GameState\.DebugPrintPower\(\) +- +TAG_CHANGE Entity=.+ tag=PLAYSTATE value=(WON|LOST|TIED)\s*$)",
                              path}));
        games += summary["games"].as_int();
        results += summary["results"].as_int();
    }
    // Without these totals the test would pass on a folder with no logs, or on logs where both
    // sides count zero.
    EXPECT_GT(games, 0);
    EXPECT_GT(results, 0);
}

TEST(PowerLogCommand, UnreadableFileFails) {
    lorvane::test::TempDir dir;
    for (const auto& command : {"power-log", "decks-log"}) {
        const std::string missing = (dir.path() / "missing.log").string();
        // The command is a const char pointer, so one side is made a std::string to compare the
        // text and not the addresses.
        const auto run = lorvane::test::run_test_tool({command, command == std::string("power-log") ? "events" : "lines", missing});
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_NE(run.err.find("Cannot read " + missing), std::string::npos) << run.err;
        // A folder exists but is no readable log, so it must fail with the same exit code as a
        // missing file.
        const auto folder = lorvane::test::run_test_tool({command, command == std::string("power-log") ? "events" : "lines", dir.path().string()});
        EXPECT_EQ(folder.exit_code, 1) << command << folder.out;
    }
}

// Invalid UTF-8 reaches the decoder as U+FFFD, a final line without LF counts,
// and a CR is dropped only before an LF.
TEST(DecksLogCommand, RepairsTextAndKeepsTheLastLine) {
    lorvane::test::TempDir dir;
    const auto path = dir.path() / "Decks.log";
    // The lone lead byte c3 and the cut sequence e2 82 each become one U+FFFD. The empty middle
    // line still gets its own output object.
    std::ofstream(path, std::ios::binary) << "I 20:15:07.0 ### Zo\xc3 \xe2\x82\r\n\r\n### Last\r";
    const auto run = lorvane::test::run_test_tool({"decks-log", "lines", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"queue_started\":false,\"deck_name\":\"Zo\xef\xbf\xbd \xef\xbf\xbd\",\"deck_code\":\"\"}\n"
              "{\"queue_started\":false,\"deck_name\":\"\",\"deck_code\":\"\"}\n"
              "{\"queue_started\":false,\"deck_name\":\"Last\",\"deck_code\":\"\"}\n");
}

}  // namespace
}  // namespace lorvane::capture
