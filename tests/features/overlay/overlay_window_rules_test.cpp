// The overlay window's decisions over real layout passes: hover resolution
// and the texts it presents, presses and drags, the card popup and related
// pane measures, and the details popup's notebook, insight lines and refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/card_variants.h"
#include "capture/live/deck_tracking.h"
#include "capture/live/secret_candidates.h"
#include "features/overlay/card_popup_layout.h"
#include "features/overlay/details_model.h"
#include "features/overlay/overlay_hover.h"
#include "features/overlay/panel_layout.h"
#include "features/overlay/related_pane_layout.h"
#include "support/fixtures.h"
#include "features/overlay/tracked_card_sample.h"

namespace lorvane::overlay {
namespace {

using capture::OverlaySnapshot;
using capture::TrackedCard;

// The layout gets a fixed time and the card rules a fixed day, so no result depends on the clock
// of the machine that runs the tests.
constexpr double OWR_NOW = 1'700'000'000.0;
constexpr std::string_view OWR_TODAY = "2026-04-23";

// Builds a secret of player 2 as the tracker sees it before it is revealed: the card id is empty
// and only the class is known. The notebook tests expect the three Mage secrets of the metadata as
// its candidates.
TrackedCard owr_secret(std::int64_t entity) {
  TrackedCard c = tracked_test_card(entity, 2, "", "SECRET");
  c.secret = true;
  c.card_class = "MAGE";
  c.original = false;
  return c;
}

// Only the three SEC cards are collectible secrets with a set, so they alone form the secret pool.
// The DK cards carry a dbfId because an assembled card names its halves by that number: 503 is
// DK_3 and 504 is DK_4.
Value owr_metadata() {
  return parse_json(R"({
    "SEC_A": {"name": "Counterspell", "type": "SPELL", "set": "CORE", "collectible": true, "mechanics": ["SECRET"],
              "cardClass": "MAGE", "cost": 3},
    "SEC_B": {"name": "Ice Block", "type": "SPELL", "set": "CORE", "collectible": true, "mechanics": ["SECRET"],
              "cardClass": "MAGE", "cost": 3},
    "SEC_C": {"name": "Mirror Entity", "type": "SPELL", "set": "CORE", "collectible": true, "mechanics": ["SECRET"],
              "cardClass": "MAGE", "cost": 3},
    "DK_1": {"name": "Ghoul", "type": "MINION", "cost": 2, "cardClass": "MAGE", "dbfId": 501},
    "DK_2": {"name": "Bone Wraith", "type": "MINION", "cost": 4, "cardClass": "MAGE", "dbfId": 502},
    "DK_3": {"name": "Frost Bolt", "type": "SPELL", "cost": 2, "cardClass": "MAGE", "dbfId": 503,
             "text": "Deal 3 & Freeze"},
    "DK_4": {"name": "Fire Bolt", "type": "SPELL", "cost": 1, "cardClass": "MAGE", "dbfId": 504,
             "text": "Burn & Deal 4"},
    "BE_013t1": {"name": "Eye Beam", "type": "SPELL", "cost": 0}
  })");
}

// Gives each test its own policy file and display. A test puts a snapshot into display_, calls
// layout for a real frame, and passes that frame to the decision functions. Tests that need no
// frame use only the snapshot, the metadata or the secret pool.
class OverlayWindowRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The policy has to be on disk before its path is used by the presentation builder below and
    // by pool(). The temporary stream is closed at the end of this statement.
    std::ofstream(policy_) << R"({"standard_sets": ["core"], "set_release_dates": {"core": "2025-03-25"}})";
    display_ = std::make_unique<OverlayDisplay>(capture::TrackerPresentationBuilder(std::string(OWR_TODAY), policy_));
    display_->metadata = owr_metadata();
    // The tests press and hover at fixed pixel offsets from the panels, such as 125 below the own
    // panel's top, and those offsets hold for zoom 1 at the layout size used here.
    display_->zoom = 1.0;
  }

  OverlayFrame layout() { return layout_overlay(*display_, 1672, 941, OWR_NOW); }

  // Each call builds a new snapshot, so a test may add cards or tags without affecting another.
  // Player 1 has three cards in the deck, two DK_1 and one DK_2, and a second DK_2 in hand. The
  // chances expected in the tests follow from these counts. Changing them means working out those
  // chances again.
  static std::shared_ptr<OverlaySnapshot> game() {
    auto s = std::make_shared<OverlaySnapshot>();
    s->key = "game-1";
    s->format = "FT_STANDARD";
    s->game_type = "GT_RANKED";
    s->local_player = 1;
    s->turn = 5;
    s->cards.push_back(tracked_test_card(10, 1, "DK_1", "DECK"));
    s->cards.push_back(tracked_test_card(11, 1, "DK_1", "DECK"));
    s->cards.push_back(tracked_test_card(12, 1, "DK_2", "DECK"));
    s->cards.push_back(tracked_test_card(13, 1, "DK_2", "HAND"));
    s->fatigue.push_back({1, 2});
    s->counter_tags.push_back({1, "CTHUN_ABILITY1_USED", 1});
    return s;
  }

  capture::SecretPool pool() { return capture::standard_secret_pool(display_->metadata, OWR_TODAY, policy_); }

  // The order of these members matters: policy_ is initialised from dir_, so dir_ must be declared
  // first. It is also destroyed after policy_ and display_.
  lorvane::test::TempDir dir_;
  std::filesystem::path policy_ = dir_.path() / "generation_policy.json";
  std::unique_ptr<OverlayDisplay> display_;
};

