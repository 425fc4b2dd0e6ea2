// The layout pass of one overlay frame on small snapshots: panel sizes and
// places, rows shrinking to fit, texts, hit zones and the input mask.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "features/overlay/panel_layout.h"
#include "support/fixtures.h"
#include "features/overlay/tracked_card_sample.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;
using capture::TrackedCard;

// A fixed clock in seconds handed to the layout pass, so times come out as exact texts. Tests set
// starts relative to it: a turn begun at PF_NOW - 65 must read 01:05.
constexpr double PF_NOW = 1'700'000'000.0;
// Pinned like the clock, so the presentation builder's result does not depend on the day the tests
// run.
constexpr std::string_view PF_TODAY = "2026-04-23";

// The raw text leaves the JSON object open, the loop appends entries with a leading comma, and the
// last brace closes it. C0 to C39 get the names Card 100 to Card 139 and cost i % 10, so C4 is
// "Card 104" at cost 4 and C14 shares that cost. LEG_1 and NEU_1 carry cardClass while the
// numbered cards carry a classes list, so class lookup meets both shapes.
Value pf_metadata() {
  std::string json = R"({"SEC_1": {"name": "Counterspell", "type": "SPELL", "set": "CORE", "collectible": true,
                                   "mechanics": ["SECRET"], "cardClass": "MAGE", "cost": 3},
                         "LEG_1": {"name": "Zed", "type": "MINION", "cost": 7, "rarity": "LEGENDARY",
                                   "cardClass": "MAGE"},
                         "NEU_1": {"name": "Wisp", "type": "MINION", "cost": 0, "cardClass": "NEUTRAL"})";
  for (int i = 0; i < 40; ++i) {
    json += ",\"C" + std::to_string(i) + "\": {\"name\": \"Card " + std::to_string(100 + i) +
            "\", \"type\": \"MINION\", \"cost\": " + std::to_string(i % 10) + ", \"classes\": [\"WARLOCK\"]}";
  }
  json += "}";
  return parse_json(json);
}

// Fractions of the canvas land on whole units up to the last bit.
void pf_expect_box(const Box& actual, const Box& expected) {
  // EXPECT_DOUBLE_EQ allows four units in the last place: enough for rounding in fraction times
  // canvas size, not for a real shift.
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

// Holds one display that keeps state between layouts within a test: the last mask, the current
// game and the manual exclusions. Tests change the display or its snapshot and lay out again, so
// the order of layout calls matters.
class PanelFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unnamed stream closes at the end of this statement, so the policy file is complete
    // before the builder receives its path.
    std::ofstream(policy_) << R"({"standard_sets": ["core"], "set_release_dates": {"core": "2025-03-25"}})";
    display_ = std::make_unique<OverlayDisplay>(capture::TrackerPresentationBuilder(std::string(PF_TODAY), policy_));
    display_->metadata = pf_metadata();
    display_->zoom = 1.0;
  }

  // With zoom 1 the default canvas gives scale 1, so expected boxes can be written in canvas
  // units. The call also updates the display: a second one with nothing changed reports neither a
  // new game nor a changed mask.
  OverlayFrame layout(double width = 1672, double height = 941) {
    return layout_overlay(*display_, width, height, PF_NOW);
  }

  // A Standard game with the local player 1 and `deck` distinct cards in the deck.
  static std::shared_ptr<OverlaySnapshot> game(int deck) {
    auto s = std::make_shared<OverlaySnapshot>();
    s->key = "game-1";
    s->format = "FT_STANDARD";
    s->game_type = "GT_RANKED";
    s->local_player = 1;
    s->turn = 5;
    // Entity ids start at 10 and card ids at C0. A deck above 40 would run past the cards in
    // pf_metadata.
    for (int i = 0; i < deck; ++i) s->cards.push_back(tracked_test_card(10 + i, 1, "C" + std::to_string(i), "DECK"));
    return s;
  }

  // Must stay ahead of policy_, whose initializer uses its path. Members are destroyed in reverse,
  // so the display goes before the directory.
  lorvane::test::TempDir dir_;
  std::filesystem::path policy_ = dir_.path() / "generation_policy.json";
  std::unique_ptr<OverlayDisplay> display_;
};

