// The opponent wheel model and the captain's lines.
#include <gtest/gtest.h>

#include "base/json.h"
#include "features/advisor/models/captain_dialogue.h"
#include "features/advisor/models/opponent_wheel_model.h"

namespace lorvane::advisor {
namespace {

// Checks how weighted opponents become wheel arcs, what the wheel's centre says about a selection
// and a hovered segment, the labels of the astral wheel, and the captain's lines. The wheel model
// drops segments without weight first, then builds arcs and one hovered centre for each segment
// left, so their indexes match. The centre is also tested alone through wheel_center, where an
// empty hover object stands for no hover. The captain's lines depend on evidence first, and then
// on win rate and health.
Value wheel_json(std::string_view text) { return parse_json(text); }

TEST(OpponentWheelModel, ArcsKeepPositiveWeightsInOrder) {
    const OpponentWheelModel model = opponent_wheel_model(wheel_json(
        R"([{"opponent": "A", "weight": 3}, {"opponent": "Z", "weight": 0}, {"opponent": "M"},
            {"opponent": "B", "weight": 1}])"));
    // Z has zero weight and M has none, so only A and B get arcs.
    ASSERT_EQ(model.arcs.size(), 2U);
    // The fields are start, span, middle and the clockwise end. Starts count from 90, which is
    // twelve o'clock, and negative spans run clockwise. A holds 3 of 4, so it spans 270 degrees
    // with its middle at 90 - 135 = -45.
    EXPECT_EQ(model.arcs[0], (WheelArc{90, -270, -45, 270}));
    // B starts where A stopped, at 90 - 270 = -180, and takes the last quarter. The clockwise ends
    // accumulate, so the last one must reach 360.
    EXPECT_EQ(model.arcs[1], (WheelArc{-180, -90, -225, 360}));
    EXPECT_EQ(model.total, 4.0);
    EXPECT_EQ(model.segments, wheel_json(R"([{"opponent": "A", "weight": 3}, {"opponent": "B", "weight": 1}])"));
    EXPECT_EQ(model.hovered_centers.size(), 2U);
    EXPECT_FALSE(model.center.has_selection);

    const OpponentWheelModel empty = opponent_wheel_model(Value::list({}));
    EXPECT_EQ(empty.total, 0.0);
    EXPECT_TRUE(empty.arcs.empty());

    // A new selection over the same segments compares equal in segments.
    const Value selected = wheel_json(R"({"deck": "Zoo Warlock", "winrate": 0.55})");
    EXPECT_EQ(opponent_wheel_model(model.segments, selected).segments, model.segments);
    // The whole model differs because the centre now describes the selected deck.
    EXPECT_NE(opponent_wheel_model(model.segments, selected), model);
}

TEST(OpponentWheelModel, CentreValuesEyebrowsAndCaptions) {
    struct Case {
        const char* what;
        const char* selected;
        // The segment under the pointer, or an empty object when nothing is hovered.
        const char* hovered;
        const char* value_text;
        const char* value_color;
        const char* eyebrow;
        const char* target;
        const char* caption;
        bool icon;
    };
    // The first three rows fix the colour limits: 51.5% is still even, 51.6% is good and 48.4% is
    // bad. For "Other", the members' rates are averaged by weight and C is skipped for lacking a
    // rate: (0.6 x 0.2 + 0.4 x 0.1) / 0.3 = 53.3%. Recorded wheels swap the estimate caption for
    // counts, and a false known_record changes games to encounters with no result. A missing rate
    // shows a dash in the even colour, not 0%.
    const std::vector<Case> cases{
        {"0.515 is even", R"({"deck": "D", "winrate": 0.515})", "{}", "51.5%", "#e8d39c", "CURRENT META",
         "Current Meta", "ESTIMATED WINRATE", false},
        {"0.516 is good", R"({"deck": "D", "winrate": 0.516})", "{}", "51.6%", "#80d5ba", "CURRENT META",
         "Current Meta", "ESTIMATED WINRATE", false},
        {"0.484 is bad", R"({"deck": "D", "winrate": 0.484})", "{}", "48.4%", "#e3998e", "CURRENT META",
         "Current Meta", "ESTIMATED WINRATE", false},
        {"no value", R"({"deck": "D", "winrate": "x"})", "{}", "—", "#e8d39c", "CURRENT META", "Current Meta",
         "ESTIMATED WINRATE", false},
        {"other averages members by weight",
         R"({"deck": "D", "matchups": [{"opponent": "A", "winrate": 0.6, "weight": 0.2},
             {"opponent": "B", "winrate": 0.4, "weight": 0.1}, {"opponent": "C", "weight": 0.5}]})",
         R"({"opponent": "Other", "weight": 0.3, "_members": ["A", "B", "C"]})", "53.3%", "#80d5ba", "LIVE MATCHUP",
         "Other", "ESTIMATED WINRATE", false},
        {"other without member rates", R"({"deck": "D", "matchups": [{"opponent": "C", "weight": 0.5}]})",
         R"({"opponent": "Other", "weight": 0.3, "_members": ["C"]})", "—", "#e8d39c", "LIVE MATCHUP", "Other",
         "ESTIMATED WINRATE", false},
        {"named opponent", R"({"deck": "D", "matchups": [{"opponent": "Zoo", "winrate": 0.45}]})",
         R"({"opponent": "Zoo", "weight": 1, "_deck_class": "WARLOCK"})", "45.0%", "#e3998e", "LIVE MATCHUP", "Zoo",
         "ESTIMATED WINRATE", true},
        {"recorded selection", R"({"deck": "D", "_recorded_results": true, "weight": 5, "wins": 3, "losses": 2})",
         "{}", "—", "#e8d39c", "RECORDED RESULTS", "Your opponents", "5 GAMES · 3 W / 2 L", false},
        {"recorded, known record without results",
         R"({"deck": "D", "_recorded_results": true, "matchups": [{"opponent": "Zoo", "games": 5}]})",
         R"({"opponent": "Zoo", "weight": 5, "known_record": true, "wins": 0, "losses": 0})", "—", "#e8d39c",
         "RECORDED MATCHUP", "Zoo", "5 GAMES · 0 W / 0 L", true},
        {"recorded, unknown record", R"({"deck": "D", "_recorded_results": true})",
         R"({"opponent": "Uncharted opponents", "weight": 5, "known_record": false})", "—", "#e8d39c",
         "RECORDED MATCHUP", "Uncharted opponents", "5 ENCOUNTERS · NO RESULT", true},
    };
    for (const Case& c : cases) {
        const WheelCenter center = wheel_center(wheel_json(c.selected), wheel_json(c.hovered));
        EXPECT_TRUE(center.has_selection) << c.what;
        EXPECT_EQ(center.value_text, c.value_text) << c.what;
        EXPECT_EQ(center.value_color, c.value_color) << c.what;
        EXPECT_EQ(center.eyebrow, c.eyebrow) << c.what;
        EXPECT_EQ(center.target_name, c.target) << c.what;
        EXPECT_EQ(center.caption, c.caption) << c.what;
        EXPECT_EQ(center.target_icon, c.icon) << c.what;
    }
    // An unidentified deck is shown under the generic name, even when it comes from display_name.
    EXPECT_EQ(wheel_center(wheel_json(R"({"display_name": "Unidentified Mage"})")).selected_name, "New Archetype");
    // No _deck_class is given here, so the class is read from the deck's name.
    EXPECT_EQ(wheel_center(wheel_json(R"({"deck": "Zoo Warlock"})")).selected_class, "WARLOCK");
    // An empty selection equals the default centre, so no partial texts are left on the wheel.
    EXPECT_EQ(wheel_center(wheel_json("{}")), WheelCenter{});
}