TEST_F(OverlayWindowRulesTest, HoverResolvesRowsChipsInfoZonesAndNothing) {
  display_->snapshot = game();
  const OverlayFrame frame = layout();
  const Box& own = *frame.rect(KIND_OWN);
  // The card id alone could match a row outside the deck. Requiring a total above 0 picks a row
  // that has a number of cards to draw from, which the draw chances need.
  const auto deck_row = std::find_if(frame.hit_rows.begin(), frame.hit_rows.end(),
                                     [](const HitRow& r) { return r.card_id == "DK_1" && r.total > 0; });
  ASSERT_NE(deck_row, frame.hit_rows.end());
  ASSERT_FALSE(frame.hit_insights.empty());
  ASSERT_EQ(frame.hit_insights.front().insight.key, "cthun");

  // A deck row: its detail carries both draw chances of 2 copies in 3 cards.
  HoverDecision row = resolve_hover(frame, deck_row->box.x + 60, deck_row->box.y + 4, {});
  ASSERT_EQ(row.action, HoverAction::present_card);
  EXPECT_EQ(row.detail, "In deck \u00b7 2 copies\nNext draw: " +
                            chance_percent(capture::draw_probability(2, 3, 1)) +
                            "\nNext 2 draws: " + chance_percent(capture::draw_probability(2, 3, 2)));
  // Only one of the three deck cards is not a DK_1, so two draws cannot both miss it and the
  // second chance is exactly 100%.
  EXPECT_TRUE(row.detail.ends_with(": 100.0%"));
  // A newly hovered row restarts the popup's animation and asks for a repaint, and it is returned
  // as hovered for the caller to keep in its next HoverState.
  EXPECT_TRUE(row.own && row.restart_animation && row.repaint && row.hovered == *deck_row);
  // Already shown with the popup visible: nothing changes.
  HoverState shown{.popup_visible = true, .hovered = *deck_row};
  EXPECT_EQ(resolve_hover(frame, deck_row->box.x + 60, deck_row->box.y + 4, shown).action, HoverAction::nothing);
  // The popup hidden meanwhile: present again.
  shown.popup_visible = false;
  EXPECT_EQ(resolve_hover(frame, deck_row->box.x + 60, deck_row->box.y + 4, shown).action, HoverAction::present_card);

  // The C'Thun chip: its cards as a complete pool, the source card BE_013.
  const Box chip = frame.hit_insights.front().box;
  // The state still names the deck row. Moving to the chip gives a decision with no hovered row,
  // so a row and a chip are not both remembered.
  HoverDecision c = resolve_hover(frame, chip.x + 2, chip.y + 2, shown);
  ASSERT_EQ(c.action, HoverAction::present_insight);
  EXPECT_EQ(c.card_id, "BE_013");
  ASSERT_TRUE(c.pool);
  EXPECT_EQ(c.pool->cards, (std::vector<std::pair<std::string, std::int64_t>>{{"BE_013t1", 1}}));
  EXPECT_TRUE(c.pool->complete);
  // The chip's explanation becomes the note of the pool, so one popup shows the text and the cards
  // together.
  EXPECT_EQ(c.pool->note, frame.hit_insights.front().insight.detail);
  EXPECT_FALSE(c.hovered);
  // The decision's info, passed back as state, is what identifies the chip on the next move. With
  // the popup visible, the same chip then asks for nothing.
  HoverState chip_shown{.popup_visible = true, .info = c.info};
  EXPECT_EQ(resolve_hover(frame, chip.x + 2, chip.y + 2, chip_shown).action, HoverAction::nothing);

  // The fatigue zone: an info popup.
  HoverDecision info = resolve_hover(frame, own.x + 20, own.y + 125, {});
  ASSERT_EQ(info.action, HoverAction::present_info);
  EXPECT_EQ(info.title, "Fatigue");
  EXPECT_EQ(info.card_id, "info");
  // The snapshot records 2 for player 1's fatigue, and each further draw from an empty deck deals
  // one more, so the next is 3.
  EXPECT_EQ(info.detail, "Next fatigue draw deals 3 damage.");

  // Between the panels: hide, forgetting a hovered row (and repainting).
  HoverDecision none = resolve_hover(frame, 800, 500, HoverState{.popup_visible = true, .hovered = *deck_row});
  // Hiding has to repaint because the row from the given state must lose its highlight.
  EXPECT_EQ(none.action, HoverAction::hide);
  EXPECT_TRUE(none.clear_related && none.repaint && !none.hovered);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(none.info));
  // During a drag: hide whatever is under the pointer.
  EXPECT_EQ(resolve_hover(frame, deck_row->box.x + 60, deck_row->box.y + 4, HoverState{.dragging = true}).action,
            HoverAction::hide);

  // A chip insight of another key takes its first card.
  capture::TrackerInsight deaths{"deaths", 1, "Deaths", "2", "d", {"DK_2", "DK_1", "DK_2"}, true};
  // The source is the first card in the list, DK_2. The pool merges repeats into counts and keeps
  // the order of first appearance, so DK_2 with 2 copies comes before DK_1 with 1.
  EXPECT_EQ(insight_source_card(deaths), "DK_2");
  EXPECT_EQ(insight_pool(deaths).cards, (std::vector<std::pair<std::string, std::int64_t>>{{"DK_2", 2}, {"DK_1", 1}}));
}

