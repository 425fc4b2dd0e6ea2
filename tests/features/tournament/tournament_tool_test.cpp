// The test tool's tournament command as a child process, on the input files
// of tests/fixtures/tournament.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "features/tournament/tournament_field.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::tournament {
namespace {

// Runs one subcommand and parses its standard output as JSON, also when a failure is expected,
// because the tool reports errors in the same form. A wrong exit code is recorded with both output
// streams, and the test goes on.
Value run_tool(const std::string& sub, const std::string& file, int expected_exit = 0) {
    const test::ProcessResult result = test::run_test_tool({"tournament", sub, file});
    EXPECT_EQ(result.exit_code, expected_exit) << result.out << result.err;
    return parse_json(result.out);
}

std::string fixture(const std::string& name) { return test::test_fixture("tournament/" + name).string(); }

// Compares element by element within 1e-12. The size check comes first because the loop indexes
// `got` by the expected length; when it fails it leaves this helper only, not the calling test.
void expect_numbers(const Value& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got.at(i).as_double(), expected[i], 1e-12) << i;
}

TEST(TournamentTool, SeriesAnalyzeAndCount) {
    EXPECT_NEAR(run_tool("series", fixture("series.json"))["probability"].as_double(), 0.522, 1e-12);
    const Value matchup = run_tool("matchup", fixture("series.json"));
    EXPECT_NEAR(matchup["probability"].as_double(), 0.8, 1e-12);
    EXPECT_TRUE(matchup["supported"].as_bool());

    const Value analysis = run_tool("analyze", fixture("analyze.json"));
    expect_numbers(analysis["matrix"].at(0), {0.623, 0.3875, 0.634});
    expect_numbers(analysis["matrix"].at(1), {0.538, 0.556, 0.538});
    expect_numbers(analysis["matrix"].at(2), {0.548, 0.5195, 0.648});
    // The bans follow from the matrix above. The column minima are 0.538, 0.3875 and 0.538: the
    // largest is the floor, and of the tied columns 0 and 2 the first is reported. The row maxima
    // are 0.634, 0.556 and 0.648: the smallest is the ceiling, in row 1. The score is their mean,
    // (0.538 + 0.556) / 2 = 0.547.
    EXPECT_EQ(analysis["safe_ban"], Value(0));
    EXPECT_EQ(analysis["pressure_ban"], Value(1));
    EXPECT_NEAR(analysis["floor"].as_double(), 0.538, 1e-12);
    EXPECT_NEAR(analysis["ceiling"].as_double(), 0.556, 1e-12);
    EXPECT_NEAR(analysis["score"].as_double(), 0.547, 1e-12);
    EXPECT_EQ(analysis["known"], Value(9));
    EXPECT_EQ(analysis["pairs"], Value(9));
    // All 9 of 9 pairs are known, hence a coverage of 1.
    EXPECT_EQ(analysis["coverage"], Value(1.0));

    EXPECT_EQ(run_tool("count", fixture("count.json")), parse_json(R"({"count": 17})"));
    // A failure is a JSON answer with exit code 1.
    EXPECT_EQ(run_tool("analyze", fixture("series.json"), 1),
              parse_json(R"({"error": "Choose exactly 3 decks for each lineup.", "kind": "ValueError"})"));
}

TEST(TournamentTool, BuildWithAndWithoutCache) {
    const Value plain = run_tool("build", fixture("build.json"));
    // Four decks of four classes give four lineups of three, and 4 * 3 / 2 = 6 unordered pairs of
    // decks.
    EXPECT_EQ(plain["lineups"], parse_json(R"([["d1","m1","r1"],["d1","m1","w1"],["d1","r1","w1"],["m1","r1","w1"]])"));
    EXPECT_EQ(plain["progress"], parse_json("[[6, 6]]"));
    EXPECT_EQ(plain["deck_pairs"], Value(6));
    EXPECT_EQ(plain["supported_pairs"], Value(2));
    EXPECT_EQ(plain["cache_hit"], Value(false));
    EXPECT_EQ(plain["signature"].as_string().size(), 64U);
    const Value payoffs = plain["payoffs"];
    ASSERT_EQ(payoffs.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(payoffs.at(i).at(i), Value(0.5));
        for (std::size_t j = 0; j < 4; ++j) {
            // Compared without a tolerance: the two directions of a pair must be complements to
            // the last bit, not just close.
            EXPECT_EQ(payoffs.at(i).at(j).as_double(), 1.0 - payoffs.at(j).at(i).as_double());
        }
    }
    // The payoff of the first pair from the engine itself.
    const std::string input = test::read_file(fixture("build.json"));
    Conquest engine(MatchupMatrix::from_value(parse_json(input)["matrix"]));
    const Deck d1{"d1", "Ramp Druid", "DRUID", "Ramp Druid", "C1"};
    const Deck m1{"m1", "Big Mage", "MAGE", "Big Mage", "C2"};
    const Deck r1{"r1", "Tempo Rogue", "ROGUE", "Tempo Rogue", "C3"};
    const Deck w1{"w1", "Control Warrior", "WARRIOR", "control  warrior", "C4"};
    // Row 0 and column 1 are the first two lineups listed above, d1 m1 r1 against d1 m1 w1. The
    // equality is exact, so the build has to give the same score as a direct analysis.
    EXPECT_EQ(payoffs.at(0).at(1).as_double(), engine.analyze({d1, m1, r1}, {d1, m1, w1}, "bo3").score);

    const test::TempDir folder;
    MutableValue cached = thaw(parse_json(input));
    // Adds the cache folder to an editable copy of the same input. The folder does not exist yet,
    // so the first run has to miss and create it.
    cached["cache"] = MutableValue((folder.path() / "tournament").string());
    const auto file = folder.path() / "build.json";
    // The stream is a temporary and closes at the end of the statement, so the tool finds the file
    // complete.
    std::ofstream(file) << write_json(freeze(std::move(cached)));
    const Value first = run_tool("build", file.string());
    EXPECT_EQ(first["cache_hit"], Value(false));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "tournament" / "bo3.matrix.json.gz"));
    const Value second = run_tool("build", file.string());
    EXPECT_EQ(second["cache_hit"], Value(true));
    EXPECT_EQ(second["payoffs"], plain["payoffs"]);
    EXPECT_EQ(second["signature"], plain["signature"]);
    // The signature is the same with and without a cache entry in the input, and the command for
    // it alone agrees with the build.
    EXPECT_EQ(run_tool("signature", file.string())["signature"], plain["signature"]);
}

TEST(TournamentTool, Evolve) {
    const Value state = run_tool("evolve", fixture("evolve.json"));
    // The three shares add up to 1 after the step.
    expect_numbers(state["population"], {0.9102822580645161, 0.07358870967741936, 0.01612903225806452});
    EXPECT_EQ(state["step"], Value(1));
    EXPECT_EQ(state["payoffs"].size(), 3U);
}

}  // namespace
}  // namespace lorvane::tournament
