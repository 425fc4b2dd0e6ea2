// The history models over real tracker files: each file is imported into a
// real account store with the test tool, and the models are read back
// through the tool's history-view command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::history {
namespace {

namespace fs = std::filesystem;

// Importing is slow work done through separate processes, so the whole suite shares one temporary
// folder with a registry and one account store per tracker file. The tests reach the stores
// through view(), and a test that changed a store would affect the others.
class HistoryRealData : public ::testing::Test {
protected:
    // Runs once before the first test. The registry has to be written first, because each import
    // is given its path. A failed step ends the setup through ASSERT, with the tool's error text
    // as the message.
    static void SetUpTestSuite() {
        folder = new test::TempDir();
        const fs::path registry = folder->path() / "registry.json";
        const test::ProcessResult made = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "", "--patch", "1"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the import process opens it.
        std::ofstream(registry) << made.out;
        for (const char* name : {"2018", "2019-2023"}) {
            const fs::path account = folder->path() / name;
            const test::ProcessResult done = test::run_test_tool(
                {"import", "commit", account.string(),
                 test::shared_fixture(std::string("hdt/") + name + "/DeckStats.xml").string(), "--registry",
                 registry.string()});
            ASSERT_EQ(done.exit_code, 0) << done.err;
        }
    }
    static void TearDownTestSuite() { delete folder; }

    // Runs one history-view query and returns its parsed output. The check is an EXPECT since
    // ASSERT macros cannot be used in a function that returns a value; parsing therefore goes
    // ahead even after a failed run.
    static Value view(std::vector<std::string> args) {
        args.insert(args.begin(), "history-view");
        test::ProcessOptions options;
        // Fixes the time zone for the tool, so days and times in the answers do not depend on the
        // machine.
        options.env = std::vector<std::string>{"TZ=UTC"};
        const test::ProcessResult result = test::run_test_tool(args, options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return parse_json(result.out);
    }

    static fs::path account(const char* name) { return folder->path() / name; }

    // Null until SetUpTestSuite has run; account() dereferences it and is only usable after that.
    static inline test::TempDir* folder = nullptr;
};

TEST_F(HistoryRealData, LadderTimelineHoldsTheGamesWithAStarLevel) {
    const Value timeline =
        view({"rank-timeline", account("2019-2023").string(), "--league", "ladder", "--window", "all"});
    std::vector<std::string> labels;
    std::vector<std::int64_t> positions;
    for (const Value& point : timeline["points"].items()) {
        labels.push_back(point["label"].as_string());
        positions.push_back(point["position"].as_int());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Bronze 1", "Diamond 4", "Diamond 3", "Diamond 3", "Diamond 3",
                                                "Diamond 3", "Diamond 3"}));
    // Positions count down to the best rank: with ten levels per league, Diamond 3 is 3 and Bronze
    // 1 is 4 * 10 + 1 = 41. This agrees with the scale checked below, from 1 at best to 50 at
    // worst.
    EXPECT_EQ(positions, (std::vector<std::int64_t>{41, 4, 3, 3, 3, 3, 3}));
    const Value& points = timeline["points"];
    ASSERT_EQ(points.size(), 7U);
    EXPECT_EQ(points.at(0)["played_at"].as_string().substr(0, 10), "2020-05-04");
    EXPECT_EQ(points.at(0)["result"].as_string(), "LOSS");
    // Six games share one date and nearly the same label, so the strictly rising stamp is what
    // proves that the points are in playing order.
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_EQ(points.at(i)["played_at"].as_string().substr(0, 10), "2023-12-29");
        EXPECT_LT(points.at(i - 1)["stamp"].as_double(), points.at(i)["stamp"].as_double());
    }
    EXPECT_EQ(timeline["wins"].as_int(), 5);
    EXPECT_EQ(timeline["scale_best"].as_double(), 1.0);
    EXPECT_EQ(timeline["scale_worst"].as_double(), 50.0);

    // The same account has no Legend games. The answer is a successful run with an empty list, as
    // view() also checks the exit code.
    const Value legend =
        view({"rank-timeline", account("2019-2023").string(), "--league", "Legend", "--window", "all"});
    EXPECT_EQ(legend["points"].size(), 0U);
}

TEST_F(HistoryRealData, GamesWithoutARankAreNoPoints) {
    for (const char* league : {"ladder", "Legend"}) {
        const Value timeline = view({"rank-timeline", account("2018").string(), "--league", league, "--window", "all"});
        EXPECT_EQ(timeline["points"].size(), 0U) << league;
    }
    // Shows that the empty timelines above do not come from an empty store: all 94 matches are
    // there, and a page size of 100 brings them back at once. Cell 4 is the rank column.
    const Value page = view({"page", account("2018").string(), "--size", "100"});
    EXPECT_EQ(page["total"].as_int(), 94);
    ASSERT_EQ(page["rows"].size(), 94U);
    for (const Value& row : page["rows"].items()) EXPECT_EQ(row["cells"].at(4).as_string(), "Unknown");
}

// Adds up the match counts printed in the day subtitles and compares them with the number of
// stored records, so a match lost or counted twice while grouping by day would show up.
TEST_F(HistoryRealData, DaySubtitlesCountEveryStoredMatch) {
    const std::regex subtitle("^(\\d+) match(es)? \u00b7 (\\d+)W / (\\d+)L$");
    for (const auto& [name, stored] : {std::pair{"2018", 94}, std::pair{"2019-2023", 38}}) {
        const Value days = view({"days", account(name).string()});
        std::int64_t matches = 0;
        for (const Value& day : days["days"].items()) {
            std::smatch found;
            // The match results point into this string, so it must be a named variable that lives
            // as long as they are read.
            const std::string text = day["subtitle"].as_string();
            ASSERT_TRUE(std::regex_match(text, found, subtitle)) << text;
            // Group 1 is the match count; group 2 is the optional plural ending, which lets a day
            // with one match pass.
            matches += std::stoll(found[1]);
        }
        EXPECT_EQ(days["records"].as_int(), stored) << name;
        EXPECT_EQ(matches, stored) << name;
    }
}

}  // namespace
}  // namespace lorvane::history
