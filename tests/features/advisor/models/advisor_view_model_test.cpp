// The Advisor page, hero, journal, variations, wheel and legend models.
#include <gtest/gtest.h>

#include "base/json.h"
#include "cards/classes/class_colors.h"
#include "features/advisor/models/advisor_view_model.h"

namespace lorvane::advisor {
namespace {

using Builder = AdvisorViewModelBuilder;

// Feeds small JSON documents through the Advisor builders and compares the finished texts, flags
// and values with literals. A ranking result, its rows and a visual per deck go into the page
// builder, and a saved selection decides which row opens again. The hero and variation builders
// take one choice with its visual, while the legend is built from the segments the wheel returns,
// so a change in the wheel's class lookup also reaches the legend colours. The tests share no
// state and may run in any order.
Value json(std::string_view text) { return parse_json(text); }

TEST(AdvisorViewModel, FarmTiersAndAdvantageTexts) {
    // Five of these scores sit exactly on a whole number, so they pin which tier owns each value.
    // The free function and the builder's method must agree on every row.
    const std::vector<std::pair<double, const char*>> tiers{
        {6, "Crushing the current field"}, {3, "Strong into the current field"}, {1, "Small edge"},
        {0, "Even field"},                 {-1, "Slightly unfavored"},          {-3, "Bad into the current field"}};
    for (const auto& [score, tier] : tiers) {
        EXPECT_EQ(farm_tier(score), tier) << score;
        EXPECT_EQ(Builder::farm_tier(score), tier) << score;
    }
    // No score reads as zero, which is the even tier.
    EXPECT_EQ(farm_tier(std::nullopt), "Even field");
    EXPECT_EQ(advantage_text(2.0), "+2%");
    EXPECT_EQ(advantage_text(12.34), "+12.3%");
    EXPECT_EQ(advantage_text(Value()), "+0%");
    // The rounded zero loses its decimal but keeps its minus sign. The hero test below expects
    // "+0%" for the same number, so the hero does not show this text unchanged.
    EXPECT_EQ(advantage_text(-0.04), "-0%");
    EXPECT_EQ(advantage_text(3.999), "+4%");
    // The double nearest to 0.35 lies slightly below it, so one decimal gives 0.3 and not 0.4.
    EXPECT_EQ(advantage_text(0.35), "+0.3%");
}

TEST(AdvisorViewModel, PageGroupsSelectionAndBlocking) {
    const Value result = json(R"({
        "rankings": [{"deck": "A", "passes_risk": true}, {"deck": "B"}, {"deck": "Hidden", "passes_risk": false}],
        "top_rankings": [{"deck": "A"}], "distribution": [{"opponent": "Zoo", "weight": 1}], "risk_acceptance": 60})");
    const Value rows = json(R"([{"deck": "A", "winrate": 0.55, "total_health": 0.7}, {"deck": "B", "coverage": 0.4}])");
    const Value visuals = json(R"({"A": {"deck_code": "AAA"}, "B": {"deck_code": "BBB"}})");
    const Value current = json(R"({"name": "B", "visual": {"deck_code": "BBB"}})");
    // The saved state names a deck that is in none of the rows, with expansion, an exact identity
    // and a scroll offset set, to show which of them survive.
    const AdvisorSelectionState gone{"Gone", true, "x", 120};
    const AdvisorPageModel page = Builder::page(result, rows, visuals, current, true, gone);
    EXPECT_TRUE(page.blocked);
    EXPECT_TRUE(page.has_opponents);
    ASSERT_EQ(page.groups.size(), 2U);
    EXPECT_EQ(page.groups[0].row.rank, 1);
    // Health arrives as a fraction and leaves on a 0 to 100 scale: 0.7 becomes 70.
    EXPECT_EQ(page.groups[0].row.health_value, 70.0);
    EXPECT_EQ(page.groups[0].row.max_health, 100.0);
    // B has no total_health, so its coverage of 0.4 stands in and gives 40.
    EXPECT_EQ(page.groups[1].row.health_value, 40.0);
    EXPECT_TRUE(page.groups[0].main_visible);
    // B is left out of top_rankings, and being the current deck does not make it visible.
    EXPECT_FALSE(page.groups[1].main_visible);
    // With the saved deck gone, the selection falls back to the first row and drops the expansion
    // and the identity, which belonged to the old deck. The scroll offset is kept.
    EXPECT_EQ(page.selected_row, 0);
    EXPECT_FALSE(page.expand_selected);
    EXPECT_FALSE(page.restore_exact_identity);
    EXPECT_EQ(page.restore_scroll, 120);
    EXPECT_EQ(page.empty_hero.summary,
              "No deck meets the 60% minimum field health. Lower Risk Acceptance or add evidence.");
    EXPECT_EQ(page.empty_hero.voice.size(), 2U);