TEST(OpponentWheelModel, AstralLabels) {
    const AstralWheelModel none = astral_wheel_model(Value::map({}), Value::list({}), 0);
    // The order is fixed and the labels are found by index, as the checks on 6 and 9 below do. The
    // last place is reserved and belongs to no deck.
    const std::vector<std::string> expected{
        "Warrior · no deck",      "Paladin · no deck",      "Hunter · no deck", "Rogue · no deck",
        "Priest · no deck",       "Shaman · no deck",       "Mage · no deck",   "Warlock · no deck",
        "Demon Hunter · no deck", "Death Knight · no deck", "Druid · no deck",  "Monk · reserved"};
    EXPECT_EQ(none.labels, expected);
    // MAGE is present with a count of 0 and still loses its "no deck" suffix: the key decides, not
    // the number.
    const AstralWheelModel some = astral_wheel_model(wheel_json(R"({"DEATHKNIGHT": 2, "MAGE": 0})"), wheel_json("[1]"), 2);
    EXPECT_EQ(some.labels[6], "Mage");
    EXPECT_EQ(some.labels[9], "Death Knight");
    EXPECT_EQ(some.extra, wheel_json("[1]"));
    EXPECT_EQ(some.selected_index, 2);
}

TEST(CaptainDialogue, LinesByThreshold) {
    // Evidence needs a positive weight and an explicit prior_only of false. The fragment is
    // spliced into the choices below, which add the closing brace.
    const char* evidence = R"("matchups": [{"weight": 1, "prior_only": false}])";
    struct Case {
        std::string choice;
        std::size_t lines;
        std::string first;
    };
    // The health limits show in the openings: 0.35 is thin, 0.69 is promising and 0.7 is steady,
    // with coverage standing in for a missing total_health. A win rate of 0.5 has no edge, even
    // with health at 0.8. The last two rows each miss one half of the evidence rule, so a strong
    // win rate does not help them. Keep the order, since later checks pick rows 4 and 5 by index.
    const std::vector<Case> cases{
        {std::string(R"({"deck": "Zoo", "winrate": 0.56, "total_health": 0.35, )") + evidence + "}", 4,
         "Zoo is on our chart. The evidence is thin, so let’s take it gently."},
        {std::string(R"({"deck": "Zoo", "winrate": 0.5, "total_health": 0.8, )") + evidence + "}", 4,
         "Zoo isn’t showing an edge here. Let’s take a look at your other routes."},
        {std::string(R"({"deck": "Zoo", "winrate": 0.51, "coverage": 0.7, )") + evidence + "}", 4,
         "Zoo has a steadier chart behind it. Let’s keep watching your opponents."},
        {std::string(R"({"display_name": "My Zoo", "deck": "Zoo", "winrate": 0.51, "total_health": 0.69, )") +
             evidence + "}",
         4, "My Zoo looks promising against your mix. Let’s see how it feels in your hands."},
        {std::string(R"({"deck": "Zoo", "winrate": 0.51, "total_health": 0.69, "worst": [{"opponent": "Zoo"}], )") +
             evidence + "}",
         5, "Zoo looks promising against your mix. Let’s see how it feels in your hands."},
        {R"({"deck": "Zoo", "winrate": 0.6, "total_health": 0.9, "matchups": [{"weight": 1}]})", 2,
         "I’ve put Zoo on the chart. We still need matchup evidence to judge it."},
        {R"({"winrate": 0.6, "matchups": [{"weight": 0, "prior_only": false}]})", 2,
         "I’ve put This deck on the chart. We still need matchup evidence to judge it."},
    };
    for (const Case& c : cases) {
        // The blocked flag is set on purpose: once there is a choice, it must not replace the
        // lines about that deck.
        const auto lines = captain_lines(parse_json(c.choice), true);
        ASSERT_EQ(lines.size(), c.lines) << c.choice;
        EXPECT_EQ(lines.front(), c.first) << c.choice;
    }
    const auto worst = captain_lines(parse_json(cases[4].choice));
    // A worst matchup inserts its warning as the second line, which is why this choice has five
    // lines and not four.
    EXPECT_EQ(worst[1], "Keep an eye on Zoo. That matchup deserves a second look.");
    EXPECT_EQ(worst[4], "A losing streak can feel louder than the evidence. Let’s keep both in view.");
    EXPECT_EQ(captain_lines(parse_json(cases[5].choice))[1],
              "Give me a few more encounters. I’d rather read the sea than guess.");

    EXPECT_EQ(captain_lines(std::nullopt).size(), 3U);
    // An empty choice reads like no choice at all and gets the welcome.
    EXPECT_EQ(captain_lines(Value::map({})).front(),
              "Come aboard. Show me who you’re facing, and we’ll chart a route together.");
    // Only without a choice does the blocked flag take effect, and it shortens the answer to two
    // lines.
    const auto blocked = captain_lines(std::nullopt, true);
    ASSERT_EQ(blocked.size(), 2U);
    EXPECT_EQ(blocked[0], "Our charts don’t meet your sailing limits yet. Let’s gather more evidence.");
}

}  // namespace
}  // namespace lorvane::advisor
