// lorvane-test-tool collection-query as a child process, over the real card
// list of build 240397 and a collection of three normal copies of every card
// and one golden copy of every Legendary written to a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "cards/real_card_data.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::cards {
namespace {

// Builds the two input paths handed to the tool. Members initialise in declaration order, so dir
// must stay above collection, whose path lies inside it. The constructor body runs after that, and
// its temporary stream is closed at the end of the statement, so the whole collection is on disk
// before a child process opens it.
struct Files {
    Files() { std::ofstream(collection) << write_json(test_support::real_triple_collection()); }

    test::TempDir dir;
    std::string cards = test::shared_fixture("cards/build-240397/cards.collectible.json").string();
    std::string collection = (dir.path() / "collection.json").string();
};

// Puts the subcommand in front of the arguments, runs the tool and parses its standard output.
// Besides exit code 0 it expects the first newline to be the last character, so the report must be
// a single terminated line.
Value run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"collection-query"};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProcessResult result = test::run_test_tool(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;
    return parse_json(result.out);
}

TEST(CollectionQueryTool, RealCardsAndTripleCollection) {
    const Files files;
    const Value all = run({files.cards, files.collection});
    // Compared as compact text, so the order of the fields is pinned along with their values.
    EXPECT_EQ(write_json(all["totals"], JsonFormat::compact()),
              R"({"known":true,"standard_count":7898,"standard_owned":7898,"ownership_unresolved":0,)"
              R"("tier3_dust":0,"tier3_copies":0,"extras":1508730,"combined":1508730})");
    EXPECT_EQ(all["summary"], Value::map({{"filtered_count", 7898},
                                          {"filtered_dust", 3628590},
                                          {"filtered_copies", 21093},
                                          {"filtered_unknown", 0}}));
    EXPECT_EQ(all["matching"], Value(7898));
    // With no query a page holds 40 cards: 7898 / 40 is 197.45, rounded up to 198 pages.
    EXPECT_EQ(all["pages"], Value(198));
    EXPECT_EQ(all["page_cards"].size(), 40U);

    const Value dragons = run({files.cards, files.collection, R"({"search": "dragon", "sorting": "dust", "page_size": 5})"});
    EXPECT_EQ(dragons["matching"], Value(371));
    // 371 matches at 5 a page give 74.2, rounded up to 75.
    EXPECT_EQ(dragons["pages"], Value(75));
    EXPECT_EQ(dragons["page"], Value(0));
    std::vector<std::string> ids;
    for (const Value& card : dragons["page_cards"].items()) {
        ids.push_back(card["id"].as_string());
        // Three normal Legendaries at 400 dust and one golden at 1600 make 2800. One copy is
        // enough, so keeping the golden one leaves the three normal ones, 1200, as extras.
        EXPECT_EQ(card["dust"], Value(2800)) << card["id"].as_string();
        EXPECT_EQ(card["extras"], Value(1200));
        EXPECT_EQ(card["craft"], Value(0));
        EXPECT_EQ(card["owned"], Value(4));
    }
    // All five cards tie at 2800 dust, so this pins the order among equals as well.
    EXPECT_EQ(ids, (std::vector<std::string>{"EX1_561", "VAN_EX1_561", "CORE_VAN_EX1_561", "CS3_031", "LEG_CS3_031"}));

    const Value filtered = run({files.cards, files.collection,
                                R"({"filters": [["rarity", "LEGENDARY"], ["cost", "7+"]], "sorting": "attack", "page": 2})"});
    // The expected count is taken from the card list itself, independently of the tool's filter.
    // "7+" includes 7, and a card without an integer cost does not count.
    std::int64_t big_legendaries = 0;
    for (const Value& card : test_support::real_cards().items()) {
        if (card["rarity"] == Value("LEGENDARY") && card["cost"].is_int() && card["cost"].as_int() >= 7) {
            ++big_legendaries;
        }
    }
    EXPECT_EQ(filtered["matching"], Value(big_legendaries));
    // Integer division rounded up: 40 matches give 79 / 40 = 1 page, 41 give 80 / 40 = 2.
    EXPECT_EQ(filtered["pages"], Value((big_legendaries + 39) / 40));
    // Pages count from 0 and a page past the end falls back to the last one: with two pages,
    // asking for page 2 would give page 1.
    EXPECT_EQ(filtered["page"], Value(std::min<std::int64_t>(2, (big_legendaries + 39) / 40 - 1)));
    for (const Value& card : filtered["page_cards"].items()) {
        // Three normal and one golden copy: 1,200 extra dust, none for the uncraftable sets.
        EXPECT_TRUE(card["extras"] == Value(1200) || card["dust"] == Value(0)) << card["id"].as_string();
        EXPECT_EQ(card["owned"], Value(4));
    }
}

TEST(CollectionQueryTool, BadFilesExitOne) {
    const Files files;
    const test::ProcessResult missing = test::run_test_tool({"collection-query", files.cards, "/nonexistent/c.json"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("Cannot read /nonexistent/c.json"), std::string::npos);
    // The collection file can be read, so this failure is about its shape as a card list, not
    // about a missing file.
    const test::ProcessResult not_a_list = test::run_test_tool({"collection-query", files.collection, files.collection});
    EXPECT_EQ(not_a_list.exit_code, 1);
    EXPECT_NE(not_a_list.err.find("Expected a card list"), std::string::npos);
}

}  // namespace
}  // namespace lorvane::cards