// Without a snapshot the panels still appear, with waiting texts, and both card panels take the
// minimum height of 300.
TEST_F(PanelFrameTest, EmptySnapshotShowsTheFourPanelsAtTheirCorners) {
  const OverlayFrame frame = layout();
  EXPECT_EQ(frame.scale, 1.0);
  ASSERT_EQ(frame.rects.size(), 4U);
  const std::pair<std::string, Box> expected[] = {{"own", Box{2, 30, 330, 300}},
                                                  {"opponent", Box{1338, 12, 330, 300}},
                                                  {"timer", Box{709, 3, 230, 32}},
                                                  {"session", Box{14, 899, 235, 31}}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frame.rects[i].first, expected[i].first);
    pf_expect_box(frame.rects[i].second, expected[i].second);
  }
  ASSERT_TRUE(frame.own && frame.own->empty_text && frame.opponent && frame.opponent->empty_text);
  EXPECT_EQ(frame.own->empty_text->text, "Waiting for your deck\u2026");
  EXPECT_EQ(frame.opponent->empty_text->text, "Cards appear when revealed");
  EXPECT_EQ(frame.own->title.text, "YOUR DECK");
  EXPECT_EQ(frame.opponent->title.text, "OPPONENT");
  EXPECT_EQ(frame.opponent->subtitle.text, "Identifying deck");
  // With no games there is nothing to divide by, so a dash stands in for the percentage.
  EXPECT_EQ(frame.session->record.text, "0\u20130  \u00b7  \u2014");
  EXPECT_EQ(frame.timer->line.text, "WAITING  \u00b7  00:00");
  EXPECT_FALSE(frame.mask_rects.empty());
  // The stored mask starts empty, so the first layout that yields rectangles counts as a change.
  EXPECT_TRUE(frame.mask_changed);
  EXPECT_FALSE(frame.caption);
}

// The snapshot holds cards, so the empty result comes from the switches and not from missing data.
// Hit zones and mask must go too, or hidden panels would still take input.
TEST_F(PanelFrameTest, EverySectionOffShowsNothing) {
  for (const auto kind : SECTION_KINDS) display_->sections.set(kind, false);
  display_->snapshot = game(5);
  const OverlayFrame frame = layout();
  EXPECT_TRUE(frame.rects.empty());
  EXPECT_TRUE(frame.hit_rows.empty() && frame.hit_headers.empty() && frame.hit_info.empty() &&
              frame.action_hits.empty() && frame.hit_insights.empty());
  EXPECT_TRUE(frame.mask_rects.empty());
  EXPECT_TRUE(display_->mask_key.empty());
}

// The scale is the smaller of width / 1672 and height / 941, times the zoom: 200 / 1672 * 8.36 =
// 1. A panel 330 wide cannot fit into 200 units, so it stays at the left margin of 2 and runs over
// on the right; a low canvas keeps the top margin of 3 in the same way.
TEST_F(PanelFrameTest, SmallCanvasesKeepPanelsInside) {
  // Zoom chosen so that one canvas unit is one pixel.
  display_->zoom = 1672.0 / 200.0;
  EXPECT_EQ(layout(200, 941).rect("own")->x, 2);
  display_->zoom = 941.0 / 200.0;
  EXPECT_EQ(layout(1672, 200).rect("own")->y, 3);
  // The height cap of 0.92 of the canvas wins over the minimum of 300: 0.92 * 300 = 276.
  display_->zoom = 941.0 / 300.0;
  EXPECT_NEAR(layout(1672, 300).rect("own")->height, 276, 1e-9);
}

