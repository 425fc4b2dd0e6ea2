// `lorvane-test-tool capture deck-string` and `capture presentation` run as
// child processes over the real deck codes and Power.logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

using Triple = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

std::vector<Triple> triples(const Value& rows) {
    std::vector<Triple> out;
    for (const Value& row : rows.items()) out.emplace_back(row.at(0).as_int(), row.at(1).as_int(), row.at(2).as_int());
    return out;
}

TEST(DeckStringCommand, SideboardsOfEveryRealCode) {
    const Value fixture = parse_json(test::read_file(test::shared_fixture("deckstrings/deckstrings.json")));
    // Codes whose sideboard the reader refuses although the fixture lists
    // rows, with the rule: none among these codes.
    const std::set<std::string> refused;
    std::size_t with_sideboards = 0;
    std::size_t runs = 0;
    for (const char* group : {"cases", "real_deck_codes", "invalid_or_nonstandard"}) {
        for (const Value& c : fixture[group].items()) {
            const std::string& code = c["deckstring"].as_string();
            const std::string name = c.contains("id")          ? c["id"].as_string()
                                     : c.contains("deck_name") ? c["deck_name"].as_string()
                                                               : c["expected"].as_string();
            SCOPED_TRACE(std::string(group) + " " + name);
            const auto run = test::run_test_tool({"capture", "deck-string", code});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            ++runs;
            const Value out = parse_json(run.out);
            const auto sideboards = triples(out["sideboards"]);

            std::vector<Triple> expected;
            if (const Value* stated = c.find("sideboards")) {
                for (const Value& row : stated->items()) {  // [card, count, owner]
                    expected.emplace_back(row.at(2).as_int(), row.at(0).as_int(), row.at(1).as_int());
                }
            }
            std::sort(expected.begin(), expected.end());
            const bool no_main = out["main"].size() == 0;
            if (std::string_view(group) == "invalid_or_nonstandard" || name == "python-hearthstone/empty_deck") {
                EXPECT_TRUE(no_main);
            }
            if (no_main || refused.contains(name) || (c.contains("has_sideboard_section") &&
                                                      !c["has_sideboard_section"].as_bool())) {
                EXPECT_TRUE(sideboards.empty());
                continue;
            }
            EXPECT_EQ(sideboards, expected);
            if (!expected.empty()) ++with_sideboards;
            // The main deck is printed sorted by dbf id.
            const auto main = out["main"].items();
            EXPECT_TRUE(std::is_sorted(main.begin(), main.end(), [](const Value& a, const Value& b) {
                return a.at(0).as_int() < b.at(0).as_int();
            }));
        }
    }
    EXPECT_EQ(runs, 44U);
    EXPECT_EQ(with_sideboards, 9U);
}

}  // namespace
}  // namespace lorvane::capture
