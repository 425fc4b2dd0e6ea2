/*
 * Runs the record normalize command of the test tool as a child process and compares its exit code
 * and both output streams with exact texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

// The golden body through the shell command, in its own process.
TEST(RecordTool, NormalizeWritesTheStoredBody) {
    test::ProcessOptions options;
    options.input = test::read_file(test::test_fixture("store/record_row.json"));
    // Fixes the child's time zone, so the golden text does not depend on the zone of the machine.
    options.env = std::vector<std::string>{"TZ=UTC"};
    const test::ProcessResult result = test::run_test_tool({"record", "normalize", "--now", "1717200000"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The tool ends its output with a newline that the golden file does not have.
    EXPECT_EQ(result.out, test::read_file(test::test_fixture("store/record_body.txt")) + "\n");
}

TEST(RecordTool, RejectionsOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string error;
    };
    const std::string row = test::read_file(test::test_fixture("store/record_row.json"));
    // 1717200000 is midnight UTC on 2024-06-01, late enough for the row, so --today alone makes
    // the first case fail. 1714557599 is 09:59:59 UTC on 2024-05-01, one second too early.
    const Case cases[] = {
        // The row's date is after the given today.
        {{"record", "normalize", "--now", "1717200000", "--today", "2024-04-30"}, row,
         "The match date cannot be in the future\n"},
        // A second before the game's time.
        {{"record", "normalize", "--now", "1714557599"}, row, "Match timestamp is in the future\n"},
        {{"record", "normalize", "--now", "1717200000"}, "[]", "Match row is not a JSON object\n"},
        {{"record", "normalize", "--now", "1717200000", "--fallback-id", "abc"}, R"({"played_at": "2024-05-01"})",
         "Record ID must be a UUID\n"},
    };
    for (const Case& c : cases) {
        test::ProcessOptions options;
        options.input = c.input;
        const test::ProcessResult result = test::run_test_tool(c.args, options);
        EXPECT_EQ(result.exit_code, 1) << c.error;
        // A refused row leaves standard output empty, so a reader of the pipe gets no partial
        // body.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
    }
}

}  // namespace
}  // namespace lorvane::store