TEST_F(PanelFrameTest, LongListsShrinkRowsAndShortOnesKeepThem) {
  // Thirty full rows need 30 * 40 = 1200 units before any heading, more than the cap of 0.92 * 941
  // = 865.72, so the panel stops at the cap and the rows give way.
  display_->snapshot = game(30);
  OverlayFrame frame = layout();
  ASSERT_TRUE(frame.own);
  const CardPanelLayout& own = *frame.own;
  EXPECT_DOUBLE_EQ(own.rect.height, 0.92 * 941);
  const Box& area = own.content;
  // 112 units are kept above the content and 25 below, which leaves 865.72 - 137 = 728.72 for
  // headings and rows.
  pf_expect_box(area, Box{13, 30 + 112, 308, 0.92 * 941 - 112 - 25});
  ASSERT_FALSE(own.groups.empty());
  ASSERT_EQ(own.groups[0].key, "deck");
  const auto& rows = own.groups[0].rows;
  ASSERT_EQ(rows.size(), 30U);
  // Headings keep their full 39 units and the rows share what is left. With two groups that is
  // (728.72 - 78) / 30, about 21.69 for a row.
  const double step = (area.height - static_cast<double>(own.groups.size()) * SECTION_HEIGHT) / 30.0;
  EXPECT_LT(step, ROW_HEIGHT);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(rows[i].box.y, area.y + SECTION_HEIGHT + static_cast<double>(i) * step);
    // The gap below a row is 8% of the step but at most 2: a step of 21.69 gives about 1.74, and
    // from a step of 25 upwards the gap stays at 2.
    EXPECT_DOUBLE_EQ(rows[i].box.height, step - std::min(2.0, 0.08 * step));
  }
  // Headers stay whole: each next one starts 39 below the previous group's rows.
  for (std::size_t g = 0; g + 1 < own.groups.size(); ++g) {
    // A collapsed group adds no row height, so the next heading follows directly.
    const double rows_height = own.groups[g].collapsed ? 0 : static_cast<double>(own.groups[g].rows.size()) * step;
    EXPECT_DOUBLE_EQ(own.groups[g + 1].header.y, own.groups[g].header.y + SECTION_HEIGHT + rows_height);
    EXPECT_EQ(own.groups[g].header.height, SECTION_HEIGHT - 3);
  }
  EXPECT_EQ(frame.hit_rows.size(), 30U);

  // A short list: the least height, full rows.
  display_->snapshot = game(1);
  // The references taken above point into the frame replaced here, so the checks below read from
  // frame.own again.
  frame = layout();
  // With two groups the panel needs 112 + 78 + 40 + 25 = 255, so the minimum of 300 applies and
  // the row keeps its full step.
  EXPECT_EQ(frame.own->rect.height, 300);
  const auto& short_groups = frame.own->groups;
  ASSERT_EQ(short_groups[0].rows.size(), 1U);
  ASSERT_GE(short_groups.size(), 2U);
  // The step is the full 40 although the row's box is 2 shorter; the difference is the gap.
  EXPECT_DOUBLE_EQ(short_groups[1].header.y - short_groups[0].rows[0].box.y, ROW_HEIGHT);
  EXPECT_EQ(short_groups[0].rows[0].box.height, ROW_HEIGHT - 2);
  EXPECT_EQ(short_groups[0].label, "In deck \u00b7 1");
  EXPECT_EQ(frame.own->subtitle.text, "1 in deck  \u00b7  0 in hand");
}

