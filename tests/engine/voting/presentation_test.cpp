/*
 * Pins the plain-data results of the voting presentation functions: the mood drawn from the best
 * route, the sort key of opponents, the rows of the weight wheel and the explanation maps. Two
 * builders, route and presentation_field, turn short literals into the Value rows these functions
 * read, and the tests compare what comes back, mostly by exact equality. The tests share no
 * mutable state, so their order does not matter.
 */
#include "engine/voting/presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/voting/voting_pool.h"

namespace lorvane::engine {
namespace {

// Leaves the "matchups" key out when no list is given instead of storing a null, so crew_mood sees
// a row without that key.
Value route(const char* deck, double winrate, Value health, Value matchups = Value()) {
    std::vector<Value::Entry> fields{{"deck", deck}, {"winrate", winrate}, {"total_health", std::move(health)}};
    if (!matchups.is_null()) fields.emplace_back("matchups", std::move(matchups));
    return Value::map(std::move(fields));
}

// A winrate of exactly 0.5 is not positive. Among positive routes the health sets the level, so
// 0.6 gives normal and 0.59 already gives disappointed. With no positive route the result is
// terrified, acceptance 0 and an empty deck name.
TEST(CrewMood, LevelsOfTheBestPositiveRoute) {
    struct Case {
        std::vector<Value> rows;
        std::string state;
        std::int64_t acceptance;
        bool positive;
        std::string deck;
    };
    const Value informed = Value::list({Value::map({{"weight", 0.4}, {"prior_only", false}})});
    // None of these entries backs the route: the first is marked prior-only, the second lacks the
    // mark, and the third has it cleared but carries no weight. The 0.6 winrate that is happy with
    // the informed list is therefore terrified with this one.
    const Value prior = Value::list({Value::map({{"weight", 0.4}, {"prior_only", true}}),
                                     Value::map({{"weight", 0.6}}),  // no member: prior-only
                                     Value::map({{"weight", 0.0}, {"prior_only", false}})});
    // In doubles, 0.2 + 0.4 - 0.4 comes out slightly above 0.2, which lands in the worried level.
    // Of the three routes with health 0.7, Zeta is expected although it has the lowest winrate and
    // stands in the middle of the input. A NaN winrate or an infinite health rules its route out,
    // whereas the finite 1.7 is clamped to 1.0.
    const std::vector<Case> cases{
        {{route("A", 0.5, 0.9), route("B", 0.5, 1.0)}, "terrified", 0, false, ""},
        {{route("A", 0.55, 0.6)}, "normal", 60, true, "A"},
        {{route("A", 0.55, 0.59)}, "disappointed", 40, true, "A"},
        {{route("A", 0.55, 1.0)}, "ecstatic", 100, true, "A"},
        {{route("A", 0.55, 1.7)}, "ecstatic", 100, true, "A"},  // clamped
        {{route("A", 0.55, 0.2 + 0.4 - 0.4)}, "worried", 20, true, "A"},
        {{route("A", 0.6, 0.8, informed)}, "happy", 80, true, "A"},
        {{route("A", 0.6, 0.8, prior)}, "terrified", 0, false, ""},
        {{route("Alpha", 0.6, 0.7), route("Zeta", 0.51, 0.7), route("Mid", 0.9, 0.7)}, "normal", 60, true, "Zeta"},
        {{route("A", std::numeric_limits<double>::quiet_NaN(), 0.9),
          route("B", 0.7, std::numeric_limits<double>::infinity())},
         "terrified", 0, false, ""},
        {{}, "terrified", 0, false, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Value mood = crew_mood(cases[i].rows);
        EXPECT_EQ(mood["state"], Value(cases[i].state));
        EXPECT_EQ(mood["max_acceptance"], Value(cases[i].acceptance));
        EXPECT_EQ(mood["positive_route"], Value(cases[i].positive));
        EXPECT_EQ(mood["deck"], Value(cases[i].deck));
    }
    // Without "total_health" the health comes from "coverage", here 0.45, which is disappointed.
    // Comparing the whole map also pins the label and the exact set of keys.
    const Value fallback = crew_mood(std::vector<Value>{Value::map({{"deck", "C"}, {"winrate", 0.6}, {"coverage", 0.45}})});
    EXPECT_EQ(fallback, Value::map({{"state", "disappointed"},
                                    {"label", "Disappointed"},
                                    {"max_acceptance", 40},
                                    {"positive_route", true},
                                    {"deck", "C"},
                                    {"health", 0.45}}));
}

// Unidentified rows go last whatever their weight, so Unknown at 0.9 still follows Tempo Mage,
// whose text weight puts it behind the other identified rows. Leading spaces do not hide a "New
// Archetype" name, and the 0.2 tie is settled by name.
TEST(OpponentOrder, IdentifiedFirstThenWeightThenName) {
    std::vector<Value> rows{
        Value::map({{"opponent", "Unknown"}, {"weight", 0.9}}),
        Value::map({{"opponent", "big druid"}, {"weight", 0.2}}),
        Value::map({{"name", "Aggro Rogue"}, {"weight", 0.2}}),
        Value::map({{"opponent", "  New Archetype 4"}, {"weight", 0.5}}),
        Value::map({{"opponent", "Control Warrior"}, {"weight", 0.3}}),
        Value::map({{"opponent", "Tempo Mage"}, {"weight", "heavy"}}),
        Value::map({{"opponent", ""}, {"weight", 0.8}}),
        Value::map({{"opponent", "Uncharted Rogue"}}),
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Value& a, const Value& b) { return opponent_order(a) < opponent_order(b); });
    std::vector<Value> names;
    // Tests for the key rather than for an empty text, because the row whose opponent is "" must
    // show up as "".
    for (const Value& row : rows) names.push_back(row.contains("opponent") ? row["opponent"] : row["name"]);
    EXPECT_EQ(names, (std::vector<Value>{Value("Control Warrior"), Value("Aggro Rogue"), Value("big druid"),
                                         Value("Tempo Mage"), Value("Unknown"), Value(""),
                                         Value("  New Archetype 4"), Value("Uncharted Rogue")}));
}

std::vector<Value> presentation_field(const std::vector<std::pair<std::string, double>>& shares) {
    std::vector<Value> rows;
    for (const auto& [name, weight] : shares) rows.push_back(Value::map({{"opponent", name}, {"weight", weight}}));
    return rows;
}

TEST(AdvisorWheelRows, FieldPolicyAndTheOtherRow) {
    // Forty shares of 0.025 are each too small for a row of their own, so the wheel collapses to a
    // single "Other" of weight 1.0 with its members in input order.
    std::vector<std::pair<std::string, double>> forty;
    for (int i = 0; i < 40; ++i) forty.emplace_back("Deck " + std::to_string(i), 0.025);
    const std::vector<Value> folded = advisor_wheel_rows(presentation_field(forty));
    ASSERT_EQ(folded.size(), 1U);
    EXPECT_EQ(folded[0]["opponent"], Value("Other"));
    EXPECT_EQ(folded[0]["weight"], Value(1.0));
    ASSERT_EQ(folded[0]["_members"].size(), 40U);
    EXPECT_EQ(folded[0]["_members"].at(39), Value("Deck 39"));

    // D and E, at 0.005, vanish without an "Other" row, and the rest is rescaled by the remaining
    // 0.99: A becomes 0.5 / 0.99 = 0.50505.
    const std::vector<Value> dropped =
        advisor_wheel_rows(presentation_field({{"A", 0.5}, {"B", 0.3}, {"C", 0.19}, {"D", 0.005}, {"E", 0.005}}));
    EXPECT_EQ(dropped, (std::vector<Value>{Value::map({{"opponent", "A"}, {"weight", 0.5050505050505051}}),
                                           Value::map({{"opponent", "B"}, {"weight", 0.30303030303030304}}),
                                           Value::map({{"opponent", "C"}, {"weight", 0.19191919191919193}})}));

    // Five shares of 0.02 fold into one row of 0.1, placed after the larger A and B although C
    // comes first in the input.
    const std::vector<Value> tail = advisor_wheel_rows(
        presentation_field({{"C", 0.02}, {"A", 0.6}, {"D", 0.02}, {"E", 0.02}, {"B", 0.3}, {"F", 0.02}, {"G", 0.02}}));
    ASSERT_EQ(tail.size(), 3U);
    EXPECT_EQ(tail[0]["opponent"], Value("A"));
    EXPECT_EQ(tail[1]["opponent"], Value("B"));
    EXPECT_EQ(tail[2], Value::map({{"opponent", "Other"},
                                   {"weight", 0.1},
                                   {"_members", Value::list({"C", "D", "E", "F", "G"})}}));

    // An "Other" row of the input folds in with its members; odd weights are passed over.
    std::vector<Value> rows = presentation_field({{"A", 0.9}, {"Unknown", 0.05}});
    rows.push_back(Value::map({{"opponent", "Other"}, {"weight", 0.05}, {"_members", Value::list({"X", "Y"})}}));
    rows.push_back(Value::map({{"opponent", "Z"}, {"weight", std::nan("")}}));
    rows.push_back(Value::map({{"opponent", "W"}}));
    // Z and W add nothing to the total, which stays 0.9 + 0.05 + 0.05. The members of "Other" are
    // carried over as X and Y, without "Other" itself being listed.
    const std::vector<Value> merged = advisor_wheel_rows(rows);
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[1]["opponent"], Value("Unknown"));
    EXPECT_EQ(merged[2]["_members"], Value::list({"X", "Y"}));
    EXPECT_TRUE(advisor_wheel_rows(presentation_field({{"A", 0.0}})).empty());
}

TEST(Explanations, MatchupAndScore) {
    MatchupVote vote;
    vote.opinion = 0.6;
    vote.population = 40.0;
    vote.global_games = 30;
    vote.personal_games = 4;
    vote.fealt_games = 2;
    vote.total_health = 0.7;
    vote.pool = EMPTY_POOL;
    const auto shared = std::make_shared<const MatchupVote>(vote);
    const Value explanation =
        matchup_explanation(shared, Value("Aggro Rogue"), Value("Big Druid"), Value::list({"timeout"}), Value("Top 100"));
    EXPECT_EQ(explanation["probability"], Value(0.6));
    // The sum of the three game counts, 30 + 4 + 2; the population of 40 plays no part.
    EXPECT_EQ(explanation["raw_matches"], Value(36));
    EXPECT_EQ(explanation["source"], Value("BLENDED"));
    const Value& diagnostics = explanation["diagnostics"];
    // Compares addresses, so the explanation has to carry the very vote object passed in and not
    // an equal copy.
    EXPECT_EQ(diagnostics["derazaz"].object_as<MatchupVote>().get(), shared.get());
    EXPECT_EQ(diagnostics["coverage"],
              Value::map({{"score", 0.7}, {"semantics", "Repaired health of the 300-citizen pool"}}));
    EXPECT_EQ(diagnostics["matchup"], Value::map({{"my_archetype", "Aggro Rogue"}, {"opponent_archetype", "Big Druid"}}));
    EXPECT_EQ(diagnostics["global_fetch_errors"], Value::list({"timeout"}));
    EXPECT_EQ(diagnostics["target_group"], Value("Top 100"));

    std::vector<Value> rows;
    for (const auto& [name, farm] : std::vector<std::pair<std::string, double>>{
             {"a", 1.0}, {"b", 3.0}, {"c", 1.0}, {"d", -2.0}, {"e", 1.0}, {"f", 0.0}, {"g", -2.0}}) {
        rows.push_back(Value::map({{"opponent", name}, {"farm_value", farm}}));
    }
    const Value scored = score_explanation(rows);
    // Joins the one-letter names so that a single string comparison checks both order and length.
    const auto names = [](const Value& list) {
        std::string out;
        for (const Value& row : list.items()) out += row["opponent"].as_string();
        return out;
    };
    // Both lists stop at five of the seven rows and may overlap. Ties keep input order in both
    // directions: a, c, e at 1.0 for the best, and d before g at -2.0 for the worst, so the worst
    // list is not the best order reversed.
    EXPECT_EQ(names(scored["best"]), "bacef");
    EXPECT_EQ(names(scored["worst"]), "dgfac");
}

}  // namespace
}  // namespace lorvane::engine
