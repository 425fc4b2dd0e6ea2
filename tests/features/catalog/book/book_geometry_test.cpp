// The catalog book's geometry: spines, cover, bubbles, curve, chips, the
// spine list's popup, browsing and bookmark names.
#include "features/catalog/book/book_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::catalog {
namespace {

// Both the text area and the cover rectangles scale from reference sizes. A spine of 572 x 78 is
// twice 286 x 39, so the inset of 58 becomes 116 and, added to the spine's x of 10, gives 126.
TEST(BookGeometry, SpinesAndCover) {
    EXPECT_EQ(spine_text_area({0, 0, 286, 39}), (DesignRect{58, 3, 173, 33}));
    EXPECT_EQ(spine_text_area({10, 5, 572, 78}), (DesignRect{126, 11, 346, 66}));
    // The text is cut before the separator dot, which drops the date. A text without a separator
    // is returned whole.
    EXPECT_EQ(spine_edition_text("3rd edition \u00b7 2026-04-23"), "3rd edition");
    EXPECT_EQ(spine_edition_text("Latest book"), "Latest book");
    EXPECT_EQ(spine_font_px(1.0), (SpineFonts{14, 11}));
    // Half of 14 and 11 would be 7 and 5.5, so both sizes stop at the minimum of 8 px. Doubling
    // has no such limit here.
    EXPECT_EQ(spine_font_px(0.5), (SpineFonts{8, 8}));
    EXPECT_EQ(spine_font_px(2.0), (SpineFonts{28, 22}));

    EXPECT_EQ(cover_height(1000), 202);
    EXPECT_EQ(cover_height(1600), 280);
    EXPECT_EQ(cover_text_width(1600), 544);
    // A narrow cover gives the text a larger share: 210 of 400 is over half, while 544 of 1600 is
    // about a third.
    EXPECT_EQ(cover_text_width(400), 210);

    // The reference exactly: the rectangles as drawn.
    const CoverSpines exact = cover_spine_rects(1358, 234);
    EXPECT_EQ(exact.archetypes, (PixelRect{697, 113, 286, 39}));
    // The second rectangle is optional, so its presence is checked before it is dereferenced.
    ASSERT_TRUE(exact.extended);
    EXPECT_EQ(*exact.extended, (PixelRect{693, 152, 291, 37}));
    // 1600 x 280 is scaled by the height (280 / 234) and centred sideways.
    EXPECT_EQ(cover_spine_rects(1600, 280).archetypes, (PixelRect{822, 135, 342, 47}));
    // Without the extended spine the optional is empty. At this size the scale is 280 / 234, about
    // 1.197, so the reference width of 1358 grows to about 1625 and overhangs each side by 12.5.
    // That is how the archetypes x comes to 697 * 1.197 - 12.5, rounded to 822.
    EXPECT_FALSE(cover_spine_rects(1600, 280, false).extended);
}

TEST(BookGeometry, BubblesAndNames) {
    // The circle is the bubble's width less 14, so 60 gives 46 and 74 gives 60. It grows no
    // further, which is why a width of 120 still gives 60.
    EXPECT_EQ(card_circle(60), (DesignRect{7, 6, 46, 46}));
    EXPECT_EQ(card_circle(74), (DesignRect{7, 6, 60, 60}));
    EXPECT_EQ(card_circle(120).width, 60);

    // Lines fit up to 12 characters.
    const auto fits = [](const std::string& line) { return line.size() <= 12; };
    using Lines = std::vector<std::string>;
    // "Prince Keleseth" has 15 characters, so the line breaks after the first word. The second
    // line then takes every remaining word, even though its 20 characters do not fit, because a
    // name gets at most two lines.
    EXPECT_EQ(bubble_name_lines({"Prince", "Keleseth", "the", "Younger"}, fits),
              (Lines{"Prince", "Keleseth the Younger"}));
    // A first word that is too long still gets its own line, and no empty line is put before it.
    // The next check shows that a single long word gains no empty second line either.
    EXPECT_EQ(bubble_name_lines({"Extraordinarily", "Big"}, fits), (Lines{"Extraordinarily", "Big"}));
    EXPECT_EQ(bubble_name_lines({"Extraordinarily"}, fits), (Lines{"Extraordinarily"}));
    EXPECT_EQ(bubble_name_lines({"Fire", "ball"}, fits), (Lines{"Fire ball"}));
    EXPECT_TRUE(bubble_name_lines({}, fits).empty());
}

TEST(BookGeometry, CardListRulesKeepClearOfEveryRowsNames) {
    // Lists of one to four rows and the empty space below them.
    for (const double height : {97.0, 194.0, 290.0, 385.0, 600.0}) {
        const std::vector<double> rules = card_list_rules(height);
        // The cast drops the fraction, so a row that is cut off at the bottom does not count and
        // gets no rule.
        const int rows = static_cast<int>((height - CARD_GRID_MARGIN) / (CARD_BUBBLE_HEIGHT + CARD_GRID_ROW_SPACING));
        ASSERT_EQ(static_cast<int>(rules.size()), rows) << height;
        for (const double rule : rules) {
            // A rule at the height itself would fall just outside the list.
            EXPECT_LE(rule, height - 1);
            // No row of bubbles, nor the two lines of its name, reaches the rule.
            for (int row = 0; row <= rows; ++row) {
                // The loop runs one row past the last whole one, so a rule is also checked against
                // the row that may be partly visible below it.
                const double top = CARD_GRID_MARGIN + row * (CARD_BUBBLE_HEIGHT + CARD_GRID_ROW_SPACING);
                const double name_bottom = top + CARD_NAME_TOP + 2 * CARD_NAME_LINE_HEIGHT;
                // A rule may lie below the name or above the row, but not touch either edge of the
                // name's block. The bubble check that follows lets the rule sit exactly on the
                // bubble's bottom edge.
                EXPECT_TRUE(rule > name_bottom || rule < top) << height << " " << rule << " " << row;
                EXPECT_TRUE(rule >= top + CARD_BUBBLE_HEIGHT || rule < top) << height << " " << rule << " " << row;
            }
        }
    }
    // The rules lie 96 apart. A fourth would fall at 386, beyond the height of 300.
    EXPECT_EQ(card_list_rules(300), (std::vector<double>{98, 194, 290}));
    EXPECT_TRUE(card_list_rules(50).empty());
}

TEST(BookGeometry, ManaCurve) {
    // With no cards the largest count is 0, so the bars cannot be scaled against it. They must
    // come out with no size, while the labels are still set.
    const CurveLayout empty = mana_curve_bars({}, 400, 72);
    EXPECT_EQ(empty.baseline, 54);
    EXPECT_EQ(empty.tallest, 35);
    for (const CurveBar& bar : empty.bars) {
        EXPECT_EQ(bar.bar.height, 0);
        EXPECT_EQ(bar.bar.width, 0);
        EXPECT_EQ(bar.count, 0);
    }
    EXPECT_EQ(empty.bars[7].label, "7+");
    EXPECT_EQ(empty.bars[0].label, "0");

    const CurveLayout curve = mana_curve_bars({0, 2, 8, 4, 0, 0, 0, 1}, 400, 72);
    // The largest count, 8, gets the full 35 px, so its top is 54 - 35 = 19. The width of 400
    // gives eight columns of 50, and the bar starts 7 px into the third. The count of 4 is half as
    // tall at 17.5, without rounding.
    EXPECT_EQ(curve.bars[2].bar, (DesignRect{107, 19, 36, 35}));
    EXPECT_EQ(curve.bars[3].bar.height, 17.5);
    // The box ends 1 px above the bar, so over the tallest bar it starts at -2, slightly outside
    // the drawing area.
    EXPECT_EQ(curve.bars[2].count_box, (DesignRect{107, -2, 36, 20}));
    EXPECT_EQ(curve.bars[2].label_box, (DesignRect{107, 56, 36, 16}));
    // A narrow curve keeps 2 px bars.
    EXPECT_EQ(mana_curve_bars({1, 0, 0, 0, 0, 0, 0, 0}, 80, 72).bars[0].bar.width, 2);
}

TEST(BookGeometry, ChipsFlowIntoRows) {
    // The gaps are 5 px across and 4 px down. Two chips take 205 px and a third would end at 310,
    // past 260, so it moves to y = 25 + 4 = 29.
    const ChipFlow flow = chip_flow({{100, 25}, {100, 25}, {100, 30}, {50, 25}}, 260);
    EXPECT_EQ(flow.rects, (std::vector<PixelRect>{{0, 0, 100, 25}, {105, 0, 100, 25}, {0, 29, 100, 30},
                                                  {105, 29, 50, 25}}));
    // The last row counts with its tallest chip: 29 + 30 = 59, although the chip placed last is 25
    // high.
    EXPECT_EQ(flow.height, 59);
    // A chip wider than the row stays first on its own row.
    EXPECT_EQ(chip_flow({{300, 25}, {300, 25}}, 200).rects[1], (PixelRect{0, 29, 300, 25}));
    EXPECT_EQ(chip_flow({}, 200).height, 0);
    // The width is the text plus 24, held between 85 and 230. A text of 10 would need 34 and is
    // raised to 85; a text of 400 is cut to 230.
    EXPECT_EQ(chip_width(10), 85);
    EXPECT_EQ(chip_width(100), 124);
    EXPECT_EQ(chip_width(400), 230);
}

TEST(BookGeometry, SpinePopupBrowseAndNames) {
    const PixelRect screen{0, 0, 1600, 900};
    // The list opens 3 px below the select, at 100 + 39 + 3 = 142. Three rows of 39 plus 12 make
    // it 129 high.
    EXPECT_EQ(spine_popup_rect({100, 100, 286, 39}, 3, 39, screen), (PixelRect{100, 142, 286, 129}));
    // Forty rows would need 1572 px, so the height stops at 480. In the case after this one the
    // list would end at 971 on a screen of 900, so it goes above instead: 800 - 3 - 129 = 668.
    EXPECT_EQ(spine_popup_rect({100, 100, 286, 39}, 40, 39, screen).height, 480);
    // Near the bottom the list opens above the select.
    EXPECT_EQ(spine_popup_rect({100, 800, 286, 39}, 3, 39, screen), (PixelRect{100, 668, 286, 129}));
    // Not above 6 px below the top; never higher than the screen less 12.
    EXPECT_EQ(spine_popup_rect({100, 300, 286, 39}, 12, 39, {0, 0, 1600, 500}), (PixelRect{100, 6, 286, 480}));
    EXPECT_EQ(spine_popup_rect({100, 100, 286, 39}, 12, 39, {0, 0, 1600, 300}).height, 288);

    // Stepping past either end wraps round to the other. With a count of 0 there is no position to
    // return, so the result is empty.
    EXPECT_EQ(browse(2, 1, 3), 0);
    EXPECT_EQ(browse(0, -1, 3), 2);
    EXPECT_EQ(browse(1, 1, 3), 2);
    EXPECT_EQ(browse(0, 1, 0), std::nullopt);

    // The keys have no gap between words, so the split has to be known for each such class. Plain
    // HUNTER must not be affected by the rule for DEMONHUNTER.
    EXPECT_EQ(class_bookmark_name("DEMONHUNTER"), "Demon Hunter");
    EXPECT_EQ(class_bookmark_name("HUNTER"), "Hunter");
    EXPECT_EQ(class_bookmark_name("DEATHKNIGHT"), "Death Knight");
    EXPECT_EQ(class_bookmark_name("WARRIOR"), "Warrior");
}

}  // namespace
}  // namespace lorvane::catalog

