// Engine rows with missing or mistyped members read as the documented
// defaults in every Advisor builder; none of them throws.
#include <gtest/gtest.h>

#include "base/json.h"
#include "features/advisor/models/advisor_view_model.h"
#include "features/advisor/models/captain_dialogue.h"
#include "features/advisor/models/player_record_model.h"
#include "features/advisor/models/recipe_view_model.h"

namespace lorvane::advisor {
namespace {

// Passes rows whose members have the wrong JSON type through the recommendation, hero, captain,
// page, wheel, record and recipe builders. One bad row and one bad visual are reused by several of
// them, so a single wrong type is checked in more than one reader. The expected values are the
// ones a missing member would give, not a conversion of the text.
TEST(AdvisorMistypedRows, DefaultsInsteadOfErrors) {
    const Value row = parse_json(R"({"deck": 7, "display_name": ["x"], "archetype": 3, "winrate": "0.6",
        "farm_value": "4", "total_health": "1", "coverage": null, "risk": "x", "best": "Zoo", "worst": [3, "y"],
        "matchups": 5, "best_against": {"a": 1}, "is_current": "yes", "anchor": 4})");
    const Value visual = parse_json(R"({"cards": [1, "x", {"classes": 5, "card_class": 9}], "deck_code": 12})");

    const RecommendationRowModel model = recommendation_row_model(1, row, visual);
    // Both "0.6" and the farm value "4" are strings, so neither counts and the score stays at the
    // even 50%.
    EXPECT_EQ(model.score, "50.0%");
    EXPECT_EQ(model.card_class, "");
    EXPECT_EQ(model.title_tooltip, "Unknown Deck");
    EXPECT_FALSE(model.copy_enabled);
    EXPECT_EQ(model.best_against, Value::list({}));
    EXPECT_FALSE(model.current);

    const AdvisorHeroModel hero = AdvisorViewModelBuilder::hero(row, visual);
    EXPECT_EQ(hero.summary, "50.0% opinion · 0.0% field health · 100.0% risk");
    EXPECT_EQ(hero.score_text, "+0%");
    // The string in best is no list and adds nothing. The two entries in worst are not objects but
    // still count, each with an empty name and a zero edge, which explains the doubled spaces.
    EXPECT_EQ(hero.edge, "Watch   +0% ·  +0%");

    // A number in place of the matchups means no evidence, so the captain gives the short two-line
    // answer.
    EXPECT_EQ(captain_lines(row).size(), 2U);
    const Value result = parse_json(R"({"rankings": 3, "top_rankings": "x", "distribution": {"a": 1},
                                        "risk_acceptance": "60"})");
    const AdvisorPageModel page =
        AdvisorViewModelBuilder::page(result, Value::list({row, Value(3)}), Value(5));
    // The row that is just the number 3 still gets a group, so group positions keep matching the
    // input rows.
    EXPECT_EQ(page.groups.size(), 2U);
    EXPECT_FALSE(page.blocked);
    EXPECT_EQ(AdvisorViewModelBuilder::wheel(Value(4), Value()).segments, Value::list({}));
    EXPECT_EQ(AdvisorViewModelBuilder::legend(Value("x")).size(), 0U);
    EXPECT_EQ(wheel_center(row, parse_json(R"({"opponent": 4, "_members": 3})")).target_name, "Unknown");

    const PlayerWheelModel record = player_opponents_model(parse_json(R"({"games": "10", "wins": "x",
        "matchups": [{"name": 5, "wins": "1", "losses": 2}, 7]})"));
    // The entry 7 is skipped. The other has a text win that is ignored and two losses that count,
    // so it remains as one segment under the fallback name.
    EXPECT_EQ(record.segments.size(), 1U);
    EXPECT_EQ(record.segments.at(0)["opponent"], Value("Uncharted opponents"));
    // The record reads the deck's own games, here a string, and does not sum the segments.
    EXPECT_EQ(record.record["weight"], Value(0));

    EXPECT_EQ(AdvisorRecipeViewModelBuilder::availability(parse_json(R"([1, {"total_health": "x"}])"), 5).allowed, 0);
    // The mistyped coverage enters the average as zero.
    EXPECT_EQ(AdvisorRecipeViewModelBuilder::feedback(parse_json(R"([{"coverage": "x"}])"), {true, true, true}).text,
              "Derazaz delivers: Global + Fealt + Personal · Total health: 0.0% average over the opponent wheel · N "
              "= 300 per matchup.");
}

}  // namespace
}  // namespace lorvane::advisor