TEST_F(PanelFrameTest, ACollapsedGroupAddsOnlyItsHeading) {
  // Twelve deck rows and six hand rows: folding the deck group has to take its 12 * 40 = 480 units
  // out of the height.
  auto s = game(12);
  for (int i = 0; i < 6; ++i) s->cards.push_back(tracked_test_card(100 + i, 1, "C" + std::to_string(20 + i), "HAND"));
  display_->snapshot = s;
  display_->collapsed.insert("deck");
  const OverlayFrame frame = layout();
  const CardPanelLayout& own = *frame.own;
  double expected = CONTENT_TOP_OWN + BOTTOM_RESERVE_OWN;
  for (const auto& group : own.groups) {
    expected += SECTION_HEIGHT + (group.collapsed ? 0 : static_cast<double>(group.rows.size()) * ROW_HEIGHT);
  }
  // Writes the constants out as numbers, so a changed constant fails here even though the sum
  // above follows it. Two groups would give 112 + 78 + 240 + 25 = 455. The panel height equals the
  // sum because it lies between the minimum of 300 and the cap of 865.72.
  EXPECT_EQ(expected, 112 + static_cast<double>(own.groups.size()) * 39 + 6 * 40 + 25);
  EXPECT_EQ(own.rect.height, expected);
  ASSERT_TRUE(own.groups[0].collapsed);
  EXPECT_TRUE(own.groups[0].rows.empty());
  EXPECT_TRUE(own.groups[0].chevron && own.groups[0].chevron_down);
  EXPECT_FALSE(own.groups[0].plate);
  ASSERT_FALSE(frame.hit_headers.empty());
  // The folded heading stays a hit zone and carries the same key that display_->collapsed holds.
  EXPECT_EQ(frame.hit_headers[0].key, "deck");
  EXPECT_EQ(frame.hit_headers[0].box, own.groups[0].header);
}

// Five opponent counters the game reports, all shown.
void pf_opponent_counters(OverlaySnapshot& s, OverlayDisplay& display) {
  // An entry is player, tag and value. Player 2 is the opponent because game() makes player 1 the
  // local one.
  s.counter_tags = {{2, "CORPSES", 3}, {2, "CORPSES_SPENT_THIS_GAME", 1}, {2, "IMBUES_THIS_GAME", 2},
                    {2, "NUM_CARDS_DRAWN_THIS_TURN", 1}, {2, "NUM_CARDS_PLAYED_THIS_TURN", 2}};
  s.cards.push_back(tracked_test_card(300, 2, "", "HAND"));
  for (const char* key : {"corpses", "corpses_spent", "imbue", "draws_turn", "plays_turn"}) {
    // Preferences are keyed by side and counter, as in "opponent:corpses", so both parts must
    // match.
    display.counter_preferences[std::string("opponent:") + key] = "always";
  }
}

TEST_F(PanelFrameTest, OpponentStripChipsAndSecretButton) {
  auto s = game(3);
  pf_opponent_counters(*s, *display_);
  display_->snapshot = s;
  OverlayFrame frame = layout();
  std::size_t opponent_insights = 0;
  // The list is shared by both players, so player 2's entries are counted apart.
  for (const auto& insight : frame.presentation->insights) opponent_insights += insight.player == 2 ? 1 : 0;
  ASSERT_EQ(opponent_insights, 5U);
  const CardPanelLayout* opp = &*frame.opponent;
  ASSERT_EQ(opp->chips.size(), 3U);
  // Five insights meet three chips, so the last chip stands for the remaining two with " +2".
  EXPECT_TRUE(opp->chips[2].text.ends_with(" +2")) << opp->chips[2].text;
  EXPECT_EQ(opp->extras, INSIGHT_STRIP_HEIGHT);
  EXPECT_EQ(frame.hit_insights.size(), 3U);
  // The chips share 330 - 24 = 306 units and give up 4 each as a gap: 306 / 3 - 4 = 98 wide. The
  // strip begins 36 units above the 24 kept at the panel's bottom.
  pf_expect_box(opp->chips[0].box, Box{1338 + 12, opp->rect.bottom() - 24 - 36, 306.0 / 3 - 4, 32});

  // A face-down secret: the strip is the secret button, the chips go.
  auto with_secret = std::make_shared<OverlaySnapshot>(*s);
  // The id is empty, as for a hidden card; the secret flag, the class and the zone are what the
  // layout gets to see.
  TrackedCard secret = tracked_test_card(301, 2, "", "SECRET");
  secret.secret = true;
  secret.card_class = "MAGE";
  with_secret->cards.push_back(secret);
  display_->snapshot = with_secret;
  display_->sections.hand = true;
  frame = layout();
  // The pointer has to be taken again, because the frame it pointed into was replaced.
  opp = &*frame.opponent;
  ASSERT_TRUE(opp->secret_button);
  EXPECT_EQ(opp->secret_button->text, "1 ACTIVE SECRETS \u00b7 Inspect");
  EXPECT_TRUE(opp->chips.empty());
  EXPECT_TRUE(std::any_of(frame.action_hits.begin(), frame.action_hits.end(),
                          [](const ActionHit& hit) { return hit.kind == "secrets"; }));
  EXPECT_EQ(opp->footer.text, "1 active secret");

  // The secret stays in the snapshot, yet with its section off the strip returns to the chips and
  // the footer to the hand legend.
  display_->sections.secrets = false;
  frame = layout();
  opp = &*frame.opponent;
  EXPECT_FALSE(opp->secret_button);
  EXPECT_EQ(opp->chips.size(), 3U);
  EXPECT_EQ(opp->footer.text, HAND_LEGEND);
}

