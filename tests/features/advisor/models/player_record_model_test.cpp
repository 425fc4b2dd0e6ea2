// The record wheel of one deck's recorded opponents, and the games a record
// stands for.
#include <gtest/gtest.h>

#include "base/json.h"
#include "features/advisor/models/opponent_wheel_model.h"
#include "features/advisor/models/player_record_model.h"
#include "features/fealt/ranking_values.h"

namespace lorvane::advisor {
namespace {

// Follows a deck's recorded games from JSON to wheel segments, a total record, a selection and a
// legend. Named matchups are merged first, the games they do not explain become a remainder
// segment, and small shares are then hidden without changing the totals. Some results are passed
// on to opponent_wheel_model, because the captions there depend on the fields written here. The
// last test covers ranking_values, which chooses between a deck's own and its published numbers.
Value record_json(std::string_view text) { return parse_json(text); }

// Keeps the segment order, so comparing its result also checks the sorting.
std::vector<std::string> names(const Value& segments) {
    std::vector<std::string> out;
    for (const Value& segment : segments.items()) out.push_back(segment["opponent"].as_string());
    return out;
}

TEST(PlayerRecordModel, EmptyDeck) {
    // A null deck and an empty object must give the same model.
    for (const Value& deck : {Value(), Value::map({})}) {
        const PlayerWheelModel model = player_opponents_model(deck);
        EXPECT_EQ(model.segments.size(), 0U);
        EXPECT_TRUE(model.selected.is_null());
        // The null selection is still marked to be applied.
        EXPECT_TRUE(model.apply_selection);
        EXPECT_EQ(model.description, "0 recorded encounters across 0 opponent archetypes");
        EXPECT_EQ(model.note, "No recorded opponents available for this selection.");
    }
}

TEST(PlayerRecordModel, SegmentsRemainderAndMerging) {
    // The two Zoo entries merge despite different letter case and class keys, giving 2 + 2 = 4
    // games. Control Priest has 3 and Empty drops out with none. That leaves 10 - 7 = 3 games for
    // the remainder.
    const PlayerWheelModel model = player_opponents_model(record_json(R"({
        "name": "Zoo", "class_name": "Warlock", "games": 10, "wins": 6, "losses": 4, "winrate": 0.6,
        "matchups": [{"name": "Zoo", "class_name": "WARLOCK", "wins": 1, "losses": 1},
                     {"name": "Control Priest", "wins": 2, "losses": 1},
                     {"name": "zoo", "class": "Warlock", "wins": 1, "losses": 1},
                     {"name": "Empty", "wins": 0, "losses": 0}]})"));
    EXPECT_EQ(names(model.segments), (std::vector<std::string>{"Zoo", "Control Priest", "Uncharted opponents"}));
    const Value& zoo = model.segments.at(0);
    EXPECT_EQ(zoo["weight"], Value(4));
    EXPECT_EQ(zoo["_deck_class"], Value("WARLOCK"));
    EXPECT_EQ(zoo["winrate"], Value(0.5));
    // This matchup has no class member, so its class comes from the name.
    EXPECT_EQ(model.segments.at(1)["_deck_class"], Value("PRIEST"));
    const Value& rest = model.segments.at(2);
    EXPECT_EQ(rest["weight"], Value(3));
    // The remainder's results are the deck's totals less the named ones: 6 - 4 = 2 wins and 4 - 3
    // = 1 loss. They add up to its 3 games, so the record counts as known.
    EXPECT_EQ(rest["wins"], Value(2));
    EXPECT_EQ(rest["losses"], Value(1));
    EXPECT_EQ(rest["known_record"], Value(true));
    EXPECT_EQ(rest["_deck_class"], Value(""));
    EXPECT_EQ(model.record, record_json(R"({"weight": 10, "wins": 6, "losses": 4, "winrate": 0.6, "known_record": true})"));
    EXPECT_EQ(model.selected["deck"], Value("Zoo"));
    EXPECT_EQ(model.selected["_deck_class"], Value("WARLOCK"));
    EXPECT_EQ(model.selected["_recorded_results"], Value(true));
    EXPECT_EQ(model.selected["matchups"].at(0)["games"], Value(4));
    // The remainder is counted as one of the three archetypes.
    EXPECT_EQ(model.description, "10 recorded encounters across 3 opponent archetypes");
    EXPECT_EQ(model.note, "Recorded encounters with this selection. Hover an opponent to see its matchup results.");
    // The centre of a recorded wheel reads the hovered segment's record.
    const OpponentWheelModel wheel = opponent_wheel_model(model.segments, model.selected);
    EXPECT_EQ(wheel.hovered_centers.at(0).caption, "4 GAMES · 2 W / 2 L");
    EXPECT_EQ(wheel.center.caption, "10 GAMES · 6 W / 4 L");

    // Wins beyond the named matchups with losses short: the remainder's
    // record is unknown.
    const PlayerWheelModel uneven = player_opponents_model(record_json(R"({
        "games": 10, "wins": 8, "losses": 1, "matchups": [{"name": "Zoo", "wins": 3, "losses": 4}]})"));
    const Value& unknown = uneven.segments.at(1);
    EXPECT_EQ(unknown["opponent"], Value("Uncharted opponents"));
    // Three games are left, but the wins leave 8 - 3 = 5 and the losses 1 - 4 = -3, held at 0.
    // Since 5 + 0 is not 3, no win rate is given.
    EXPECT_EQ(unknown["known_record"], Value(false));
    EXPECT_TRUE(unknown["winrate"].is_null());
    EXPECT_EQ(unknown["wins"], Value(5));
    EXPECT_EQ(unknown["losses"], Value(0));
    EXPECT_EQ(uneven.selected["deck"], Value("Selected deck"));
    EXPECT_EQ(opponent_wheel_model(uneven.segments, uneven.selected).hovered_centers.at(1).caption,
              "3 ENCOUNTERS · NO RESULT");
}

TEST(PlayerRecordModel, MinimumShareAndLegend) {
    const PlayerWheelModel model = player_opponents_model(
        record_json(R"({"games": 40, "matchups": [{"name": "Zoo", "wins": 12, "losses": 0},
                                          {"name": "Mage", "wins": 20, "losses": 7},
                                          {"name": "Rare", "wins": 1, "losses": 0}]})"),
        0.03);
    // The limit is 3% of 40 games, or 1.2, so Rare with one game is hidden. Segments run from most
    // games to fewest, 27 before 12.
    EXPECT_EQ(names(model.segments), (std::vector<std::string>{"Mage", "Zoo"}));
    // The selection keeps the hidden matchup; only the segments and the legend lose it.
    EXPECT_EQ(model.selected["matchups"].size(), 3U);
    EXPECT_EQ(model.record["weight"], Value(40));
    ASSERT_EQ(model.legend.size(), 2U);
    // 12 of 40 games is 30%. "Zoo" names no class, so its key stays empty, while "Mage" gives one.
    EXPECT_EQ(model.legend[1], (PlayerLegendRow{"", "Zoo", "12 · 30%"}));
    EXPECT_EQ(model.legend[0].class_key, "MAGE");
    EXPECT_EQ(model.description, "40 recorded encounters across 2 opponent archetypes");
    EXPECT_TRUE(model.note.ends_with(" Opponents below 3% are hidden; all games remain in the totals.")) << model.note;

