/*
 * Checks the numbers and strings the overlay panels show: panel height, win record, turn timer and
 * the hand rail's markers and texts. Inputs go straight into free functions and the results are
 * compared exactly, so the tests share no state and need no order. The height cases are built from
 * layout constants in the headers, so a changed constant moves the expected heights too.
 */
#include "features/overlay/panel_layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "features/overlay/panel_geometry.h"

namespace lorvane::overlay {
namespace {

// The needed height is top + content + reserve + strip, lifted to at least 300 and then capped at
// 92% of the canvas, with 240 as the cap's own lower limit. So 112 + 0 + 25 = 137 becomes 300, a
// 300 canvas caps that at 276, and a 200 canvas gives 240 instead of 184.
TEST(PanelLayout, CardPanelHeightKeepsItsBounds) {
  struct Case {
    double content;
    double canvas_height;
    double expected;
  };
  // Own panel: content top 112, bottom reserve 25, no strip.
  for (const Case& c : {Case{0, 941, 300}, Case{4 * ROW_HEIGHT + SECTION_HEIGHT, 941, 336},
                        Case{30 * ROW_HEIGHT, 941, 0.92 * 941}, Case{30 * ROW_HEIGHT, 200, 240},
                        Case{0, 300, 276}}) {
    EXPECT_EQ(card_panel_height(CONTENT_TOP_OWN, c.content, BOTTOM_RESERVE_OWN, 0, c.canvas_height), c.expected)
        << c.content << " on " << c.canvas_height;
  }
  // A collapsed group adds only its heading.
  EXPECT_EQ(card_panel_height(CONTENT_TOP_OPPONENT, 5 * SECTION_HEIGHT, BOTTOM_RESERVE_OPPONENT_HAND,
                              INSIGHT_STRIP_HEIGHT, 941),
            138 + 195 + 95 + 36);
}

TEST(PanelLayout, SessionRecord) {
  struct Case {
    std::map<std::string, int, std::less<>> counts;
    const char* expected;
  };
  // The share is won / (won + lost); ties do not count, and without a decided game a dash takes
  // its place. Halves round to even: 1/8 = 12.5% gives 12, 3/8 = 37.5% gives 38.
  const Case cases[] = {
      {{{"WON", 1}, {"LOST", 1}}, "1\u20131  \u00b7  50%"},
      {{{"WON", 1}, {"LOST", 7}}, "1\u20137  \u00b7  12%"},
      {{{"WON", 3}, {"LOST", 5}}, "3\u20135  \u00b7  38%"},
      {{}, "0\u20130  \u00b7  \u2014"},
      {{{"TIED", 4}}, "0\u20130  \u00b7  \u2014"},
      {{{"WON", 2}, {"TIED", 9}}, "2\u20130  \u00b7  100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(session_text(c.counts), c.expected);
}

TEST(PanelLayout, TimerTexts) {
  const double now = 1'700'000'000.0;
  // A missing, future or NaN start reads as zero, and a fraction is cut off: 65.9 gives 65.
  EXPECT_EQ(elapsed_seconds(std::nullopt, now), 0);
  EXPECT_EQ(elapsed_seconds(now + 30, now), 0);
  EXPECT_EQ(elapsed_seconds(now - 65.9, now), 65);
  EXPECT_EQ(elapsed_seconds(std::numeric_limits<double>::quiet_NaN(), now), 0);
  EXPECT_EQ(timer_text(timer_label(true, true), elapsed_seconds(now - 65, now)), "YOUR TURN  \u00b7  01:05");
  EXPECT_EQ(timer_text(timer_label(false, true), 0), "OPPONENT TURN  \u00b7  00:00");
  // Minutes run on past 59, there is no hour field: 6000 / 60 = 100.
  EXPECT_EQ(timer_text(timer_label(false, false), 6000), "WAITING  \u00b7  100:00");
  EXPECT_EQ(turn_clock_detail(6, 724, 190, 65),
            "Turn 6 \u00b7 Match 12:04\nYour turns 3:10 \u00b7 Opponent turns 1:05\n"
            "Elapsed turn time; this does not predict the rope.");
}

TEST(PanelLayout, HandRailMarkersDetailsAndFooter) {
  struct Case {
    HandCardOrigin origin;
    const char* marker;
    const char* line;
  };
  // The first flag set, in the order returned, generated, mulligan, picks both marker and line.
  for (const Case& c : {Case{{true, true, true}, "\u21a9", "Returned to hand."},
                        Case{{false, true, true}, "G", "Generated card."},
                        Case{{false, false, true}, "M", "Received during mulligan replacement."},
                        Case{{}, "", "Drawn card."}}) {
    EXPECT_EQ(hand_marker(c.origin), c.marker);
    EXPECT_EQ(hand_detail(2, c.origin), std::string("In hand for 2 turns.\n") + c.line);
  }
  EXPECT_EQ(hand_age(3, 5), 0);
  EXPECT_EQ(hand_age(7, 5), 2);
  EXPECT_EQ(hand_footer(0, 0), "Turns held \u00b7 G generated \u00b7 \u21a9 returned");
  EXPECT_EQ(hand_footer(1, 0), "1 active secret");
  EXPECT_EQ(hand_footer(2, 2), "2 active secrets \u00b7 Fatigue 3 next");
}

}  // namespace
}  // namespace lorvane::overlay