TEST_F(PanelFrameTest, HandRailShowsTenSlotsWithMarkers) {
  auto s = game(0);
  // Entities 200 to 211 get positions 12 down to 1, so the list runs opposite to the hand and the
  // layout has to sort it. Positions 11 and 12 get no slot.
  for (int i = 0; i < 12; ++i) {
    TrackedCard c = tracked_test_card(200 + i, 2, "", "HAND");
    c.position = 12 - i;  // ordered by position
    // Entered on turn 2 with the game on turn 5, so the slots show an age of 3.
    c.entered_turn = 2;
    s->cards.push_back(c);
  }
  // Positions 1, 2, 3 are the last three entities.
  s->cards[11].returned = true;
  s->cards[10].original = false;
  s->cards[9].mulliganed = true;
  // Position 4 has an id and is public, so its slot is known and it gets a card row instead of the
  // hidden-card text.
  s->cards[8].card_id = "LEG_1";
  s->cards[8].public_ = true;
  display_->snapshot = s;
  display_->sections.hand = true;
  const OverlayFrame frame = layout();
  const CardPanelLayout& opp = *frame.opponent;
  ASSERT_EQ(opp.slots.size(), 10U);
  // The marker goes before the age: an arrow for returned, G for not original, M for mulliganed. A
  // card without a marker shows the age alone.
  EXPECT_EQ(opp.slots[0].text, "\u21a93");
  EXPECT_EQ(opp.slots[1].text, "G3");
  EXPECT_EQ(opp.slots[2].text, "M3");
  EXPECT_EQ(opp.slots[3].text, "3");
  EXPECT_TRUE(opp.slots[3].known);
  EXPECT_NEAR(opp.slots[1].box.x - opp.slots[0].box.x, HAND_SLOT_STEP, 1e-9);
  EXPECT_EQ(opp.rail_top, opp.rect.bottom() - HAND_RAIL_HEIGHT);
  int unknown = 0;
  for (const HitInfo& info : frame.hit_info) {
    if (info.title.starts_with("Hand position ")) {
      ++unknown;
      EXPECT_TRUE(info.detail.ends_with("\nThe hidden card identity is unknown.")) << info.detail;
    }
  }
  // Ten slots less the known one.
  EXPECT_EQ(unknown, 9);
  EXPECT_TRUE(std::any_of(frame.hit_rows.begin(), frame.hit_rows.end(), [](const HitRow& row) {
    return row.card_id == "LEG_1" && row.status == "Known opponent hand \u00b7 In hand for 3 turns.\nDrawn card.";
  }));
}

