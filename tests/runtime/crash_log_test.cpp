// The crash log runs in a child (the test tool's crash-log command), so its
// process-wide hooks never touch this test program.
#include "runtime/crash_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::runtime {
namespace {

namespace fs = std::filesystem;

// Line ends are removed, and a final newline adds no empty entry: a newline, a banner and a
// newline give two lines, the first of them empty.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fraction of a second is optional, and the offset must be +00:00, so banners are in UTC.
const std::regex BANNER(R"(^=== Lorvane start \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00 ===$)");

TEST(CrashLog, BannersAreAppendedOncePerStart) {
    test::TempDir dir;
    // Neither directory exists yet, so the child has to create both before it can write.
    const fs::path log = dir.path() / "logs" / "deeper" / "client-crash.log";
    auto result = test::run_test_tool({"crash-log", log.string(), "banner"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string first = test::read_file(log);
    const auto lines = lines_of(first);
    // An empty line separates a start from whatever stands before it, even in a new file.
    ASSERT_EQ(lines.size(), 2U) << first;
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(lines[1], BANNER)) << lines[1];
    EXPECT_EQ(first.back(), '\n');

    result = test::run_test_tool({"crash-log", log.string(), "banner"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string second = test::read_file(log);
    ASSERT_GT(second.size(), first.size());
    // The second start must leave the bytes of the first untouched; a truncated or rewritten log
    // fails here.
    EXPECT_EQ(second.substr(0, first.size()), first);
    const auto added = lines_of(second.substr(first.size()));
    ASSERT_EQ(added.size(), 2U);
    EXPECT_EQ(added[0], "");
    EXPECT_TRUE(std::regex_match(added[1], BANNER));
}

TEST(CrashLog, UncaughtErrorsWriteBlocksAndStillReachStandardError) {
    test::TempDir dir;
    const fs::path log = dir.path() / "client-crash.log";
    {
        const auto result = test::run_test_tool({"crash-log", log.string(), "thread"});
        // An error that escapes in the thread is logged, and the process still ends normally.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find("Lorvane probe: exception: boom"), std::string::npos) << result.err;
        const auto lines = lines_of(test::read_file(log));
        // The least possible content is an empty line, the banner, the header, one frame and the
        // error.
        ASSERT_GE(lines.size(), 5U);
        EXPECT_TRUE(std::regex_match(lines[1], BANNER));
        EXPECT_EQ(lines[2], CRASH_BLOCK_HEADER);
        EXPECT_EQ(lines.back(), "std::runtime_error: boom");
        // The subtraction is unsigned and cannot wrap, because at least five lines were asserted
        // above.
        EXPECT_GE(lines.size() - 4, 1U) << "no stack frame";  // banner, header and last line around the frames
    }
    // The log is appended to, so without this the fixed line numbers below would hit the first
    // child's output.
    fs::remove(log);
    {
        const auto result = test::run_test_tool({"crash-log", log.string(), "nested"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.err.find("main: ValueError: outer"), std::string::npos) << result.err;
        const auto lines = lines_of(test::read_file(log));
        // The nine lines are the empty one and the banner, then the seven checked below, if the
        // outer block has no frames. Frames would stand between its header and its message, which
        // is why the message is looked up as the last line.
        ASSERT_GE(lines.size(), 9U);
        // banner, inner block (header, last line), empty, relation, empty, outer block
        EXPECT_EQ(lines[2], CRASH_BLOCK_HEADER);
        // The inner error comes first and has no frames: its message directly follows the header.
        EXPECT_EQ(lines[3], "StateError: inner");
        EXPECT_EQ(lines[4], "");
        EXPECT_EQ(lines[5], CRASH_CAUSE_LINE);
        EXPECT_EQ(lines[6], "");
        EXPECT_EQ(lines[7], CRASH_BLOCK_HEADER);
        EXPECT_EQ(lines.back(), "ValueError: outer");
    }
}

TEST(CrashLog, AFailedBlockWritePutsBothOnStandardError) {
    // /dev/full opens but refuses every write.
    const auto result = test::run_test_tool({"crash-log", "/dev/full", "thread"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("Could not write the crash log /dev/full"), std::string::npos) << result.err;
    const std::string line = "Lorvane probe: exception: boom";
    const auto first = result.err.find(line);
    ASSERT_NE(first, std::string::npos) << result.err;
    // The search resumes one character after the first match, so a second report anywhere later is
    // found.
    EXPECT_EQ(result.err.find(line, first + 1), std::string::npos) << "reported twice:\n" << result.err;
}

TEST(CrashLog, FatalSignalsDumpTheStackAndEndTheProcessAsBefore) {
    // A way for the child to die, the signal it must die of and the line expected in the log.
    // block_first says whether an error block has to come before that line.
    struct Case {
        const char* mode;
        int signal;
        const char* line;
        bool block_first;
    };
    // The segmentation fault involves no C++ exception and leaves just the signal line and its
    // frames. An uncaught exception writes its block first and then ends in SIGABRT.
    for (const Case c : {Case{"segv", SIGSEGV, "Fatal signal: Segmentation fault (SIGSEGV)", false},
                         Case{"terminate", SIGABRT, "Fatal signal: Aborted (SIGABRT)", true}}) {
        SCOPED_TRACE(c.mode);
        test::TempDir dir;
        const fs::path log = dir.path() / "client-crash.log";
        test::SpawnedProcess child({test::test_tool_path(), "crash-log", log.string(), c.mode});
        // The process must still die of the original signal after the dump, so that its parent
        // sees a crash and not an ordinary exit.
        EXPECT_EQ(child.wait().signal, std::optional<int>(c.signal));
        const std::string text = test::read_file(log);
        const auto lines = lines_of(text);
        std::size_t at = 0;
        while (at < lines.size() && lines[at] != c.line) ++at;
        ASSERT_LT(at, lines.size()) << text;
        // The line right after the signal line is skipped; the first frame is expected two lines
        // below it.
        ASSERT_LT(at + 2, lines.size()) << "no frame after the signal line:\n" << text;
        EXPECT_FALSE(lines[at + 2].empty());
        const auto block = text.find(std::string(CRASH_BLOCK_HEADER));
        if (c.block_first) {
            ASSERT_NE(block, std::string::npos) << text;
            EXPECT_LT(block, text.find(c.line));
            EXPECT_NE(text.find("std::runtime_error: fatal\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(block, std::string::npos) << text;
        }
    }
}

TEST(CrashLog, AnErrorOfAQtEventIsLoggedAndTheLoopGoesOn) {
    test::TempDir dir;
    const fs::path log = dir.path() / "client-crash.log";
    test::ProcessOptions options;
    // The offscreen platform lets Qt run without a display, and the temporary home keeps the child
    // out of the user's own files.
    options.env = std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.path().string()};
    const auto result = test::run_process({test::test_tool_path(), "crash-log", log.string(), "qt-event"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The count of two shows that an event was still handled after the one that failed.
    EXPECT_NE(result.out.find("events 2"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("Qt event: ValueError: event failed"), std::string::npos) << result.err;
    const std::string text = test::read_file(log);
    std::size_t blocks = 0;
    for (auto at = text.find(std::string(CRASH_BLOCK_HEADER)); at != std::string::npos;
         at = text.find(std::string(CRASH_BLOCK_HEADER), at + 1)) {
        ++blocks;
    }
    // One failed event gives one block, even though the error is also reported on standard error.
    EXPECT_EQ(blocks, 1U) << text;
    EXPECT_EQ(lines_of(text).back(), "ValueError: event failed");
}

}  // namespace
}  // namespace lorvane::runtime