TEST_F(OverlayWindowRulesTest, RowDetailsAndCardPresentations) {
  // A total of 0 means the row has no deck to draw from, so only the copies are shown. With 1 copy
  // in 8 cards the chances are 1/8 = 12.5% for one draw and 2/8 = 25.0% for two.
  EXPECT_EQ(row_detail("Dead minion", 2, 0), "Dead minion \u00b7 2 copies");
  EXPECT_EQ(row_detail("Burned", 1, 0), "Burned \u00b7 1 copy");
  EXPECT_EQ(row_detail("In deck", 1, 8), "In deck \u00b7 1 copy\nNext draw: 12.5%\nNext 2 draws: 25.0%");

  auto snapshot = game();
  TrackedCard assembled = tracked_test_card(20, 1, "DK_3", "HAND");
  // The halves are dbfId numbers that have to exist in the metadata. Here they lead to DK_3 and
  // DK_4.
  assembled.assembled_halves = {503, 504};
  snapshot->cards.push_back(assembled);
  const Value metadata = owr_metadata();
  const CardRelations relations(metadata);

  // A hand card with copies left in the deck: one combined chance line.
  const CardPresentation hand = card_presentation("DK_2", "In hand \u00b7 1 copy", true, *snapshot, metadata, relations);
  // The text speaks of the copy in hand, but the chance uses the copies left in the deck as
  // counted from the snapshot: one DK_2 among three cards, so 1/3 for the next draw and 2/3 within
  // two.
  EXPECT_EQ(hand.detail, "In hand \u00b7 1 copy\nNext draw: " + chance_percent(capture::draw_probability(1, 3, 1)) +
                             " \u00b7 Next 2 draws: " + chance_percent(capture::draw_probability(1, 3, 2)));
  // Atlas details and details that already carry chances get none; nor the opponent's cards.
  EXPECT_EQ(card_presentation("DK_2", "Atlas \u00b7 Random return", true, *snapshot, metadata, relations).detail,
            "Atlas \u00b7 Random return");
  EXPECT_EQ(card_presentation("DK_2", "x\nNext draw: 1.0%", true, *snapshot, metadata, relations).detail,
            "x\nNext draw: 1.0%");
  EXPECT_EQ(card_presentation("DK_2", "Seen", false, *snapshot, metadata, relations).detail, "Seen");

  // An assembled card whose recipe the detail names: its components.
  const auto recipe = capture::assembled_recipe(assembled, metadata);
  // The presentation below is built from the recipe's title, so the test stops here if the two
  // halves give no recipe.
  ASSERT_TRUE(recipe);
  const CardPresentation parts =
      card_presentation("DK_3", "In hand \u00b7 " + recipe->title, true, *snapshot, metadata, relations);
  EXPECT_EQ(parts.pool.title, "Assembled components");
  std::vector<std::pair<std::string, std::int64_t>> expected;
  // Each component is expected once, in the order of the recipe, which is also the order of the
  // related ids.
  for (const auto& id : recipe->components) expected.emplace_back(id, 1);
  EXPECT_EQ(parts.pool.cards, expected);
  EXPECT_EQ(parts.pool.note, recipe->description);
  EXPECT_EQ(parts.related_ids, recipe->components);
  // A recipe the detail does not name leaves the relations' pool.
  EXPECT_NE(card_presentation("DK_3", "Assembled: Other", true, *snapshot, metadata, relations).pool.title,
            "Assembled components");
}