TEST_F(PanelFrameTest, SeenCardsWithStateMarks) {
  auto s = game(0);
  TrackedCard a = tracked_test_card(400, 2, "C1", "PLAY");
  // The same card as entity 400 in another state. The two copies must stay separate rows, since a
  // merged row could show only one status.
  TrackedCard b = tracked_test_card(401, 2, "C1", "GRAVEYARD");
  b.died = true;
  TrackedCard c = tracked_test_card(402, 2, "C2", "GRAVEYARD");
  c.burned = true;
  s->cards = {a, b, c};
  // The last row belongs to player 1 and must not reach the opponent's list.
  s->observed = {{400, 2, "C1"}, {401, 2, "C1"}, {402, 2, "C2"}, {500, 1, "C3"}};
  capture::TrackedEffect effect;
  effect.player = 2;
  // Entity 402 is burned and also named as replaced. With the effect and the observed rows in
  // place it reads as a plain reveal; once both are cleared below, it reads Burned.
  effect.replaced_entities = {402};
  s->effects = {effect};
  const auto groups = opponent_groups(*s, display_->metadata, {});
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0].key, "opp_seen");
  EXPECT_EQ(groups[0].rows, (std::vector<capture::SectionRow>{{"C1", 1, "Revealed opponent card"},
                                                               {"C1", 1, "Dead minion"},
                                                               {"C2", 1, "Revealed opponent card"}}));

  // Without observed rows, the public opponent cards count; the estimate
  // follows in cost order, unknown costs last.
  s->observed.clear();
  s->effects.clear();
  OpponentRead read;
  // C9 costs 9, C3 costs 3 and NOPE has no metadata, so the expected order is C3, C9, NOPE, with
  // the counts kept.
  read.inferred = {{"NOPE", 1}, {"C9", 2}, {"C3", 1}};
  const auto counted = opponent_groups(*s, display_->metadata, read);
  EXPECT_EQ(counted.front().rows, (std::vector<capture::SectionRow>{{"C1", 1, "Revealed opponent card"},
                                                                    {"C1", 1, "Dead minion"},
                                                                    {"C2", 1, "Burned"}}));
  EXPECT_EQ(counted.back().key, "opp_estimated");
  EXPECT_EQ(counted.back().title, "Estimated deck");
  EXPECT_EQ(counted.back().rows,
            (std::vector<capture::SectionRow>{{"C3", 1, std::string(ESTIMATED_STATUS)},
                                              {"C9", 2, std::string(ESTIMATED_STATUS)},
                                              {"NOPE", 1, std::string(ESTIMATED_STATUS)}}));
}

TEST_F(PanelFrameTest, SessionTimerAndFatigueTexts) {
  struct SessionCase {
    std::map<std::string, int, std::less<>> counts;
    const char* expected;
  };
  // One win in eight is 12.5%, shown as 12%, so the half is not rounded up.
  for (const SessionCase& c : {SessionCase{{{"WON", 1}, {"LOST", 1}}, "1\u20131  \u00b7  50%"},
                               SessionCase{{{"WON", 1}, {"LOST", 7}}, "1\u20137  \u00b7  12%"},
                               SessionCase{{}, "0\u20130  \u00b7  \u2014"}}) {
    display_->session = c.counts;
    EXPECT_EQ(layout().session->record.text, c.expected);
  }

  auto s = game(2);
  s->active_player = 1;
  // A start of 0 counts as unknown, and one 40 seconds ahead would give a negative time. Both must
  // show 00:00.
  for (const double start : {0.0, PF_NOW + 40}) {
    s->turn_started = start;
    // The display gets a copy, so later changes to s do not reach a snapshot already laid out.
    display_->snapshot = std::make_shared<OverlaySnapshot>(*s);
    const OverlayFrame frame = layout();
    EXPECT_EQ(frame.timer->line.text, "YOUR TURN  \u00b7  00:00");
    EXPECT_TRUE(frame.timer->local_turn);
  }
  s->turn_started = PF_NOW - 65;
  s->started = PF_NOW - 724;
  // The running turn is added to the active player's total: 125.6 + 65 = 190.6 seconds, shown as
  // 3:10 without the fraction. The opponent's 65.2 stays as it is, 1:05.
  s->turn_totals = {{1, 125.6}, {2, 65.2}};
  // The next draw deals one more than the local player's count, 2 + 1 = 3. The opponent's 5 plays
  // no part.
  s->fatigue = {{1, 2}, {2, 5}};
  display_->snapshot = s;
  const OverlayFrame frame = layout();
  EXPECT_EQ(frame.timer->line.text, "YOUR TURN  \u00b7  01:05");
  const auto clock = std::find_if(frame.hit_info.begin(), frame.hit_info.end(),
                                  [](const HitInfo& info) { return info.title == "Turn clock"; });
  ASSERT_NE(clock, frame.hit_info.end());
  EXPECT_EQ(clock->detail,
            "Turn 5 \u00b7 Match 12:04\nYour turns 3:10 \u00b7 Opponent turns 1:05\n"
            "Elapsed turn time; this does not predict the rope.");
  const auto fatigue = std::find_if(frame.hit_info.begin(), frame.hit_info.end(),
                                    [](const HitInfo& info) { return info.title == "Fatigue"; });
  ASSERT_NE(fatigue, frame.hit_info.end());
  pf_expect_box(fatigue->box, Box{16, 149, 302, 20});
  EXPECT_EQ(fatigue->detail, "Next fatigue draw deals 3 damage.");
}