namespace lorvane::catalog {
namespace {

TEST(BookGeometry, DossierVoteCardRowsKeepClearOfEachOther) {
    for (const double width : {240.0, 360.0, 470.0}) {
        const DossierCardRows rows = dossier_card_rows(width);
        // The card is placed at the origin so that its rectangle shares coordinates with the rows.
        const DesignRect card{0, 0, width, DOSSIER_CARD_HEIGHT};
        // Top to bottom, each row with the least gap above it.
        const std::vector<std::pair<DesignRect, double>> column = {
            {rows.heading, 0},          {rows.name, 0},
            {rows.caption, 0},          {rows.final_bar, 2},
            {rows.health_label, 4},     {rows.health_bar, 2},
            {rows.source_labels[0], 6}, {rows.source_bars[0], 2},
            {rows.source_labels[1], 4}, {rows.source_bars[1], 2},
            {rows.source_labels[2], 4}, {rows.source_bars[2], 2},
        };
        for (std::size_t i = 0; i < column.size(); ++i) {
            const DesignRect& r = column[i].first;
            // The content keeps 12 px from the sides, 6 px from the top and 8 px from the bottom,
            // at the narrowest width as well as the widest.
            EXPECT_TRUE(r.inside(card.adjusted(12, 6, -12, -8))) << width << " row " << i;
            // The first row has none above it. For the others the gap runs from the bottom of the
            // previous row, so a minimum of 0 lets two rows touch but not overlap.
            if (i > 0) {
                EXPECT_GE(r.y - column[i - 1].first.bottom(), column[i].second) << width << " row " << i;
            }
        }
        EXPECT_FALSE(rows.name.overlaps(rows.rate)) << width;
        EXPECT_FALSE(rows.rate.overlaps(rows.final_bar)) << width;
        EXPECT_GE(card.bottom() - rows.source_bars[2].bottom(), 8) << width;
    }
}

}  // namespace
}  // namespace lorvane::catalog