TEST_F(OverlayWindowRulesTest, PressesDragsAndScreenBoxes) {
  display_->snapshot = game();
  const OverlayFrame frame = layout();
  const Box own = *frame.rect(KIND_OWN);
  // The own panel can be dragged by its top 80 pixels, counted from 0: a press at 79 starts a drag
  // and one at 80 does not. The grab point is relative to the panel's corner, so its y is 79. The
  // same press does nothing when the overlay is locked.
  const auto drag = press_target(frame, own.x + 150, own.y + 79, false);
  ASSERT_TRUE(std::holds_alternative<PressDrag>(drag));
  EXPECT_EQ(std::get<PressDrag>(drag).kind, "own");
  EXPECT_DOUBLE_EQ(std::get<PressDrag>(drag).grab.y, 79);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(press_target(frame, own.x + 150, own.y + 80, false)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(press_target(frame, own.x + 150, own.y + 79, true)));
  // Headers toggle while locked too; action zones win over headers under them.
  const HitHeader header = frame.hit_headers.front();
  const auto toggled = press_target(frame, header.box.x + 100, header.box.y + 5, true);
  ASSERT_TRUE(std::holds_alternative<PressHeader>(toggled));
  EXPECT_EQ(std::get<PressHeader>(toggled).key, header.key);
  // A frame made by hand puts three zones over each other. The point 15, 15 lies in the action,
  // the header and the drag area, and the action wins. The point 50, 15 is outside the action,
  // whose box ends at 30, and there the header wins over a drag although the overlay is not
  // locked.
  OverlayFrame stacked;
  stacked.hit_headers.push_back(HitHeader{Box{0, 0, 100, 40}, "deck"});
  stacked.action_hits.push_back(ActionHit{Box{10, 10, 20, 20}, "secrets"});
  stacked.rects.emplace_back("own", Box{0, 0, 100, 300});
  const auto action = press_target(stacked, 15, 15, true);
  ASSERT_TRUE(std::holds_alternative<PressAction>(action));
  EXPECT_EQ(std::get<PressAction>(action).hit.kind, "secrets");
  EXPECT_TRUE(std::holds_alternative<PressHeader>(press_target(stacked, 50, 15, false)));

  // The position is the pointer less the grab point, scaled and divided by the size of the area,
  // then limited to 0 and 1. Here x is (-50 - 10) * 0.5 = -30, which becomes 0, and y is (2000 -
  // 10) * 0.5 = 995 of 600, which becomes 1.
  EXPECT_EQ(drag_position({-50, 2000}, {10, 10}, 0.5, 800, 600), (geometry::PointF{0.0, 1.0}));
  // Here nothing is limited: (210 - 10) * 0.5 = 100 of 800, and (110 - 10) * 0.5 = 50 of 600.
  const auto [fx, fy] = drag_position({210, 110}, {10, 10}, 0.5, 800, 600);
  EXPECT_DOUBLE_EQ(fx, 100.0 / 800);
  EXPECT_DOUBLE_EQ(fy, 50.0 / 600);

  // A height of 0.2 would round to 0, so each side is kept at 1 pixel or more.
  EXPECT_EQ(global_box(Box{10, 20, 30, 0.2}, std::nullopt), (PixelRect{10, 20, 30, 1}));
  EXPECT_EQ(global_box(Box{5, 7, 3, 9}, 0.5), (PixelRect{2, 4, 2, 4}));  // 2.5 -> 2, 3.5 -> 4, 1.5 -> 2, 4.5 -> 4
  // A ratio of 0.01 is raised to 0.1: 100 becomes 10 and not 1, and a side of 10 becomes 1.
  EXPECT_EQ(global_box(Box{100, 100, 10, 10}, 0.01), (PixelRect{10, 10, 1, 1}));
}

