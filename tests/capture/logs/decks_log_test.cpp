/*
 * Decodes deck log lines into events that hold a queue flag, a deck name and a deck code, of which
 * the expected events here fill at most one. The first test sends a fixture file through the
 * command line tool and then decodes some of its lines directly, while the second feeds single
 * lines from a table. Lines without information and queue starts are expected to yield the shared
 * events from empty() and queue(), so the handles are compared as well as the content.
 */
#include "capture/logs/decks_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/logs/log_files.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

// The row for a line that carries nothing of interest. Such lines are printed too, so the output
// keeps one row per input line.
const std::string EMPTY_ROW = R"({"queue_started":false,"deck_name":"","deck_code":""})";

TEST(DecksLog, ToolDecodesTheFixture) {
    const auto path = lorvane::test::test_fixture("decks-lines.log");
    const auto run = lorvane::test::run_test_tool({"decks-log", "lines", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Nine rows for the nine lines of the fixture. The row with the accented name is an ordinary
    // literal because a raw string would not turn \xc3\xab into bytes; the tool must print those
    // UTF-8 bytes as they are, not as a JSON escape.
    const std::string expected =
        EMPTY_ROW + "\n" +
        R"({"queue_started":false,"deck_name":"Aggro Paladin","deck_code":""})" "\n" +
        EMPTY_ROW + "\n" +
        R"({"queue_started":false,"deck_name":"","deck_code":"AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA="})" "\n" +
        R"({"queue_started":true,"deck_name":"","deck_code":""})" "\n" +
        "{\"queue_started\":false,\"deck_name\":\"Zo\xc3\xab Control\",\"deck_code\":\"\"}\n" +
        EMPTY_ROW + "\n" +
        EMPTY_ROW + "\n" +
        R"({"queue_started":false,"deck_name":"","deck_code":"AAECAR8GxwPJBLsFmQfZB"})" "\n";
    EXPECT_EQ(run.out, expected);

    const std::string bytes = lorvane::test::read_file(path);
    const auto lines = test::split_lines(bytes);
    ASSERT_EQ(lines.size(), 9U);
    // The numbers count from 1 to match the rows above, hence the - 1 for the index.
    for (std::size_t line : {1, 3, 7, 8}) EXPECT_EQ(decode_deck_line(lines[line - 1]), DeckLogEvent::empty()) << line;
    EXPECT_EQ(decode_deck_line(lines[4]), DeckLogEvent::queue());
    EXPECT_EQ(*DeckLogEvent::queue(), (DeckLogEvent{true, "", ""}));
    EXPECT_EQ(*DeckLogEvent::empty(), DeckLogEvent{});
}

TEST(DecksLog, LineKinds) {
    const std::string code = "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA";
    struct Case {
        std::string line;
        DeckLogEvent expected;
    };
    // A code may end in up to two "=" signs, with none inside it and no word after it; the time
    // prefix is optional and outer blanks are trimmed. A name needs a space after the hashes and
    // some text beyond blanks. The queue text wins over the "###" marker whichever comes first,
    // and bytes that are not valid UTF-8 pass through unchanged.
    const std::vector<Case> cases = {
        {"I 20:10:00.0000000 " + code + "==", {false, "", code + "=="}},
        {"I 20:10:00.0000000 " + code + "===", {}},
        {"I 20:10:00.0000000 " + code.substr(0, 30) + "=" + code.substr(30), {}},
        {code + "=", {false, "", code + "="}},
        {" \t" + code + " \r", {false, "", code}},
        {"I 20:10:00.0000000 " + code + " x", {}},
        {"I 20:10:00.0000000 ###", {}},
        {"I 20:10:00.0000000 ###    ", {}},
        {"I 20:10:00.0000000 ###Name", {}},
        {"I 20:10:00.0000000 ####  Two Hashes ", {false, "Two Hashes", ""}},
        {"I 20:10:00.0000000 ### Finding Game With Deck:", {true, "", ""}},
        {"I 20:10:00.0000000 Finding Game With Deck: ### Name", {true, "", ""}},
        {"", {}},
        {"\xff\xfe### \xff", {false, "\xff", ""}},
    };
    for (const auto& c : cases) {
        const auto event = decode_deck_line(c.line);
        EXPECT_EQ(*event, c.expected) << c.line;
        if (c.expected == DeckLogEvent{}) {
            // Equal content is not enough here: a line without information must give the shared
            // event itself, and so must a queue start below.
            EXPECT_EQ(event, DeckLogEvent::empty()) << c.line;
        }
        if (c.expected.queue_started) {
            EXPECT_EQ(event, DeckLogEvent::queue()) << c.line;
        }
    }
    EXPECT_EQ(QUEUE_START_TEXT, "Finding Game With Deck:");
}

}  // namespace
}  // namespace lorvane::capture