TEST_F(PanelFrameTest, InputMaskAtHalfScale) {
  display_->zoom = 0.5;
  display_->sections.opponent = false;
  display_->sections.session = false;
  // Corners that land on exact canvas values of the 3344 x 1882 canvas.
  display_->positions[0] = PanelPosition{"own", {0.0021, 0.03125}};  // (7.0224, 58.8125)
  // Positions are indexed in the order own, opponent, timer, session, so the timer is entry 2.
  display_->positions[2] = PanelPosition{"timer", {0.5, 0.25}};      // (1672, 470.5)
  OverlayFrame frame = layout();
  EXPECT_EQ(frame.scale, 0.5);
  // Own: whole units (5, 30)-(340, 361), halves to even.
  // Timer: (1670, 468)-(1904, 505).
  EXPECT_EQ(frame.mask_rects, (std::vector<PixelRect>{{2, 15, 168, 166}, {835, 234, 117, 18}}));
  EXPECT_TRUE(frame.mask_changed);
  EXPECT_EQ(display_->mask_key, frame.mask_rects);
  // The first layout stored its rectangles in mask_key; the second finds the same ones and reports
  // no change.
  const OverlayFrame again = layout();
  EXPECT_EQ(again.mask_rects, frame.mask_rects);
  EXPECT_FALSE(again.mask_changed);
}

TEST_F(PanelFrameTest, PreviewCarriesTheCaptionAndNoMask) {
  display_->preview = true;
  const OverlayFrame frame = layout();
  ASSERT_TRUE(frame.caption);
  EXPECT_EQ(frame.caption->text, "SAMPLE MATCH \u00b7 Drag headers to arrange");
  // The caption is centred: 0.31 + 0.38 / 2 = 0.5 of the width.
  EXPECT_EQ(frame.caption->box, (Box{0.31 * 1672, 941 - 32, 0.38 * 1672, 20}));
  EXPECT_TRUE(frame.mask_rects.empty());
  // An empty mask equals the stored one, which is still empty, so there is no change to report.
  EXPECT_FALSE(frame.mask_changed);
}

TEST_F(PanelFrameTest, ANewGameEmptiesTheManualExclusions) {
  display_->snapshot = game(1);
  EXPECT_TRUE(layout().new_game);
  display_->secret_manual[7] = {"Counterspell"};
  // The same key again means the same game, so the exclusion must survive another layout.
  EXPECT_FALSE(layout().new_game);
  EXPECT_EQ(display_->secret_manual.size(), 1U);
  // The cards are the same as before; the key alone marks a new game.
  auto next = game(1);
  next->key = "game-2";
  display_->snapshot = next;
  EXPECT_TRUE(layout().new_game);
  EXPECT_TRUE(display_->secret_manual.empty());
  EXPECT_EQ(display_->interaction_game, "game-2");
}