TEST(OverlayPaneLayout, FlowRowsAndCompactAndReferenceMeasures) {
  // Three cards of 220 with two gaps of 12 fill the width of 684 exactly, so the fourth starts a
  // new row. Cards in a row lie 232 apart, and the next row starts one pitch lower, at 38 + 284 =
  // 322.
  const auto four = flow_card_rects(4, 684, 220, 12, 38, 270, 284);
  ASSERT_EQ(four.size(), 4U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(four[i].x, 232.0 * static_cast<double>(i));
    EXPECT_DOUBLE_EQ(four[i].y, 38);
  }
  // A row that is not full is centred: (684 - 220) / 2 = 232. A single card below gets the same x.
  EXPECT_DOUBLE_EQ(four[3].x, 232);
  EXPECT_DOUBLE_EQ(four[3].y, 322);
  EXPECT_DOUBLE_EQ(flow_card_rects(1, 684, 220, 12, 38, 270, 284).front().x, 232);

  RelatedPool seven{"Discover pool", {}, "note", true, {}, {}};
  for (int i = 0; i < 7; ++i) seven.cards.emplace_back("C" + std::to_string(i), 1);
  // Seven cards make three rows. The pane shows two of them under its heading, 38 + 2 * 284 = 606
  // high, and the third can be reached by scrolling 284, exactly one row.
  const PaneMeasures plain = compact_pane_measures(seven, 1.0, 2000, 2000);
  EXPECT_EQ(plain.pitch, 284);
  EXPECT_EQ(plain.size.height, 606);
  EXPECT_EQ(plain.size.width, 684);
  EXPECT_EQ(plain.max_offset, 284);
  RelatedPool odds = seven;
  for (const auto& [id, copies] : seven.cards) odds.offer_probabilities.emplace_back(id, 0.375);
  // Offer probabilities add 30 to each row, 284 + 30 = 314, because each card then has text with
  // its chance.
  EXPECT_EQ(compact_pane_measures(odds, 1.0, 2000, 2000).pitch, 314);
  const RelatedPool empty{"Discover pool", {}, "No pool", false, {}, {}};
  // An empty pool still gets a height of 128 for its heading and note. The limits passed last win
  // over the wanted size, so a limit of 50 cuts it to 50, and a width limit of 300 does the same
  // to a full pane.
  EXPECT_EQ(compact_pane_measures(empty, 1.0, 2000, 2000).size.height, 128);
  EXPECT_EQ(compact_pane_measures(empty, 1.0, 300, 50).size.height, 50);
  EXPECT_EQ(compact_pane_measures(seven, 1.0, 300, 2000).size.width, 300);

  // The flag decides whether the old scroll position is kept. If it is, it is cut to the new
  // maximum, 500 to 284, and if not, the pane starts at the top again.
  EXPECT_EQ(kept_offset(500, true, 284), 284);
  EXPECT_EQ(kept_offset(100, true, 284), 100);
  EXPECT_EQ(kept_offset(100, false, 284), 0);

  const PaneMeasures reference = reference_pane_measures(seven, 0.5);
  EXPECT_EQ(reference.size.width, 442);
  EXPECT_EQ(reference.size.height, 356);
  // At scale 0.5 the content is an upper margin of 8, two row steps of 360 and a last row of 340:
  // 1068 * 0.5 = 534. The pane is 356 high, so 178 remains to scroll.
  EXPECT_DOUBLE_EQ(reference.content.height, (8 + 360 * 2 + 340) * 0.5);
  EXPECT_DOUBLE_EQ(reference.max_offset, 534 - 356);
  EXPECT_DOUBLE_EQ(reference.rects.front().y, 4);
}

