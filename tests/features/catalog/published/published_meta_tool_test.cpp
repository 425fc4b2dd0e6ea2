// The test tool's published-meta command as a child process over a small
// publication file: the texts the inspector would show.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::catalog {
namespace {

// Puts the two fixture paths first and appends the extra arguments, so tests differ only in what
// they add. The exit code is checked with EXPECT because googletest's fatal ASSERT macros need a
// void function. A failing run therefore still reaches parse_json with whatever was printed.
Value published_tool_run(std::vector<std::string> extra) {
    std::vector<std::string> args{"published-meta",
                                  test::test_fixture("published_meta/small_publication.json").string(),
                                  "--classifier", test::test_fixture("published_meta/small_classifier.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::ProcessResult result = test::run_test_tool(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return parse_json(result.out);
}

// Builds a list of rows whose cells are all strings, so counts are compared as displayed text
// ("3", not 3).
Value published_tool_cells(std::initializer_list<std::initializer_list<const char*>> rows) {
    Value::Items items;
    for (const auto& row : rows) {
        Value::Items cells;
        for (const char* cell : row) cells.emplace_back(cell);
        items.push_back(Value::list(std::move(cells)));
    }
    return Value::list(std::move(items));
}

TEST(PublishedMetaTool, PrintsTheInspectorTextsOfAPublicationFile) {
    const Value out = published_tool_run({});
    EXPECT_EQ(out["status"], Value("R2 stats v41 \u00b7 classifier v12 \u00b7 3 active + 1 cold archetypes \u00b7 3 "
                                   "published decks \u00b7 1,204 cold games rebound \u00b7 card universe U12 "
                                   "required; local U\u2014"));
    EXPECT_EQ(out["artifact"], Value("v41 \u00b7 U12 \u00b7 rebound 1,204 \u00b7 cold residual 96"));
    EXPECT_EQ(out["windows"], Value::list({"24h", "3d"}));
    // Each pair is the displayed label, then its key. The key is what --rank takes in the next
    // test.
    EXPECT_EQ(out["ranks"], Value::list({Value::list({"Top 100", "legend_1_100"}),
                                         Value::list({"Bronze\u2013Platinum", "bronze_platinum"})}));
    const Value& archetypes = out["archetypes"];
    // Fatal on purpose: the at(0) to at(3) lookups below rely on all four archetypes being there.
    ASSERT_EQ(archetypes.size(), 4U);

    const Value& mage = archetypes.at(0);
    EXPECT_EQ(mage["name"], Value("Uncharted Mage #7"));
    EXPECT_EQ(mage["name_status"], Value("automatic"));
    EXPECT_EQ(mage["caption"], Value("Archetype #7 \u00b7 120 current games"));
    EXPECT_EQ(mage["subtitle"], Value("Mage \u00b7 Automatically detected \u00b7 120 current games \u00b7 name pending"));
    // The leader's figures add up the matchup rows below: 3 + 7 + 1 + 0 = 11 games with 4 wins,
    // and 4 / 11 = 36.4%.
    EXPECT_EQ(mage["leader"], Value("36.4% \u00b7 11 games in selected view"));
    EXPECT_EQ(mage["selected"], Value("Classifier leader"));
    EXPECT_EQ(mage["matchups"], published_tool_cells({{"Dragon Warrior", "3", "7", "30.0%"},
                                                      {"Archetype #9  [COLD]", "1", "0", "100.0%"}}));

    const Value& warrior = archetypes.at(1);
    EXPECT_EQ(warrior["name_status"], Value("named"));
    EXPECT_EQ(warrior["subtitle"], Value("Warrior \u00b7 Archetype #8 \u00b7 334 current games"));
    // The leader's 50 games at 74.0% (37 wins) are not the sum of the member rows, which hold only
    // 3 games. The two counts must not be derived from each other.
    EXPECT_EQ(warrior["leader"], Value("90 current population \u00b7 74.0% \u00b7 50 games in selected view"));
    // Members without games keep their population but show a sentence in place of a rate, so no 0
    // / 0 percentage appears.
    EXPECT_EQ(warrior["members"],
              Value::list({"90 current population \u00b7 66.7% \u00b7 3 games in selected view",
                           "40 current population \u00b7 No matchup games in selected view",
                           "40 current population \u00b7 No matchup games in selected view"}));
    EXPECT_EQ(warrior["selected"], Value("Published deck #1"));
    EXPECT_EQ(warrior["detail"],
              Value("24h \u00b7 Top 100 \u00b7 deck code unavailable until matching card universe is synced"));
    // The row's 2 wins and 1 loss give the 66.7% over 3 games of the first member, so the matchups
    // follow the selected published deck and not the leader's 50 games.
    EXPECT_EQ(warrior["matchups"], published_tool_cells({{"Uncharted Mage #7", "2", "1", "66.7%"}}));

    const Value& cold = archetypes.at(2);
    EXPECT_EQ(cold["caption"], Value("Cold start #9 \u00b7 provisional opponent target"));
    EXPECT_EQ(cold["subtitle"], Value("Priest \u00b7 Cold start #9 \u00b7 provisional fallback"));
    EXPECT_EQ(cold["selected"], Value("Cold start seed"));
    // A cold archetype lists no members, yet its selected text still names the seed.
    EXPECT_EQ(cold["members"], Value::list({}));

    const Value& hunter = archetypes.at(3);
    // Only the start of the subtitle is pinned; whatever follows the game count may change without
    // failing here.
    EXPECT_TRUE(hunter["subtitle"].as_string().starts_with("Demon Hunter \u00b7 Archetype #4 \u00b7 1,204 current games"));
    EXPECT_EQ(hunter["matchups"], published_tool_cells({{"Dragon Warrior", "10", "30", "25.0%"}}));
}

TEST(PublishedMetaTool, AWindowWithoutDeckRowsNotesItAndMalformedInputFails) {
    const Value out = published_tool_run({"--window", "3d", "--rank", "legend_1_100"});
    const Value& warrior = out["archetypes"].at(1);
    // The missing-games note is appended after the deck code note, so both reasons stay visible
    // together.
    EXPECT_EQ(warrior["detail"], Value("3d \u00b7 Top 100 \u00b7 deck code unavailable until matching card universe "
                                       "is synced \u00b7 no deck-level games for this window/rank"));
    EXPECT_EQ(warrior["matchups"], Value::list({}));
    // The leader keeps a rate over 2 games although the matchups are empty, so it does not depend
    // on deck-level rows. The population of 90 is the same as in the default view; only the rate
    // and game count follow the window.
    EXPECT_EQ(warrior["leader"], Value("90 current population \u00b7 50.0% \u00b7 2 games in selected view"));

    // Runs the tool directly, since the helper always passes a publication file and expects exit
    // code 0.
    const test::ProcessResult missing = test::run_test_tool({"published-meta"});
    EXPECT_EQ(missing.exit_code, 2);
}

}  // namespace
}  // namespace lorvane::catalog