    // Here the saved deck exists, so row 1 is selected with its expansion and identity. Being
    // selected also makes B visible, although it is still not in top_rankings.
    const AdvisorPageModel kept = Builder::page(result, rows, visuals, {}, true, {"B", true, "exact-1", 5});
    EXPECT_EQ(kept.selected_row, 1);
    EXPECT_TRUE(kept.expand_selected);
    EXPECT_EQ(kept.restore_exact_identity, "exact-1");
    EXPECT_TRUE(kept.groups[1].main_visible);

    const Value quiet = json(R"({"rankings": [], "top_rankings": [], "distribution": []})");
    // A current deck alone keeps the page visible when there are no rankings, rows or opponents.
    // The last check of this test drops that deck and the page hides.
    const AdvisorPageModel pinned = Builder::page(quiet, Value::list({}), Value::map({}), current);
    EXPECT_FALSE(pinned.selected_row);
    // No saved state was passed, so there is no offset to restore; the field stays empty and does
    // not become 0.
    EXPECT_FALSE(pinned.restore_scroll);
    EXPECT_TRUE(pinned.visible);
    EXPECT_FALSE(pinned.blocked);
    EXPECT_EQ(pinned.empty_hero.name, "No recommendations yet");
    EXPECT_EQ(pinned.empty_hero.card_class, "MAGE");
    EXPECT_EQ(pinned.empty_hero.summary, "Recommendations need recorded opponents and available matchup evidence "
                                         "from at least one enabled source.");
    EXPECT_FALSE(Builder::page(quiet, Value::list({}), Value::map({})).visible);
}

TEST(AdvisorViewModel, EmptyJournalStates) {
    struct Case {
        bool opponents, blocked, sources;
        const char* title;
        bool alchemy;
    };
    // The columns are opponents, blocked and sources. The first two rows differ only in sources,
    // which changes the title while blocked stays set. In these four rows the alchemy flag follows
    // blocked.
    const std::vector<Case> cases{{true, true, false, "The ink is waiting.", true},
                                  {true, true, true, "No course is certain enough. Yet.", true},
                                  {true, false, true, "The next chapter needs more ink.", false},
                                  {false, false, true, "A story waiting to be written.", false}};
    for (const Case& c : cases) {
        const AdvisorEmptyModel model = Builder::empty(c.opponents, c.blocked, c.sources);
        EXPECT_EQ(model.title, c.title);
        EXPECT_EQ(model.alchemy_visible, c.alchemy) << c.title;
    }
}

TEST(AdvisorViewModel, HeroEdgeSummaryAndMissingWinRate) {
    const AdvisorHeroModel one = Builder::hero(
        json(R"({"deck": "Zoo Warlock", "winrate": 0.553, "total_health": 0.61, "risk": 0.39, "farm_value": 4.2,
                 "best": [{"opponent": "Zoo", "farm_value": 4.2}],
                 "worst": [{"opponent": "Zoo", "farm_value": 4.2}]})"),
        json(R"({"deck_code": "AAA"})"));
    // Best and worst are read independently, so one opponent may stand on both sides of the edge
    // line.
    EXPECT_EQ(one.edge, "Favorable  Zoo +4.2%     |     Watch  Zoo +4.2%");
    EXPECT_EQ(one.summary, "55.3% opinion · 61.0% field health · 39.0% risk");
    EXPECT_EQ(one.score_text, "+4.2%");
    EXPECT_EQ(one.tier, "Strong into the current field");
    EXPECT_EQ(one.name, "Zoo Warlock");
    EXPECT_TRUE(one.copy_enabled);
    // The visual has no cards, and the hero does not take a class from the deck's name, even
    // though it contains "Warlock".
    EXPECT_FALSE(one.card_class);
    ASSERT_TRUE(one.selection);
    EXPECT_TRUE((*one.selection)["_deck_class"].is_null());
    EXPECT_EQ(one.edge_tooltip,
              "Contribution in percentage points = opponent field weight × matchup advantage over 50%.");

