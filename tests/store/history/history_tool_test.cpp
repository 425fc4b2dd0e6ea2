// The history commands of lorvane-test-tool over a real account file.
#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "store/database/exclusion_repository.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/history/history_test_records.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

using testing::history_record;

struct HistoryToolTest : ::testing::Test {
    test::TempDir dir;

    void SetUp() override {
        // The store is local to SetUp, so the test lets go of the file before a tool process opens
        // it.
        auto persistent = std::make_shared<PersistentStore>(dir.path() / "matches.sqlite3");
        HistoryRecordRepository(persistent)
            .put_many(std::vector<Value>{
                history_record({.id = "late", .played_at = "2026-03-07", .played_at_utc = "2026-03-07T22:30:00+00:00",
                                .wins = 2, .losses = 1}),
                history_record({.id = "early", .played_at = "2026-03-07", .played_at_utc = "2026-03-07T08:00:00+00:00",
                                .wins = 0, .losses = 0}),
                history_record({.id = "gone", .played_at = "2026-03-07", .deleted = true}),
                history_record({.id = "us", .played_at = "2026-03-06", .region = "US", .deck = "Other"}),
                history_record({.id = "undated", .played_at = ""}),
            });
        // "early" has no score either, so the day summary has to count it as one excluded match.
        ExclusionRepository(persistent).set("early", true);
    }

    // Passes the query as standard input. TZ makes the tool's local zone Berlin on any machine,
    // which the day borders below rely on.
    test::ProcessResult tool(const std::vector<std::string>& args, const std::string& input = {}) const {
        return test::run_test_tool(args, {.input = input, .env = std::vector<std::string>{"TZ=Europe/Berlin"}});
    }
};

TEST_F(HistoryToolTest, QueryPrintsThePageAsIds) {
    // The window starts at midday on the 7th, so "late" is in and "early", played at 08:00 UTC, is
    // out. Page 9 is clamped to the only page. The overview ignores region and window and lists
    // the deleted "gone" too. Both revisions are 0 although an exclusion is stored, since loading
    // does not count as a change.
    const test::ProcessResult result =
        tool({"store", "query", dir.path().string(), "--now", "2026-03-08T12:00:00"},
             R"({"region": "eu", "window": "day", "page_size": 1, "page_index": 9, "include_overview": true})");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              R"({"page_index":0,"page_count":1,"previous_enabled":false,"next_enabled":false,"source_revision":0,)"
              R"("exclusion_revision":0,"records":["late"],"visible":["late"],)"
              R"("overview":["late","early","gone","us","undated"]})"
              "\n");
    // This time now carries its own offset. The exclusion drops "early", the deleted record is out
    // by default, and the three left fill one page of two with another to follow.
    const test::ProcessResult paged = tool({"store", "query", dir.path().string(), "--now", "2026-03-08T00:00:00+01:00"},
                                           R"({"page_size": 2, "exclude_local": true})");
    ASSERT_EQ(paged.exit_code, 0) << paged.err;
    const Value page = parse_json(paged.out);
    EXPECT_EQ(page["records"], Value::list({"late", "us", "undated"}));
    EXPECT_EQ(page["visible"], Value::list({"late", "us"}));
    EXPECT_EQ(page["next_enabled"], Value(true));

    const test::ProcessResult refused = tool({"store", "query", dir.path().string()}, R"({"window": "week"})");
    // A refused query ends with exit code 1 and its reason on the error stream.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("Unknown history time window"), std::string::npos) << refused.err;
}

TEST_F(HistoryToolTest, DaysInTheLocalZone) {
    const test::ProcessResult result = tool({"store", "days", dir.path().string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<Value> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(parse_json(line));
    ASSERT_EQ(lines.size(), 3U) << result.out;
    // 22:30 UTC is 23:30 in Berlin, still the 7th.
    EXPECT_EQ(lines[0]["day"], Value("2026-03-07"));
    EXPECT_EQ(lines[0]["label"], Value("Saturday, 07 March 2026"));
    EXPECT_EQ(lines[0]["ids"], Value::list({"late", "early"}));
    // "late" gives three matches and "early" one, which is the excluded one; the win rate is 2 of
    // 3. The deleted "gone" has the same date but is neither listed nor counted.
    EXPECT_EQ(lines[0]["summary"],
              parse_json(R"({"matches": 4, "excluded": 1, "wins": 2, "losses": 1, "winrate": 0.6666666666666666})"));
    EXPECT_EQ(lines[1]["day"], Value("2026-03-06"));
    EXPECT_EQ(lines[2]["day"], Value("undated"));
    EXPECT_EQ(lines[2]["label"], Value("Undated matches"));
    // The undated record has the default score of one win and no loss.
    EXPECT_EQ(lines[2]["summary"]["winrate"], Value(1.0));
}

}  // namespace
}  // namespace lorvane::store