// Checks the fast search for visible cards against a plain scan over each rectangle, for many
// windows over a long list.
TEST(OverlayPaneLayout, VisibleRunEqualsALinearScan) {
  RelatedPool many{"Discover pool", {}, "", true, {}, {}};
  for (int i = 0; i < 900; ++i) many.cards.emplace_back("C" + std::to_string(i), 1);  // 300 rows
  const PaneMeasures m = compact_pane_measures(many, 0.8, 2000, 2000);
  ASSERT_EQ(m.tops.size(), 900U);
  // The fixed seed repeats the same windows on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(7);
  // The windows may start 200 above the content or 200 below its end, so that runs at both edges
  // and empty runs are covered as well.
  std::uniform_real_distribution<double> where(-200, m.content.height + 200);
  std::uniform_real_distribution<double> span(0, 900);
  for (int w = 0; w < 50; ++w) {
    const double top = where(random);
    const double bottom = top + span(random);
    std::vector<std::size_t> scanned;
    for (std::size_t i = 0; i < m.rects.size(); ++i) {
      // Both edges count as visible, so a card that only touches the window is part of the run.
      // The search must treat its limits the same way.
      if (m.rects[i].bottom() >= top && m.rects[i].y <= bottom) scanned.push_back(i);
    }
    // The result is a half-open range, with last not included. Comparing it with the scan also
    // shows that the visible cards have consecutive indices, without which a pair of bounds could
    // not describe them.
    const auto [first, last] = visible_run(m.tops, m.bottoms, top, bottom);
    std::vector<std::size_t> run;
    for (std::size_t i = first; i < last; ++i) run.push_back(i);
    EXPECT_EQ(run, scanned) << top << " " << bottom;
  }
  // The window for card art reaches one row past the visible part, 100 + 606 + 284 = 990, but adds
  // nothing above it.
  EXPECT_EQ(art_window(100, 606, 284), (std::pair<double, double>{100, 990}));
}

TEST(OverlayPaneLayout, WheelThumbOffersAndPopupMeasures) {
  // One wheel step of 120 scrolls 90 at full scale. At scale 0.3 that would be 27, so a minimum of
  // 30 applies. Turning the wheel the other way reverses the sign. When the first argument is not
  // 0 it is used instead of the steps, so 40 gives -40.
  EXPECT_DOUBLE_EQ(wheel_scroll(0, -120, 0.3), 30);
  EXPECT_DOUBLE_EQ(wheel_scroll(0, -120, 1.0), 90);
  EXPECT_DOUBLE_EQ(wheel_scroll(0, 240, 1.0), -180);
  EXPECT_DOUBLE_EQ(wheel_scroll(40, -120, 1.0), -40);
  // The track is the height of 606 less the heading of 38 and a margin of 4 at each end, so 560.
  // The thumb has the visible share of it, 568 of 852. The offset equals its maximum here, which
  // puts the thumb at the end of the track.
  const ScrollThumb thumb = scroll_thumb(606, 38, 852, 284, 284);
  EXPECT_DOUBLE_EQ(thumb.length, 560.0 * 568 / 852);
  EXPECT_DOUBLE_EQ(thumb.top, 38 + 4 + (560 - thumb.length));
  // For very long content the share would be far below one pixel, so the thumb keeps a length of
  // 20.
  EXPECT_DOUBLE_EQ(scroll_thumb(100, 38, 100000, 0, 10).length, 20);
  EXPECT_EQ(offer_text(0.375)[0], "Est. 3 equal choices");
  // Halves round to the even number, as in the pixel rounding: 37.5 becomes 38 and 12.5 becomes
  // 12.
  EXPECT_EQ(offer_text(0.375)[1], "38%");
  EXPECT_EQ(offer_text(0.75)[1], "75%");
  EXPECT_EQ(offer_text(1.0)[1], "100%");
  EXPECT_EQ(offer_text(0.125)[1], "12%");

  // The popup's scale stays between 0.65 and 1.35, even when a small area would ask for less.
  EXPECT_DOUBLE_EQ(popup_scale(2.0, {1910, 1070}), 1.35);
  EXPECT_DOUBLE_EQ(popup_scale(1.0, {300, 250}), 0.65);
  EXPECT_DOUBLE_EQ(reference_popup_layout(1.0, {1910, 1070}).s, 0.78);
  // The reference popup is 1284 high before scaling, so an area of 710 limits the scale to 710 /
  // 1284. With enough room it is 0.78, and the sizes below come from that.
  EXPECT_DOUBLE_EQ(reference_popup_layout(1.0, {1270, 710}).s, 710.0 / 1284);
  const ReferencePopupLayout r = reference_popup_layout(1.0, {1910, 1070});
  EXPECT_EQ(r.size, (PixelSize{743, 1002}));  // 742.56, 1001.52
  EXPECT_EQ(r.block, (PixelRect{260, 66, 223, 298}));
  EXPECT_EQ(r.gap, 9);
  EXPECT_EQ(r.pane, (geometry::Point{27, 405}));  // 26.52, 404.82
  // Markup tags and the [x] mark are removed from card text. A lone < that opens no tag must stay,
  // as in the next case.
  EXPECT_EQ(card_description("<b>Battlecry:</b> [x]Deal 2 damage."), "Battlecry: Deal 2 damage.");
  EXPECT_EQ(card_description("a < b"), "a < b");
  EXPECT_EQ(popup_title("Related cards", 7), "RELATED CARDS \u00b7 7");
  // There is no hint when the list is complete and fits. A complete list that scrolls says so, and
  // an incomplete one asks for game data.
  EXPECT_EQ(popup_hint(true, 0), std::nullopt);
  EXPECT_EQ(popup_hint(true, 5), std::optional<std::string_view>("Scroll to see all cards"));
  EXPECT_EQ(popup_hint(false, 0), std::optional<std::string_view>("More options need game data"));

  const PlainPopupLayout info = plain_popup_layout(1.0, true);
  EXPECT_EQ(info.margins, (PopupMargins{12, 10, 12, 12}));
  const PlainPopupLayout card = plain_popup_layout(0.65, false);
  EXPECT_EQ(card.margins, (PopupMargins{}));
  EXPECT_EQ(card.block_width, 188);  // 188.5 -> 188
  EXPECT_EQ(card.art_fit, (PixelSize{183, 254}));  // 183.3, 253.5 -> 254
  EXPECT_EQ(card.name_pixels, 10);
  EXPECT_EQ(card.detail_pixels, 9);
  // The margins take 12 + 12 of the width, which leaves 276. They take 10 + 12 of the height,
  // which together with the 200 of other content exceeds 100, so the pane gets the minimum of 1
  // instead of a negative height.
  EXPECT_EQ(info.pane_limits({300, 100}, 200), (PixelSize{276, 1}));
  // The width is the pane's 400 plus margins of 24. The height would be 250 + 200 + 22 = 472 and
  // is cut to the available 300.
  EXPECT_EQ(info.size({1000, 300}, 250, PixelSize{400, 200}), (PixelSize{424, 300}));
}