    const AdvisorHeroModel bare =
        Builder::hero(json(R"({"deck": "unknown", "winrate": 0.5, "farm_value": -0.04})"), {});
    EXPECT_EQ(bare.edge, "No matchup edge available yet.");
    // Missing health counts as 0% and missing risk as 100%, so absent evidence never looks
    // favourable.
    EXPECT_EQ(bare.summary, "50.0% opinion · 0.0% field health · 100.0% risk");
    EXPECT_EQ(bare.score_text, "+0%");
    EXPECT_EQ(bare.name, "New Archetype");
    EXPECT_FALSE(bare.copy_enabled);

    // An exact list without matchups carries no win rate; the hero reads it
    // as its row does.
    const Value exact = json(R"({"deck": "Zoo", "display_name": "Zoo #12", "farm_value": 3.999})");
    const AdvisorHeroModel listed = Builder::hero(exact, {});
    // The win rate is rebuilt as 50 plus the farm value: 50 + 3.999 = 53.999, shown as 54.0%.
    EXPECT_TRUE(listed.summary.starts_with("54.0% opinion")) << listed.summary;
    EXPECT_EQ(listed.score_text, "+4%");
    EXPECT_EQ(listed.name, "Zoo #12");
    EXPECT_EQ(recommendation_row_model(1, exact, {}).score, "54.0%");
}

TEST(AdvisorViewModel, VariationsWheelAndLegend) {
    const auto variants = Builder::variations(
        {{json(R"({"deck": "Zoo", "display_name": "Zoo #1", "total_health": 0.5})"), {}},
         {json(R"({"deck": "Zoo", "best_against": [{"opponent": "A"}]})"), json(R"({"deck_code": "X"})")}});
    ASSERT_EQ(variants.size(), 2U);
    // The accessible name joins the display name and the deck. Without a display name the deck
    // fills both places, as in the second variation.
    EXPECT_EQ(variants[0].accessible_name, "Zoo #1 · Zoo");
    EXPECT_EQ(variants[0].title_tooltip, "");
    EXPECT_EQ(variants[0].row.health_value, 50.0);
    EXPECT_EQ(variants[1].accessible_name, "Zoo · Zoo");
    EXPECT_EQ(variants[1].title_tooltip, "Zoo\nOrdered by Derazaz opinion versus your opponent mix");
    // Ranks follow the position in the input and start at 1.
    EXPECT_EQ(variants[1].row.rank, 2);
    EXPECT_EQ(variants[1].row.best_against.size(), 1U);

    const Value distribution = json(R"([{"opponent": "Zoo Warlock", "weight": 0.6}, {"opponent": "", "weight": 0.4}])");
    const OpponentWheelModel wheel =
        Builder::wheel(distribution, json(R"({"Zoo Warlock": "WARLOCK", "Unknown": "MAGE"})"));
    ASSERT_EQ(wheel.segments.size(), 2U);
    EXPECT_EQ(wheel.segments.at(0)["_deck_class"], Value("WARLOCK"));
    // The empty opponent name is looked up under "Unknown" in the class map, which is how this
    // segment becomes a MAGE.
    EXPECT_EQ(wheel.segments.at(1)["_deck_class"], Value("MAGE"));
    const auto legend = Builder::legend(wheel.segments);
    ASSERT_EQ(legend.size(), 2U);
    EXPECT_EQ(legend[0], (AdvisorLegendRow{"Zoo Warlock", "60%", cards::class_theme("WARLOCK")["accent"].as_string()}));
    EXPECT_EQ(legend[1].share, "40%");
    // A segment without a class takes the neutral accent, so a legend row still has a colour.
    EXPECT_EQ(Builder::legend(json(R"([{"opponent": "X", "weight": 0.4}])"))[0].color,
              cards::NEUTRAL_CLASS_THEME["accent"].as_string());
    EXPECT_EQ(Builder::opponents(distribution).size(), 2U);
}

}  // namespace
}  // namespace lorvane::advisor