TEST_F(PanelFrameTest, CardRowsDecideNamesCostsAndColumns) {
  auto s = game(0);
  // Four deck cards make three rows, because the two C4 copies merge.
  s->cards = {tracked_test_card(10, 1, "LEG_1", "DECK"), tracked_test_card(11, 1, "", "DECK"), tracked_test_card(12, 1, "C4", "DECK"),
              tracked_test_card(13, 1, "C4", "DECK")};
  display_->snapshot = s;
  const OverlayFrame frame = layout();
  const auto& rows = frame.own->groups[0].rows;
  ASSERT_EQ(rows.size(), 3U);
  // C4 (cost 4) x2, LEG_1 (cost 7) x1, then the unknown card.
  EXPECT_EQ(rows[0].name, "Card 104");
  EXPECT_EQ(rows[0].cost, "4");
  // The chance is copies over all deck cards, with the unknown one counted: 2 / 4 = 50%, and 1 / 4
  // = 25% for LEG_1.
  EXPECT_EQ(rows[0].chance, "50%");
  EXPECT_FALSE(rows[0].legendary);
  EXPECT_TRUE(rows[1].legendary);
  EXPECT_EQ(rows[1].chance, "25%");
  EXPECT_EQ(rows[2].name, "Unknown card");
  EXPECT_EQ(rows[2].cost, "?");
  EXPECT_FALSE(rows[2].chance_box);
  // A row without a chance gives that column's 46 units to the name; the 33 on the right are kept
  // either way.
  EXPECT_EQ(rows[2].name_box.right(), rows[2].box.right() - 33);
  EXPECT_EQ(rows[0].name_box.right(), rows[0].box.right() - 33 - 46);
  EXPECT_EQ(rows[0].name_box.x, rows[0].box.x + 46);
  // The badge is 24 wide and ends one unit inside the row: right - 25 + 24 = right - 1.
  EXPECT_EQ(rows[0].badge, (Box{rows[0].box.right() - 25, rows[0].box.y + 1, 24, rows[0].box.height - 2}));
}

TEST(PanelFrameTexts, OwnClassAndDeckIdentification) {
  const Value metadata = pf_metadata();
  OverlaySnapshot s;
  s.local_player = 1;
  EXPECT_EQ(own_class(s, metadata), "");
  // NEU_1 comes first, so a neutral card that counted would win the tie below.
  s.cards = {tracked_test_card(1, 1, "NEU_1", "DECK"), tracked_test_card(2, 1, "LEG_1", "DECK"), tracked_test_card(3, 1, "C1", "DECK"),
             tracked_test_card(4, 2, "C2", "DECK"), tracked_test_card(5, 2, "C3", "DECK")};
  // One MAGE, one WARLOCK: the first counted wins the tie; the opponent's cards do not count.
  EXPECT_EQ(own_class(s, metadata), "MAGE");
  // A hand card counts as well as a deck card and breaks the tie, two to one.
  s.cards.push_back(tracked_test_card(6, 1, "C5", "HAND"));
  EXPECT_EQ(own_class(s, metadata), "WARLOCK");

  // Two class names are split into words, others pass through, and an empty class falls back to
  // the panel's default title.
  EXPECT_EQ(opponent_class_title("DEATHKNIGHT"), "DEATH KNIGHT");
  EXPECT_EQ(opponent_class_title("DEMONHUNTER"), "DEMON HUNTER");
  EXPECT_EQ(opponent_class_title("PRIEST"), "PRIEST");
  EXPECT_EQ(opponent_class_title(""), "OPPONENT");

  OpponentRead read;
  // A read with nothing filled in gives the waiting line, followed by the deck and hand counts in
  // argument order.
  EXPECT_EQ(deck_identification_detail(read, 18, 6), "Waiting for revealed cards\n18 cards in deck \u00b7 6 in hand");
  read.name = "Azalina Priest";
  read.message = "Sample match";
  read.seen = 5;
  read.matched = 4;
  // Zero counts are still printed, and the matched and seen numbers appear once the read is filled
  // in.
  EXPECT_EQ(deck_identification_detail(read, 0, 0),
            "Azalina Priest\nSample match\n4 compatible original cards out of 5 observed.\n"
            "Estimated cards are a published reference, not a view of the opponent\u2019s hand.\n"
            "0 cards in deck \u00b7 0 in hand");
}

}  // namespace
}  // namespace lorvane::overlay