TEST_F(OverlayWindowRulesTest, NotebookEntriesFollowEvidenceAndManualExclusions) {
  auto s = game();
  s->cards.push_back(owr_secret(40));
  s->cards.push_back(owr_secret(41));
  // Exclusions from the game are part of the snapshot, while those made by hand are passed
  // separately. Both are kept per entity and name the card by its name, not by its id.
  s->secret_exclusions = {{41, {"Ice Block"}}};
  const Value metadata = owr_metadata();
  capture::ManualExclusions manual{{40, {"Counterspell"}}};
  const auto entries = notebook_entries(*s, metadata, pool(), manual);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].heading, "Secret 1");
  EXPECT_EQ(entries[1].heading, "Secret 2");
  EXPECT_EQ(entries[0].entity_id, 40);
  // A card excluded by hand stays in the list without its check, so that it can be checked again.
  const std::vector<NotebookCheck> first{{"SEC_A", "Counterspell", "MAGE", false},
                                         {"SEC_B", "Ice Block", "MAGE", true},
                                         {"SEC_C", "Mirror Entity", "MAGE", true}};
  EXPECT_EQ(entries[0].checks, first);
  // The game's evidence removes Ice Block from the second secret; the hand exclusion does not reach it.
  const std::vector<NotebookCheck> second{{"SEC_A", "Counterspell", "MAGE", true},
                                          {"SEC_C", "Mirror Entity", "MAGE", true}};
  EXPECT_EQ(entries[1].checks, second);

  // Unchecking the last candidates keeps the entry, with the no-candidates note.
  apply_exclusion(manual, 41, "Counterspell", false);
  apply_exclusion(manual, 41, "Mirror Entity", false);
  const auto emptied = notebook_entries(*s, metadata, pool(), manual);
  ASSERT_EQ(emptied.size(), 2U);
  EXPECT_TRUE(std::none_of(emptied[1].checks.begin(), emptied[1].checks.end(), [](auto& c) { return c.checked; }));
  EXPECT_TRUE(emptied[1].note.ends_with(capture::NO_CANDIDATES_NOTE));
  EXPECT_FALSE(emptied[0].note.ends_with(capture::NO_CANDIDATES_NOTE));
  apply_exclusion(manual, 41, "Mirror Entity", true);
  // Checking a card again erases only that name, so the exclusion of Counterspell remains.
  EXPECT_EQ(manual[41], (std::set<std::string>{"Counterspell"}));

  // A toggle after the secret left play or the game changed changes nothing.
  EXPECT_TRUE(exclude_allowed(*s, "game-1", 40));
  EXPECT_FALSE(exclude_allowed(*s, "game-2", 40));
  auto revealed = std::make_shared<OverlaySnapshot>(*s);
  // The secrets 40 and 41 were added last, in that order, so the card before the last one is
  // secret 40. Adding cards after them in this test would make the index point elsewhere.
  revealed->cards[revealed->cards.size() - 2].zone = "GRAVEYARD";
  EXPECT_FALSE(exclude_allowed(*revealed, "game-1", 40));
  EXPECT_TRUE(notebook_entries(OverlaySnapshot{}, metadata, pool(), {}).empty());
}

