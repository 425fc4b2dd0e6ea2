// lorvane-test-tool voting, run as a child process.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::engine {
namespace {

using lorvane::test::run_test_tool;

TEST(VotingTool, PrintsTheHandComputedPools) {
    // Prints the pools of the same fixture the in-process tests use, with the default target and
    // size.
    const auto result =
        run_test_tool({"voting", "pools", lorvane::test::test_fixture("engine/pool_example.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Groups run by rank and then by window, and health drops by 0.2 per rank and 0.05 per window.
    // The nine real groups seat 30 citizens and the nameless last one fills up with 270. Top 300 /
    // Last 3 Days has no group because its counts are rejected, as the warnings say.
    const std::string groups =
        R"([{"count":6,"opinion":0.6666666666666666,"health":1.0,"rank":"Top 100","window":"Today","available_matches":6},)"
        R"({"count":4,"opinion":0.5,"health":0.95,"rank":"Top 100","window":"Last 3 Days","available_matches":4},)"
        R"({"count":1,"opinion":1.0,"health":0.8,"rank":"Top 300","window":"Today","available_matches":1},)"
        R"({"count":2,"opinion":0.5,"health":0.6,"rank":"Top 1000","window":"Today","available_matches":2},)"
        R"({"count":3,"opinion":0.6666666666666666,"health":0.55,"rank":"Top 1000","window":"Last 3 Days","available_matches":3},)"
        R"({"count":7,"opinion":0.5714285714285714,"health":0.4,"rank":"Diamond + Legend","window":"Today","available_matches":7},)"
        R"({"count":4,"opinion":0.5,"health":0.35,"rank":"Diamond + Legend","window":"Last 3 Days","available_matches":4},)"
        R"({"count":1,"opinion":1.0,"health":0.2,"rank":"Platinum + Gold + Silver + Bronze","window":"Today","available_matches":1},)"
        R"({"count":2,"opinion":0.5,"health":0.15,"rank":"Platinum + Gold + Silver + Bronze","window":"Last 3 Days","available_matches":2},)"
        R"({"count":270,"opinion":0.5,"health":0.0,"rank":"","window":"","available_matches":0}])";
    // The same counts and healths seen from the other side: every opinion becomes one minus the
    // forward one, for example 4 of 6 turns into 2 of 6.
    const std::string reverse_groups =
        R"([{"count":6,"opinion":0.3333333333333333,"health":1.0,"rank":"Top 100","window":"Today","available_matches":6},)"
        R"({"count":4,"opinion":0.5,"health":0.95,"rank":"Top 100","window":"Last 3 Days","available_matches":4},)"
        R"({"count":1,"opinion":0.0,"health":0.8,"rank":"Top 300","window":"Today","available_matches":1},)"
        R"({"count":2,"opinion":0.5,"health":0.6,"rank":"Top 1000","window":"Today","available_matches":2},)"
        R"({"count":3,"opinion":0.3333333333333333,"health":0.55,"rank":"Top 1000","window":"Last 3 Days","available_matches":3},)"
        R"({"count":7,"opinion":0.42857142857142855,"health":0.4,"rank":"Diamond + Legend","window":"Today","available_matches":7},)"
        R"({"count":4,"opinion":0.5,"health":0.35,"rank":"Diamond + Legend","window":"Last 3 Days","available_matches":4},)"
        R"({"count":1,"opinion":0.0,"health":0.2,"rank":"Platinum + Gold + Silver + Bronze","window":"Today","available_matches":1},)"
        R"({"count":2,"opinion":0.5,"health":0.15,"rank":"Platinum + Gold + Silver + Bronze","window":"Last 3 Days","available_matches":2},)"
        R"({"count":270,"opinion":0.5,"health":0.0,"rank":"","window":"","available_matches":0}])";
    // One warning for each rank and window without a group, in the same rank and window order;
    // both directions carry the same list.
    const std::string warnings =
        R"(["Top 100 / Expansion: unavailable","Top 300 / Last 3 Days: inconsistent cumulative counts",)"
        R"("Top 300 / Expansion: unavailable","Top 1000 / Expansion: unavailable",)"
        R"("Diamond + Legend / Expansion: unavailable","Platinum + Gold + Silver + Bronze / Expansion: unavailable"])";
    // Forward opinion: 18 wins plus 270 * 0.5 give 153 / 300 = 0.51; in reverse 12 + 135 = 147
    // give 0.49. The healths add up to 18.15, and 18.15 / 300 = 0.0605. The whole text is
    // compared, so key order, number formatting and the final newline count too.
    EXPECT_EQ(result.out, R"({"target":"Top 100","size":300,"pools":[{"pilot":1,"opponent":2,"opinion":0.51,)"
                          R"("health":0.0605,"filled":30,"groups":)" +
                              groups + R"(,"warnings":)" + warnings +
                              R"(},{"pilot":2,"opponent":1,"opinion":0.49,"health":0.0605,"filled":30,"groups":)" +
                              reverse_groups + R"(,"warnings":)" + warnings + "}]}\n");

    const auto refused = run_test_tool(
        {"voting", "pools", lorvane::test::test_fixture("engine/pool_example.json").string(), "--size", "0"});
    // A refused size must end in a plain message on the error stream and exit code 1. It is the
    // same condition that pools reports as INVALID_POOL_SIZE.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Voting pool size must be a positive integer\n");
}

TEST(VotingTool, GeneratedMetaIntoPools) {
    // The tool's output is a bare voting payload. It is wrapped into a snapshot below, so both
    // accepted shapes of input file are covered between this test and the one above.
    const auto meta = run_test_tool({"voting", "meta", "--archetypes", "6", "--layout", "cumulative", "--seed", "9"});
    ASSERT_EQ(meta.exit_code, 0) << meta.err;
    // The payload of a stored snapshot reads the same.
    const lorvane::test::TempDir folder;
    const auto file = folder.path() / "snapshot.json";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the next process opens it.
    std::ofstream(file) << R"({"publication_id":"direct:u7:stats41:classifier12","voting":)" << meta.out << "}";

    const auto pools = run_test_tool({"voting", "pools", file.string(), "--target", "Legend"});
    ASSERT_EQ(pools.exit_code, 0) << pools.err;
    const Value out = parse_json(pools.out);
    // The short name "Legend" is reported back as the full label of its group.
    EXPECT_EQ(out["target"], Value("Diamond + Legend"));
    // 6 archetypes give 6 * 6 ordered pairs, mirrors included. The assertion stops the test here,
    // so the loop below cannot pass by running over an empty list.
    ASSERT_EQ(out["pools"].size(), 36U);
    for (const Value& pool : out["pools"].items()) {
        std::int64_t citizens = 0;
        for (const Value& group : pool["groups"].items()) citizens += group["count"].as_int();
        // Whatever the generated field holds, neutral citizens must fill each pool to the default
        // size of 300.
        EXPECT_EQ(citizens, 300);
    }
}

}  // namespace
}  // namespace lorvane::engine
