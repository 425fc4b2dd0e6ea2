// The stats-snapshot and observer-decode commands of lorvane-test-tool as
// child processes on the publication fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "account/published/observer_artifact_decoder.h"
#include "account/published/stats_artifact_decoder.h"
#include "account/published/stats_test_kit.h"
#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::account {
namespace {

// Binary mode writes the text byte for byte, without newline translation on Windows. The stream is
// closed when the function returns, so the file is complete before a child process opens it.
void published_tool_write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(PublishedTool, StatsSnapshot) {
    const std::string fixture = test::test_fixture(test_kit::STATS_FIXTURE).string();
    // Both the date and the time are passed in, so the output does not depend on when the test
    // runs. 1776900000.5 is still 22 April in UTC, which shows that fetched_on comes from --today
    // and is not worked out from --now.
    const auto result = test::run_test_tool({"stats-snapshot", fixture, "--rank", "Legend", "--legend-position", "250",
                                             "--today", "2026-04-23", "--now", "1776900000.5"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The same inputs decoded in this process. The command line names neither patch nor format, so
    // the comparison also pins the tool's defaults to "ALL" and "Standard".
    const Value snapshot = StatsArtifactDecoder::decode(
        test_kit::cumulative_stats(), publications::RankContext("Legend", 250), "ALL", "Standard",
        date::year{2026} / 4 / 23, 1776900000.5);
    EXPECT_EQ(result.out, write_json(snapshot, JsonFormat::compact()) + "\n");
    EXPECT_EQ(parse_json(result.out), snapshot);
    // The first newline must also be the last character, which keeps the snapshot on a single
    // line.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
    // Looks at the raw text because parsing would hide the order of the members and the way the
    // number is spelled.
    EXPECT_NE(result.out.find(R"("fetched_on":"2026-04-23","fetched_at":1776900000.5,)"), std::string::npos);

    const test::TempDir dir;
    published_tool_write_text(dir.path() / "five.json", write_json(test_kit::five_v1_stats()));
    const auto gold = test::run_test_tool({"stats-snapshot", (dir.path() / "five.json").string(), "--rank", "Gold",
                                           "--today", "2026-04-23", "--now", "1", "--patch", "32.4"});
    ASSERT_EQ(gold.exit_code, 0) << gold.err;
    const Value gold_snapshot = parse_json(gold.out);
    EXPECT_EQ(gold_snapshot["patch"], Value("32.4"));
    // Gold gives one view for each of two windows, both read from the cohort that Gold shares with
    // Bronze, Silver and Platinum.
    EXPECT_EQ(gold_snapshot["views"].size(), 2u);
    EXPECT_EQ(gold_snapshot["views"].at(0)["stats_rank"], Value("bronze_platinum"));
}

TEST(PublishedTool, Failures) {
    const test::TempDir dir;
    // An empty list is valid JSON, so parsing succeeds and the refusal has to come from the
    // decoders' own shape check.
    const std::string list = (dir.path() / "list.json").string();
    published_tool_write_text(list, "[]");
    const std::string fixture = test::test_fixture(test_kit::STATS_FIXTURE).string();
    const std::string observer = test::test_fixture("publications/observer_rows.json").string();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"stats-snapshot", list, "--rank", "Legend", "--today", "2026-04-23", "--now", "0"},
         "Unsupported direct stats artifact\n"},
        {{"stats-snapshot", fixture, "--rank", "Legend", "--today", "2026-04-23", "--now", "0", "--format", "Wild"},
         "Global artifacts currently cover Standard only\n"},
        {{"observer-decode", list}, "Invalid Observer artifact\n"},
        // The fixture's last series sample has two values.
        {{"observer-decode", observer}, "Invalid Observer series row\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto result = test::run_test_tool(c.args);
        EXPECT_EQ(result.exit_code, 1);
        // The whole of stderr is compared, so the message must stand alone with its newline. The
        // empty stdout shows that a refused artifact leaves no partial result behind.
        EXPECT_EQ(result.err, c.error);
        EXPECT_TRUE(result.out.empty());
    }
    // The context's own rules refuse what is no rank context.
    const auto refused = test::run_test_tool({"stats-snapshot", fixture, "--rank", "Mythic", "--today", "2026-04-23",
                                              "--now", "0"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Unknown rank bucket\n");
    const auto position = test::run_test_tool({"stats-snapshot", fixture, "--rank", "Gold", "--legend-position", "5",
                                               "--today", "2026-04-23", "--now", "0"});
    EXPECT_EQ(position.exit_code, 1);
    EXPECT_EQ(position.err, "A Legend position must be a positive integer\n");
    // Exit code 2 marks an argument that cannot be read at all, such as a position of "x". A
    // readable value that breaks a rule, such as position 5 with Gold, gives 1.
    const auto usage = test::run_test_tool({"stats-snapshot", fixture, "--rank", "Legend", "--legend-position", "x",
                                            "--today", "2026-04-23", "--now", "0"});
    EXPECT_EQ(usage.exit_code, 2);
}

TEST(PublishedTool, ObserverDecode) {
    const Value fixture = parse_json(test::read_file(test::test_fixture("publications/observer_rows.json")));
    Value::Items samples = fixture["series"].items();
    // Drops the sample with two values, which would otherwise make the decoder refuse the
    // artifact.
    samples.pop_back();
    std::vector<Value::Entry> entries = fixture.as_map().entries();
    // The old "series" entry is still in the list. The test relies on Value::map letting the later
    // entry win for a repeated key.
    entries.emplace_back("series", Value::list(std::move(samples)));
    const Value artifact = Value::map(std::move(entries));
    const test::TempDir dir;
    const std::string file = (dir.path() / "observer.json").string();
    published_tool_write_text(file, write_json(artifact));

    const auto plain = test::run_test_tool({"observer-decode", file});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(plain.out, write_json(ObserverArtifactDecoder::decode(artifact), JsonFormat::compact()) + "\n");

    // A matching identity only lets the decode go ahead; it must not change the output.
    const auto expected = test::run_test_tool({"observer-decode", file, "--expect", R"({"version":5,"universe_id":7})"});
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    EXPECT_EQ(expected.out, plain.out);
    // "5" is not 5.
    const auto text = test::run_test_tool({"observer-decode", file, "--expect", R"({"version":"5","universe_id":7})"});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.err, "Observer artifact identity mismatch\n");
}

}  // namespace
}  // namespace lorvane::account
