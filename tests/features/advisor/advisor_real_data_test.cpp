// The Advisor view models over the engine's result of the real-size meta, and
// the test tool's page command fed by its meta command.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json.h"
#include "cards/decks/deck_classes.h"
#include "contract/timeline.h"
#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/advisor_view_model.h"
#include "publications/archetype_labels.h"
#include "support/process.h"

namespace lorvane::advisor {
namespace {

using Builder = AdvisorViewModelBuilder;

// Feeds one real-size engine result through the Advisor page builders and checks that rows,
// opponent wheel, legend and hero agree with the rankings and with each other. The in-process test
// takes the result and matching deck visuals from the samples header and calls the builders
// directly. The other test goes through separate processes: the meta command's output becomes the
// input of the page and recommend commands, whose JSON must then name the same decks in the same
// order.
TEST(AdvisorRealData, PageWheelAndHeroOfTheRealResult) {
    const Value& result = samples::sample_result();
    const Value& top = result["top_rankings"];
    ASSERT_GT(top.size(), 0U);
    const Value visuals = samples::sample_visuals(result);
    const AdvisorPageModel page = Builder::page(result, top, visuals);
    ASSERT_EQ(page.groups.size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Value& row = top.at(i);
        const RecommendationRowModel& model = page.groups[i].row;
        EXPECT_EQ(model.rank, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(model.title_tooltip, row["deck"].as_string());
        EXPECT_EQ(model.title, publications::presentation_name(row["deck"].as_string(), model.card_class));
        // The class of a main row comes from its visual's cards.
        EXPECT_EQ(model.card_class, cards::infer_deck_class(visuals[row["deck"].as_string()]["cards"]).value_or(""));
        EXPECT_FALSE(model.card_class.empty());
        // The sample lists are of the class the name carries, so the row's
        // icon and stripe match its name.
        const std::string named = cards::class_from_label(row["deck"].as_string());
        // sample_visuals falls back to a deck of another class when no real deck has the named
        // class. The name and the row's class can therefore be compared only for classes that
        // distinct_decks covers.
        bool listed = false;
        for (const auto& deck : engine::advisor_kit::distinct_decks()) listed = listed || deck.class_name == named;
        if (listed) {
            EXPECT_EQ(model.card_class, named) << row["deck"].as_string();
        }
    }
    EXPECT_EQ(page.selected_row, 0);
    EXPECT_TRUE(page.visible);

    // Every archetype name of the meta carries its class.
    std::size_t checked = 0;
    for (const Value& row : result["rankings"].items()) {
        const std::string name = row["deck"].as_string();
        // The longest display name that ends the name ("Demon Hunter" over "Hunter").
        std::string_view carried;
        std::string_view carried_key;
        for (const auto& [key, display] : contract::CLASS_DISPLAY_NAMES) {
            // The leading space makes the class a whole last word. A name ending in " Demon
            // Hunter" also ends in " Hunter", and the size comparison keeps the longer one
            // whatever order the table has.
            if (name.ends_with(" " + std::string(display)) && display.size() > carried.size()) {
                carried = display;
                carried_key = key;
            }
        }
        EXPECT_FALSE(carried.empty()) << name;
        EXPECT_EQ(cards::class_from_label(name), carried_key) << name;
        ++checked;
    }
    EXPECT_EQ(checked, result["rankings"].size());
    // Without this an empty rankings list would pass, because the loop above would check nothing
    // and 0 would equal 0.
    EXPECT_GT(checked, 0U);

    const OpponentWheelModel wheel =
        Builder::wheel(result["distribution"], samples::sample_classes(result), top.at(0));
    ASSERT_FALSE(wheel.arcs.empty());
    double sum = 0.0;
    // Weights are shares of the whole wheel, so they add up to 1 apart from rounding in the
    // floating-point sum.
    for (const Value& segment : wheel.segments.items()) sum += segment["weight"].as_double();
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Arc angles are in degrees, so the last arc must end at 360 to close the circle.
    EXPECT_NEAR(wheel.arcs.back().end_angle, 360.0, 1e-9);
    EXPECT_EQ(wheel.hovered_centers.size(), wheel.segments.size());
    EXPECT_EQ(Builder::legend(wheel.segments).size(), wheel.segments.size());
    EXPECT_TRUE(wheel.center.has_selection);
    EXPECT_EQ(wheel.center.eyebrow, "CURRENT META");

    // The hero gets the same row and visual as the page's first group, which is why their classes
    // must match.
    const AdvisorHeroModel hero = Builder::hero(top.at(0), visuals[top.at(0)["deck"].as_string()]);
    EXPECT_EQ(hero.card_class, page.groups[0].row.card_class);
    EXPECT_TRUE(hero.copy_enabled);
    EXPECT_GE(hero.voice.size(), 4U);
}

TEST(AdvisorRealData, PageCommandAgreesWithRecommend) {
    const test::ProcessResult meta = test::run_test_tool({"advisor", "meta"});
    ASSERT_EQ(meta.exit_code, 0) << meta.err;
    test::ProcessOptions options;
    // Both commands read this same text through "-", so a difference between them cannot come from
    // different input.
    options.input = meta.out;
    const test::ProcessResult page = test::run_test_tool({"advisor", "page", "-"}, options);
    ASSERT_EQ(page.exit_code, 0) << page.err;
    const test::ProcessResult recommend = test::run_test_tool({"advisor", "recommend", "-"}, options);
    ASSERT_EQ(recommend.exit_code, 0) << recommend.err;

    const Value line = parse_json(page.out);
    // The recommend command prints its top rankings as plain names, not as row maps, so the loop
    // reads at(i) directly as a string.
    const Value top = parse_json(recommend.out)["top_rankings"];
    const Value& groups = line["page"]["groups"];
    ASSERT_GT(top.size(), 0U);
    ASSERT_EQ(groups.size(), top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(groups.at(i)["rank"], Value(static_cast<std::int64_t>(i) + 1));
        EXPECT_EQ(groups.at(i)["title"], Value(publications::presentation_name(top.at(i).as_string())));
    }
    EXPECT_EQ(line["page"]["selected_row"], Value(0));
    EXPECT_EQ(line["hero"]["name"], groups.at(0)["title"]);
    EXPECT_EQ(line["legend"].size(), line["wheel"]["segments"].size());
    EXPECT_NEAR(line["wheel"]["arcs"].at(line["wheel"]["arcs"].size() - 1)["end_angle"].as_double(), 360.0, 1e-9);
}

}  // namespace
}  // namespace lorvane::advisor
