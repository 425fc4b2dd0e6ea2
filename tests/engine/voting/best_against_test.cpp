/*
 * Checks how best_against_choices hands out badges: choices go in with rows of a weighted field
 * and come back in the same order, with "best_against" and "display_name" in their first map. An
 * opponent lands on one list at most, so the tests set several lists against each other on the
 * same opponents. badge_names reduces a returned choice to its opponent names, which lets one
 * comparison cover both membership and order.
 */
#include "engine/voting/best_against.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lorvane::engine {
namespace {

// The odd game goes to the wins, so 5 games become 3-2 and 2 games become 1-1. The rate is passed
// separately and need not agree with these counts.
Value matchup(const char* opponent, Value winrate, std::int64_t games) {
    return Value::map({{"opponent", opponent},
                       {"winrate", std::move(winrate)},
                       {"exact_matchup", Value::map({{"wins", games / 2 + games % 2},
                                                     {"losses", games / 2},
                                                     {"games", games}})}});
}

Choice list(const char* deck, std::vector<Value> matchups, Value archetype = "Aggro Rogue") {
    std::vector<Value::Entry> data{{"deck", deck}};
    // A null archetype leaves the key out instead of storing null.
    if (!archetype.is_null()) data.emplace_back("archetype", std::move(archetype));
    data.emplace_back("matchups", Value::list(std::move(matchups)));
    return {Value::map(std::move(data)), Value::map({{"colour", deck}})};
}

std::vector<Value> field(const std::vector<std::pair<const char*, double>>& shares) {
    std::vector<Value> rows;
    for (const auto& [name, weight] : shares) rows.push_back(Value::map({{"opponent", name}, {"weight", weight}}));
    return rows;
}

std::vector<std::string> badge_names(const Choice& choice) {
    std::vector<std::string> names;
    for (const Value& badge : choice.first["best_against"].items()) names.push_back(badge["opponent"].as_string());
    return names;
}

TEST(BestAgainst, EachOpponentGoesToOneListWithRecordedGames) {
    const std::vector<Choice> choices{
        list("L1", {matchup("Big Druid", 0.6, 5), matchup("Control Warrior", 0.7, 0)}),
        list("L2", {matchup("Big Druid", 0.6, 3), matchup("control  WARRIOR", 0.55, 2), matchup("Unknown", 0.8, 4)}),
    };
    // Both lists hold Big Druid at 0.6, and L1, first and with 5 games to 3, takes it. L1's 0.7
    // against Control Warrior rests on 0 games, so L2 gets that badge with 0.55.
    const std::vector<Choice> result =
        best_against_choices(choices, field({{"Big Druid", 0.5}, {"Control Warrior", 0.3}, {"Unknown", 0.2}}));
    ASSERT_EQ(result.size(), 2U);
    EXPECT_EQ(badge_names(result[0]), std::vector<std::string>{"Big Druid"});
    EXPECT_EQ(badge_names(result[1]), (std::vector<std::string>{"Control Warrior", "Unknown"}));
    // The match ignores case and repeated spaces, and the badge carries the field's spelling.
    // Importance is rate times weight: 0.55 x 0.3 = 0.165.
    const Value& warrior = result[1].first["best_against"].at(0);
    EXPECT_EQ(warrior, Value::map({{"opponent", "Control Warrior"},
                                   {"class_name", "WARRIOR"},
                                   {"winrate", 0.55},
                                   {"games", 2},
                                   {"wins", 1},
                                   {"losses", 1},
                                   {"weight", 0.3},
                                   {"importance", 0.165}}));
    const Value& unknown = result[1].first["best_against"].at(1);
    EXPECT_EQ(unknown["class_name"], Value(""));
    EXPECT_EQ(unknown["importance"], Value(0.16000000000000003));
    EXPECT_EQ(result[0].first["display_name"], Value("Aggro Rogue"));
    EXPECT_EQ(result[0].second, choices[0].second);
    EXPECT_EQ(result[0].first["deck"], Value("L1"));
}

TEST(BestAgainst, RatesWeightsAndTheThreeBadgeLimit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Choice> choices{
        list("Half", {matchup("A", 0.5, 9), matchup("B", nan, 9), matchup("C", 1.2, 9)}),
        list("Full", {matchup("A", 1.0, 1), matchup("B", 0.9, 4), matchup("C", 0.65, 3), matchup("D", 0.7, 2),
                      matchup("Zero", 0.99, 5)}),
        list("Plain", {matchup("Zero", 0.9, 5)}, Value()),
    };
    const std::vector<Choice> result = best_against_choices(
        choices, field({{"A", 0.1}, {"B", 0.2}, {"C", 0.3}, {"D", 0.4}, {"Zero", 0.0}}));
    // On A, 0.5 loses to Full's 1.0; on B and C, neither NaN nor 1.2 takes the badge from Full's
    // valid rates.
    EXPECT_TRUE(badge_names(result[0]).empty());
    // Four opponents won: A 0.1, B 0.18, C 0.195, D 0.28 by importance; A is cut.
    EXPECT_EQ(badge_names(result[1]), (std::vector<std::string>{"D", "C", "B"}));
    EXPECT_TRUE(badge_names(result[2]).empty());
    // Without an archetype the deck name is displayed.
    EXPECT_EQ(result[2].first["display_name"], Value("Plain"));
    // Rows with odd weights or a missing opponent field never fail.
    std::vector<Value> odd = field({{"A", 0.5}});
    odd.push_back(Value::map({{"opponent", "B"}, {"weight", "x"}}));
    odd.push_back(Value::map({{"weight", 0.3}}));
    // Only A yields a badge here.
    EXPECT_EQ(best_against_choices(choices, odd)[1].first["best_against"].size(), 1U);
}

}  // namespace
}  // namespace lorvane::engine