TEST_F(OverlayWindowRulesTest, InsightLinesPreferencesAndRefreshActions) {
  auto s = game();
  // The opponent's tag holds 0, and a line for the opponent is still expected.
  s->counter_tags.push_back({2, "CTHUN_ABILITY1_USED", 0});
  s->cards.push_back(tracked_test_card(30, 2, "DK_4", "HAND"));
  const Value metadata = owr_metadata();
  // The key with a side is looked up before the plain one. Its unknown value gives Auto for the
  // own side and does not fall through to the plain key's always, which applies to the opponent
  // because no key with that side is stored.
  const capture::InsightPreferences preferences{{"own:cthun", "sometimes"}, {"cthun", "always"}};
  const auto lines = insight_lines(*s, metadata, preferences);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].side, "You");
  EXPECT_EQ(lines[0].label, "You \u00b7 C\u2019Thun   1/4");
  EXPECT_EQ(lines[0].preference_key, "own:cthun");
  EXPECT_EQ(lines[0].current, "Auto");  // an unknown stored value
  EXPECT_EQ(lines[1].side, "Opponent");
  EXPECT_EQ(lines[1].preference_key, "opponent:cthun");
  EXPECT_EQ(lines[1].current, "Always");  // the plain key's
  EXPECT_EQ(preference_choice({}, "opponent:x", "x"), "Auto");
  EXPECT_EQ(preference_choice({{"opponent:x", "never"}}, "opponent:x", "x"), "Never");
  EXPECT_EQ(preference_value("Never"), "never");

  // The popup's lines are remembered as pairs of player and key. They tell a refresh whether the
  // same lines are still wanted or the set has changed.
  InsightKeys keys;
  for (const auto& line : lines) keys.emplace(line.player, line.key);
  const std::shared_ptr<const OverlaySnapshot> source = s;
  // The same snapshot object on both sides means nothing new has arrived. The cases below pass
  // modified copies instead.
  EXPECT_EQ(refresh_action(source, source, "game-1", "insights", keys, metadata), RefreshAction::nothing);
  auto other_game = std::make_shared<OverlaySnapshot>(*s);
  other_game->key = "game-2";
  EXPECT_EQ(refresh_action(source, other_game, "game-1", "insights", keys, metadata), RefreshAction::hide);
  auto new_value = std::make_shared<OverlaySnapshot>(*s);
  new_value->counter_tags.push_back({1, "CTHUN_ABILITY2_USED", 1});
  // The second tag changes C'Thun's count but adds no line, so the existing lines only need new
  // text.
  EXPECT_EQ(refresh_action(source, new_value, "game-1", "insights", keys, metadata), RefreshAction::rewrite);
  auto new_key = std::make_shared<OverlaySnapshot>(*s);
  new_key->dead_minions.push_back({1, "DK_1"});
  // A dead minion brings an insight whose key is not among the remembered ones. New text cannot
  // add a line, so the popup has to be built again.
  EXPECT_EQ(refresh_action(source, new_key, "game-1", "insights", keys, metadata), RefreshAction::rebuild);

  auto with_secret = std::make_shared<OverlaySnapshot>(*s);
  with_secret->cards.push_back(owr_secret(40));
  auto same_secrets = std::make_shared<OverlaySnapshot>(*with_secret);
  same_secrets->turn = 6;
  // The secrets page depends on the secrets and their evidence, not on the turn, so a new turn
  // leaves it as it is.
  EXPECT_EQ(refresh_action(with_secret, same_secrets, "game-1", "secrets", {}, metadata), RefreshAction::keep);
  auto evidence = std::make_shared<OverlaySnapshot>(*with_secret);
  evidence->secret_exclusions = {{40, {"Ice Block"}}};
  EXPECT_EQ(refresh_action(with_secret, evidence, "game-1", "secrets", {}, metadata), RefreshAction::rebuild);
  // Going back to the snapshot without the secret removes an entry, which needs a rebuild just as
  // new evidence does.
  EXPECT_EQ(refresh_action(with_secret, s, "game-1", "secrets", {}, metadata), RefreshAction::rebuild);
}

}  // namespace
}  // namespace lorvane::overlay
