// Match insights of hand-built snapshots: which insights a Standard game
// gets, their values, details and cards, and what the preferences show.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/case_fold.h"
#include "base/json.h"
#include "capture/live/tracker_insights.h"

namespace lorvane::capture {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of TrackerInsight and outside the unnamed one.
void PrintTo(const TrackerInsight& i, std::ostream* os) {
    *os << "{" << i.key << ", " << i.player << ", " << i.title << ", " << i.value << ", " << i.detail << ", [";
    for (const auto& c : i.cards) *os << c << " ";
    *os << "], " << (i.relevant ? "relevant" : "not relevant") << "}";
}

namespace {

// Fills in just the fields that these tests share; cost, board_order and card_type keep their
// defaults until a test sets them. The last parameter becomes public_, which decides whether an
// opponent's card counts as known.
TrackedCard tracker_insights_card(std::int64_t entity, std::int64_t player, std::string card_id, std::string zone, bool known = true) {
    TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(card_id);
    c.zone = std::move(zone);
    c.public_ = known;
    return c;
}

// The base of the tests: a Standard game with a hero in play on each side. The heroes take
// cards[0] and cards[1], so the first card a test adds is cards[2]. They also show that a hero in
// PLAY does not bring a board insight.
OverlaySnapshot standard(std::int64_t local = 1) {
    OverlaySnapshot s;
    s.format = "FT_STANDARD";
    s.local_player = local;
    s.cards.push_back(tracker_insights_card(2, 1, "HERO_01", "PLAY"));
    s.cards.push_back(tracker_insights_card(3, 2, "HERO_02", "PLAY"));
    s.cards[0].card_type = "HERO";
    s.cards[1].card_type = "HERO";
    return s;
}

// Returns a pointer into the given vector, or null when there is no match. Some checks pass a
// temporary vector; the pointer is then valid only until the end of that full expression, so it
// must not be stored.
const TrackerInsight* find(const std::vector<TrackerInsight>& insights, std::string_view key, std::int64_t player) {
    for (const auto& insight : insights) {
        if (insight.key == key && insight.player == player) return &insight;
    }
    return nullptr;
}

// Joins player and key, such as "1:corpses", and keeps the order, so a comparison checks which
// insights exist and how they are sorted.
std::vector<std::string> keys(const std::vector<TrackerInsight>& insights) {
    std::vector<std::string> out;
    for (const auto& insight : insights) out.push_back(std::to_string(insight.player) + ":" + insight.key);
    return out;
}

// Parsed once and shared by the tests. Some gaps matter: MIN_C has no name, SPELL_C has no spell
// school, and there is no entry for BE_013t3, so the tests can see what is shown in their place.
const Value& tracker_insights_metadata() {
    static const Value value = parse_json(R"({
        "HERO_01": {"type": "HERO"}, "HERO_02": {"type": "HERO"},
        "SPELL_A": {"type": "SPELL", "name": "Frost Lance", "cost": 2, "spellSchool": "FROST", "text": "Deal 2 damage."},
        "SPELL_B": {"type": "SPELL", "name": "Fire Lance", "cost": 3, "spellSchool": "FIRE"},
        "SPELL_C": {"type": "SPELL", "name": "Plain", "cost": 1},
        "MIN_A": {"type": "MINION", "name": "Alpha", "cost": 1, "text": "<b>Deathrattle:</b> Summon a 1/1."},
        "MIN_B": {"type": "MINION", "name": "Beta", "cost": 2},
        "MIN_C": {"type": "MINION", "cost": 3},
        "CORPSE_CARD": {"type": "MINION", "cost": 4, "text": "Spend 2 CORPSES to gain +2/+2."},
        "BE_013t1": {"type": "SPELL", "name": "Eye Beam"},
        "BE_013t2": {"type": "SPELL", "name": "Tentacle Slam"},
        "TIME_005": {"type": "MINION", "name": "Timethief Rafaam",
                     "relatedCardIds": ["TIME_005t1", "TIME_005t2", "TIME_005t3"]},
        "TIME_005t1": {"type": "MINION", "name": "Rafaam One"},
        "TIME_005t2": {"type": "MINION", "name": "Rafaam Two"},
        "TIME_005t3": {"type": "MINION", "name": "Rafaam Three"}
    })");
    return value;
}

TEST(TrackerInsights, OnlyStandardGamesHaveInsights) {
    OverlaySnapshot s = standard();
    s.counter_tags = {{1, "CORPSES", 3}, {1, "NUM_SPELLS_PLAYED_THIS_GAME", 2}, {2, "CORPSES", 1}};
    s.played_cards = {{1, "SPELL_A"}, {2, "SPELL_B"}};
    s.dead_minions = {{1, "MIN_A"}};
    // All of player 1's insights come before player 2's, and within a player the counters come
    // before spells, schools and deaths. Player 2 has no dead minion and so no deaths entry.
    EXPECT_EQ(keys(build_tracker_insights(s, tracker_insights_metadata())),
              (std::vector<std::string>{"1:corpses", "1:spells", "1:schools", "1:deaths", "2:corpses", "2:spells",
                                        "2:schools"}));
    // An empty format is treated like a format other than Standard.
    for (const char* format : {"FT_WILD", "FT_CLASSIC", ""}) {
        s.format = format;
        EXPECT_TRUE(build_tracker_insights(s, tracker_insights_metadata()).empty()) << format;
    }
}

TEST(TrackerInsights, ReportedCountersAndTheirRelevance) {
    OverlaySnapshot s = standard();
    s.counter_tags = {{1, "CORPSES_SPENT_THIS_GAME", 0}, {1, "IMBUES_THIS_GAME", 2}, {1, "NUM_CARDS_DRAWN_THIS_TURN", 1},
                      {1, "NUM_CARDS_PLAYED_THIS_TURN", 3}, {1, "SPELLS_PLAYED_THIS_TURN", 1}, {2, "CORPSES", 0}};
    auto insights = build_tracker_insights(s, tracker_insights_metadata());
    EXPECT_EQ(keys(insights), (std::vector<std::string>{"1:corpses_spent", "1:imbue", "1:plays_turn", "1:draws_turn",
                                                        "1:spells_turn", "2:corpses"}));
    const TrackerInsight* opponent_corpses = find(insights, "corpses", 2);
    ASSERT_NE(opponent_corpses, nullptr);
    // A counter reported as 0 still gives an insight; it is just not relevant.
    EXPECT_EQ(*opponent_corpses, (TrackerInsight{"corpses", 2, "Corpses", "0",
                                                 "Current value reported by Hearthstone. Available corpses.", {}, false}));
    EXPECT_EQ(find(insights, "corpses_spent", 1)->detail,
              "Current value reported by Hearthstone. Corpses spent during this game.");
    EXPECT_FALSE(find(insights, "corpses_spent", 1)->relevant);
    EXPECT_EQ(find(insights, "imbue", 1)->detail, "Current value reported by Hearthstone. Imbues this game.");
    EXPECT_TRUE(find(insights, "imbue", 1)->relevant);  // above 0
    for (const char* key : {"plays_turn", "draws_turn", "spells_turn"}) {
        EXPECT_EQ(find(insights, key, 1)->detail,
                  "Current-turn total reported by Hearthstone; resets according to game tags.");
        // Turn totals are not relevant merely by being above 0: plays_turn stands at 3 here and
        // still is not.
        EXPECT_FALSE(find(insights, key, 1)->relevant) << key;
    }
    EXPECT_EQ(find(insights, "plays_turn", 1)->value, "3");

    // The rules text of the known cards, lower-cased, makes them relevant:
    // the opponent's public "CORPSES" card, the local player's own hidden
    // card whose text holds "Spell".
    s.cards.push_back(tracker_insights_card(20, 2, "CORPSE_CARD", "HAND"));
    s.cards.push_back(tracker_insights_card(21, 1, "SPELL_CARD", "HAND", false));
    const Value with_text = [] {
        // Works on a thawed copy, so the metadata shared with the other tests stays as it was.
        MutableValue m = thaw(tracker_insights_metadata());
        m["SPELL_CARD"] = thaw(parse_json(R"({"type": "MINION", "text": "Your Spells cost (1) less."})"));
        return freeze(m);
    }();
    insights = build_tracker_insights(s, with_text);
    EXPECT_TRUE(find(insights, "corpses", 2)->relevant);
    EXPECT_TRUE(find(insights, "spells_turn", 1)->relevant);
    // Neither added card's text concerns cards played, so this total stays irrelevant while the
    // other two change.
    EXPECT_FALSE(find(insights, "plays_turn", 1)->relevant);

    // A hidden opponent card's text does not count.
    s.cards[2].public_ = false;
    EXPECT_FALSE(find(build_tracker_insights(s, with_text), "corpses", 2)->relevant);
}

TEST(TrackerInsights, PreferencesBySideKeyAndRelevance) {
    OverlaySnapshot s = standard();
    s.counter_tags = {{2, "CORPSES", 0}};
    const auto zero = build_tracker_insights(s, tracker_insights_metadata());
    ASSERT_EQ(zero.size(), 1U);
    EXPECT_FALSE(zero[0].relevant);
    // With no preference an insight follows its relevance, exactly as with "auto" on the next
    // line.
    EXPECT_TRUE(visible_insights(zero, {}, 1).empty());
    EXPECT_TRUE(visible_insights(zero, {{"corpses", "auto"}}, 1).empty());
    EXPECT_EQ(visible_insights(zero, {{"corpses", "always"}}, 1), zero);
    // The last argument is the viewing player. The insight belongs to player 2, so for player 1 it
    // falls under the opponent prefix.
    EXPECT_EQ(visible_insights(zero, {{"opponent:corpses", "always"}}, 1), zero);
    // A preference for the own side does not touch an opponent's insight, which falls back to its
    // relevance and stays hidden.
    EXPECT_TRUE(visible_insights(zero, {{"own:corpses", "always"}}, 1).empty());

    s.counter_tags = {{2, "CORPSES", 2}};
    const auto two = build_tracker_insights(s, tracker_insights_metadata());
    ASSERT_TRUE(two[0].relevant);
    EXPECT_EQ(visible_insights(two, {}, 1), two);
    EXPECT_TRUE(visible_insights(two, {{"opponent:corpses", "never"}}, 1).empty());
    // The same rule the other way round: "never" for the own side leaves the opponent's relevant
    // insight visible.
    EXPECT_EQ(visible_insights(two, {{"own:corpses", "never"}}, 1), two);
    // The side key wins over the bare key.
    EXPECT_EQ(visible_insights(two, {{"corpses", "never"}, {"opponent:corpses", "auto"}}, 1), two);
    EXPECT_TRUE(visible_insights(two, {{"corpses", "never"}}, 1).empty());
    // Seen from player 2, the insight is its own.
    EXPECT_TRUE(visible_insights(two, {{"own:corpses", "never"}}, 2).empty());
}

TEST(TrackerInsights, CthunChecklist) {
    OverlaySnapshot s = standard();
    // Abilities 1 and 3 are above 0, so the checklist reads 2/4; the value 2 of ability 3 still
    // counts as one. With no metadata for BE_013t3, its name falls back to "Ability 3", while its
    // card id is listed all the same.
    s.counter_tags = {{1, "CTHUN_ABILITY1_USED", 1}, {1, "CTHUN_ABILITY2_USED", 0}, {1, "CTHUN_ABILITY3_USED", 2}};
    const auto insights = build_tracker_insights(s, tracker_insights_metadata());
    ASSERT_EQ(insights.size(), 1U);
    EXPECT_EQ(insights[0],
              (TrackerInsight{"cthun", 1, "C\u2019Thun", "2/4",
                              "Unique abilities triggered: Eye Beam, Ability 3. Repeated triggers do not advance the "
                              "checklist.",
                              {"BE_013t1", "BE_013t3"}, true}));
    // A single ability counter is enough to bring up the checklist, even at 0.
    s.counter_tags = {{1, "CTHUN_ABILITY4_USED", 0}};
    EXPECT_EQ(build_tracker_insights(s, tracker_insights_metadata())[0].detail,
              "Unique abilities triggered: none. Repeated triggers do not advance the checklist.");
    EXPECT_EQ(build_tracker_insights(s, tracker_insights_metadata())[0].value, "0/4");
}

TEST(TrackerInsights, SpellsFromHistoryOrCounter) {
    OverlaySnapshot s = standard();
    // Player 1 has two spells here: MIN_A is a minion and SPELL_B belongs to player 2, so the
    // value is 2.
    s.played_cards = {{1, "SPELL_A"}, {1, "MIN_A"}, {1, "SPELL_C"}, {2, "SPELL_B"}};
    auto insights = build_tracker_insights(s, tracker_insights_metadata());
    const TrackerInsight* spells = find(insights, "spells", 1);
    ASSERT_NE(spells, nullptr);
    EXPECT_EQ(spells->value, "2");
    EXPECT_EQ(spells->detail,
              "Spells played from hand in the captured public history; this is not a count of every recast or "
              "automatic effect.");
    EXPECT_EQ(spells->cards, (std::vector<std::string>{"SPELL_A", "SPELL_C"}));

    // The reported total replaces the count from history, 7 instead of 2, but the cards still come
    // from the two observed plays.
    s.counter_tags = {{1, "NUM_SPELLS_PLAYED_THIS_GAME", 7}};
    insights = build_tracker_insights(s, tracker_insights_metadata());
    EXPECT_EQ(find(insights, "spells", 1)->value, "7");
    EXPECT_EQ(find(insights, "spells", 1)->detail,
              "Spell total reported by Hearthstone. Related cards show the captured public hand-play history.");
    EXPECT_EQ(find(insights, "spells", 1)->cards.size(), 2U);

    // Without observed plays the insight rests on the counter alone, and the detail leaves out the
    // sentence about related cards.
    s.played_cards.clear();
    s.counter_tags = {{1, "NUM_SPELLS_PLAYED_THIS_GAME", 5}};
    insights = build_tracker_insights(s, tracker_insights_metadata());
    ASSERT_EQ(insights.size(), 1U);
    EXPECT_EQ(insights[0].value, "5");
    EXPECT_EQ(insights[0].detail, "Spell total reported by Hearthstone.");
    EXPECT_TRUE(insights[0].cards.empty());
}

TEST(TrackerInsights, SchoolsDeathsAndRafaam) {
    OverlaySnapshot s = standard();
    // The repeats are deliberate. SPELL_B is played twice but listed once, and the three Rafaam
    // plays cover two different cards. Both lists keep the order of first play, which puts
    // TIME_005t2 ahead of TIME_005t1.
    s.played_cards = {{1, "SPELL_B"}, {1, "SPELL_A"}, {1, "SPELL_B"}, {1, "TIME_005t2"}, {1, "TIME_005t1"},
                      {1, "TIME_005t2"}};
    s.dead_minions = {{1, "MIN_A"}, {1, "MIN_A"}, {2, "MIN_B"}};
    const auto insights = build_tracker_insights(s, tracker_insights_metadata());
    // The total of 3 is the number of related card ids that TIME_005 has in the metadata.
    EXPECT_EQ(*find(insights, "rafaam", 1),
              (TrackerInsight{"rafaam", 1, "Rafaam", "2/3",
                              "Distinct supporting Rafaams played from hand. Repeated copies do not advance this count; "
                              "the tracker does not assume the opponent holds Timethief Rafaam.",
                              {"TIME_005t2", "TIME_005t1"}, true}));
    EXPECT_EQ(*find(insights, "schools", 1),
              (TrackerInsight{"schools", 1, "Schools", "2",
                              "Fire, Frost. From observed spells played from hand; automatic casts may be absent.",
                              {"SPELL_B", "SPELL_A"}, false}));
    // Deaths keep their repeats, unlike the two lists above: the same minion dying twice gives two
    // cards and the value 2.
    EXPECT_EQ(find(insights, "deaths", 1)->cards, (std::vector<std::string>{"MIN_A", "MIN_A"}));
    EXPECT_EQ(find(insights, "deaths", 1)->value, "2");
    EXPECT_EQ(find(insights, "deaths", 1)->detail,
              "Minion deaths in captured history. Repeated deaths count separately.");
    EXPECT_EQ(find(insights, "deaths", 2)->value, "1");
    // Player 2 has neither played a variant nor shown the card itself, so there is no checklist.
    EXPECT_EQ(find(insights, "rafaam", 2), nullptr);

    // Holding Rafaam shows the checklist before any variant is played.
    OverlaySnapshot held = standard();
    held.cards.push_back(tracker_insights_card(30, 2, "TIME_005", "HAND"));
    EXPECT_EQ(find(build_tracker_insights(held, tracker_insights_metadata()), "rafaam", 2)->value, "0/3");
    held.cards.back().public_ = false;  // an opponent card that is not public is not known
    EXPECT_EQ(find(build_tracker_insights(held, tracker_insights_metadata()), "rafaam", 2), nullptr);
}

TEST(TrackerInsights, BoardEntryOrderAndHandCosts) {
    OverlaySnapshot s = standard();
    // The board orders differ from the order of insertion: 40 has 3, 41 has 1 and 42 has 2. The
    // insight must sort them to 41, 42, 40, which reads Beta, MIN_C, Alpha. MIN_C has no name in
    // the metadata, so its id is shown.
    for (const auto& [entity, id, order] : std::vector<std::tuple<int, std::string, int>>{
             {40, "MIN_A", 3}, {41, "MIN_B", 1}, {42, "MIN_C", 2}}) {
        TrackedCard c = tracker_insights_card(entity, 1, id, "PLAY");
        c.board_order = order;
        s.cards.push_back(c);
    }
    // This card has no metadata entry, so its own card_type is what makes it count as a minion.
    TrackedCard minion_by_tag = tracker_insights_card(43, 2, "UNLISTED", "PLAY");
    minion_by_tag.card_type = "4";
    s.cards.push_back(minion_by_tag);
    const auto insights = build_tracker_insights(s, tracker_insights_metadata());
    EXPECT_EQ(*find(insights, "board_order", 1),
              (TrackerInsight{"board_order", 1, "Board", "3",
                              "Entry order: Beta \u2192 MIN_C \u2192 Alpha. This is entry order, not a complete "
                              "prediction of every Deathrattle interaction.",
                              {"MIN_B", "MIN_C", "MIN_A"}, true}));
    EXPECT_EQ(find(insights, "board_order", 2)->cards, (std::vector<std::string>{"UNLISTED"}));
    // A single minion already gives a board insight, though here not a relevant one.
    EXPECT_FALSE(find(insights, "board_order", 2)->relevant);

    OverlaySnapshot hand = standard();
    // SPELL_B costs 3 in the metadata. Card 50 at cost 1 differs and is listed, card 51 at cost 3
    // does not, and card 52 differs but is in the opponent's hand.
    for (const auto& [entity, player, cost] : std::vector<std::tuple<int, int, int>>{{50, 1, 1}, {51, 1, 3}, {52, 2, 0}}) {
        TrackedCard c = tracker_insights_card(entity, player, "SPELL_B", "HAND");
        c.cost = cost;
        hand.cards.push_back(c);
    }
    const auto costs = build_tracker_insights(hand, tracker_insights_metadata());
    EXPECT_EQ(keys(costs), (std::vector<std::string>{"1:costs"}));  // the opponent's changed card is not listed
    EXPECT_EQ(costs[0], (TrackerInsight{"costs", 1, "Costs", "1",
                                        "Cards in hand whose live cost differs from the catalog cost. Each copy "
                                        "retains its own live cost.",
                                        {"SPELL_B"}, true}));
}

// A death needs no more than the card id, so it is still reported. Whether a play was a spell, or
// a cost has changed, can only be told from metadata, so those insights are left out.
TEST(TrackerInsights, MissingMetadataReadsAsAbsent) {
    OverlaySnapshot s = standard();
    s.played_cards = {{1, "NOT_LISTED"}};
    s.dead_minions = {{1, "NOT_LISTED"}};
    TrackedCard c = tracker_insights_card(60, 1, "NOT_LISTED", "HAND");
    c.cost = 2;
    s.cards.push_back(c);
    // The four values are a null, an empty map, a list in place of a map, and a map whose entry is
    // a number. The loop variable hides the function of the same name, so inside the body the name
    // means the value being tried.
    for (const Value& tracker_insights_metadata : {Value(), Value::map({}), Value::list({}), parse_json(R"({"NOT_LISTED": 5})")}) {
        EXPECT_EQ(keys(build_tracker_insights(s, tracker_insights_metadata)), (std::vector<std::string>{"1:deaths"}));
    }
}

}  // namespace
}  // namespace lorvane::capture