    const PlayerWheelModel big = player_opponents_model(record_json(R"({"matchups": [{"name": "Zoo", "wins": 1234}]})"));
    // The deck has no games of its own here, so the share is taken from the named games and still
    // reaches 100%.
    EXPECT_EQ(big.legend.at(0).numbers, "1,234 · 100%");
    EXPECT_EQ(big.record["weight"], Value(0));
}

TEST(PlayerRecordModel, RankingValues) {
    // Own games win over published ones as long as there are any.
    EXPECT_EQ(fealt::ranking_values(record_json(R"({"games": 5, "winrate": 0.4, "published_games": 9})")),
              (std::pair<std::int64_t, std::optional<double>>{5, 0.4}));
    // With zero own games both numbers switch together, so a published count is never paired with
    // the deck's own rate of 0.4.
    EXPECT_EQ(fealt::ranking_values(record_json(R"({"games": 0, "winrate": 0.4, "published_games": 9,
                                             "published_winrate": 0.7})")),
              (std::pair<std::int64_t, std::optional<double>>{9, 0.7}));
    EXPECT_EQ(fealt::ranking_values(record_json(R"({"games": "x"})")),
              (std::pair<std::int64_t, std::optional<double>>{0, std::nullopt}));
    // Published games also fill the record. With no matchups named, all six fall into the
    // remainder segment.
    const PlayerWheelModel published =
        player_opponents_model(record_json(R"({"published_games": 6, "published_winrate": 0.5})"));
    EXPECT_EQ(published.record["weight"], Value(6));
    EXPECT_EQ(published.record["winrate"], Value(0.5));
    EXPECT_EQ(published.segments.at(0)["opponent"], Value("Uncharted opponents"));
}

}  // namespace
}  // namespace lorvane::advisor
