// lorvane-test-tool advisor, run as a child process.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/estimation/evidence_selection.h"
#include "support/fixtures.h"
#include "support/process.h"

extern char** environ;

namespace lorvane::engine {
namespace {

using lorvane::test::run_test_tool;

// Our environment in UTC, so "today" is the UTC date of now.
lorvane::test::ProcessOptions in_utc(std::string input = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("TZ=")) continue;
        env.emplace_back(*entry);
    }
    env.emplace_back("TZ=UTC");
    lorvane::test::ProcessOptions options;
    options.env = std::move(env);
    options.input = std::move(input);
    options.timeout = std::chrono::milliseconds(120000);
    return options;
}

TEST(AdvisorTool, HandComputedSmallCase) {
    const auto result =
        run_test_tool({"advisor", "recommend", lorvane::test::test_fixture("engine/advisor_small.json").string()},
                      in_utc());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, lorvane::test::read_file(lorvane::test::test_fixture("engine/advisor_small.expected")));
}

TEST(AdvisorTool, ErrorsGoToStandardError) {
    const lorvane::test::TempDir folder;
    const auto file = folder.path() / "inputs.json";
    std::ofstream(file) << R"({"rank_context":{"rank":"Champion"},"now":1776946500})";
    const auto refused = run_test_tool({"advisor", "recommend", file.string()}, in_utc());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "Unknown rank bucket\n");
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(run_test_tool({"advisor", "recommend"}, in_utc()).exit_code, 2);
}

TEST(AdvisorTool, RealMetaPipedIntoRecommend) {
    for (const char* layout : {"five-v1", "cumulative"}) {
        SCOPED_TRACE(layout);
        const auto meta = run_test_tool({"advisor", "meta", "--layout", layout}, in_utc());
        ASSERT_EQ(meta.exit_code, 0) << meta.err;
        const auto line = run_test_tool({"advisor", "recommend", "-"}, in_utc(meta.out));
        ASSERT_EQ(line.exit_code, 0) << line.err;
        const Value out = parse_json(line.out);
        ASSERT_EQ(out["archetypes"].size(), 40U);
        std::set<std::pair<std::string, std::string>> pairs;
        for (const Value& vote : out["matrix"].items()) pairs.emplace(vote["pilot"].as_string(), vote["opponent"].as_string());
        for (const Value& pilot : out["archetypes"].items()) {
            for (const Value& opponent : out["archetypes"].items()) {
                EXPECT_TRUE(pairs.contains({archetype_key(pilot), archetype_key(opponent)}))
                    << pilot.as_string() << " / " << opponent.as_string();
            }
        }
        EXPECT_EQ(out["contributors"], Value(5));
        EXPECT_EQ(out["global_used"], Value(true));
    }
}

}  // namespace
}  // namespace lorvane::engine
