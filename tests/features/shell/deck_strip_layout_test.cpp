// The deck strip's rows, circles, hit test, crop and badges in design pixels.
#include "features/shell/deck_strip_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::shell {
namespace {

// One strip and its expected layout; `first` and `last` are the outer cards' rectangles, which
// together with the step fix the row.
struct DeckStripCase {
    std::size_t cards;
    double width;
    std::string mode;
    int rows;
    double diameter;
    double step;
    RectF first;
    RectF last;
};

TEST(DeckStripLayout, RowsDiameterStepAndCards) {
    // Width less one 40 pixel circle and 4 pixels of padding at each side, shared by the 14 gaps
    // of a 15-card row: 372 / 14 = 26.57.
    const double wide_step = (420.0 - 40 - 8) / 14;
    const std::vector<DeckStripCase> cases{
        {1, 420, "2 rows", 1, 40, 0, {4, 4, 40, 40}, {4, 4, 40, 40}},
        {30, 420, "Auto", 2, 40, wide_step, {4, 4, 40, 40}, {4 + 14 * wide_step, 48, 40, 40}},
        {16, 420, "Auto", 1, 40, 24.8, {4, 4, 40, 40}, {4 + 15 * 24.8, 4, 40, 40}},
        {30, 420, "1 row", 1, 40, 372.0 / 29, {4, 4, 40, 40}, {4 + 29 * (372.0 / 29), 4, 40, 40}},
        {3, 170, "Auto", 1, 24, 29, {4, 12, 24, 24}, {62, 12, 24, 24}},
        {5, 420, "rows", 1, 40, 45, {4, 4, 40, 40}, {184, 4, 40, 40}},
        {30, 420, "2 rows", 2, 40, wide_step, {4, 4, 40, 40}, {4 + 14 * wide_step, 48, 40, 40}},
    };
    for (const DeckStripCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cards) + " cards, " + c.mode);
        // The row count feeds both the height and the geometry, so a wrong count would also shift
        // the cards. Auto keeps 16 cards in one row at a step of 24.8 but splits 30, whose single
        // row would have a step of only 12.8. A lone card stays in one row even when two are asked
        // for.
        const int rows = deck_strip_rows(c.cards, c.width, c.mode);
        EXPECT_EQ(rows, c.rows);
        const double height = rows == 2 ? DECK_STRIP_TWO_ROWS_HEIGHT : DECK_STRIP_ONE_ROW_HEIGHT;
        const DeckStripGeometry geometry = deck_strip_geometry(c.cards, rows, c.width, height);
        ASSERT_EQ(geometry.cards.size(), c.cards);
        EXPECT_DOUBLE_EQ(geometry.diameter, c.diameter);
        // Cards that fit loosely stand 5 pixels apart, so the step is 40 + 5 = 45, or 24 + 5 = 29
        // for the small circles. Crowded rows overlap instead, with a step below the diameter.
        EXPECT_NEAR(geometry.step, c.step, 1e-9);
        EXPECT_NEAR(geometry.cards.front().x, c.first.x, 1e-9);
        EXPECT_NEAR(geometry.cards.front().y, c.first.y, 1e-9);
        EXPECT_EQ(geometry.cards.front().width, c.first.width);
        EXPECT_NEAR(geometry.cards.back().x, c.last.x, 1e-9);
        EXPECT_NEAR(geometry.cards.back().y, c.last.y, 1e-9);
        EXPECT_EQ(geometry.cards.back().height, c.last.height);
    }
    // Card 16 of 30 opens the second row at the left edge.
    const DeckStripGeometry two = deck_strip_geometry(30, 2, 420, 92);
    EXPECT_EQ(two.per_row, 15U);
    EXPECT_EQ(two.cards[15], (RectF{4, 48, 40, 40}));
    // An unknown or empty mode falls back to Auto, while a known one passes through unchanged.
    EXPECT_EQ(normalized_layout_mode("rows"), "Auto");
    EXPECT_EQ(normalized_layout_mode(""), "Auto");
    EXPECT_EQ(normalized_layout_mode("1 row"), "1 row");
    EXPECT_EQ(deck_strip_geometry(0, 1, 420, 48).cards.size(), 0U);
}

TEST(DeckStripLayout, HitTestPrefersTheLaterCardAndCountsTheRim) {
    const DeckStripGeometry geometry = deck_strip_geometry(16, 1, 420, 48);
    // Index 3 counts from zero, so the two names match the indices and not the cards' places in
    // the row.
    const RectF& third = geometry.cards[3];
    const RectF& fourth = geometry.cards[4];
    // Between the two centres, inside both circles.
    const PointF overlap{(third.x + 20 + fourth.x + 20) / 2, 24};
    // The centres lie at 98.4 and 123.2, so the point at 110.8 is 12.4 from both and well within
    // the radius of 20. The higher index wins.
    EXPECT_EQ(deck_strip_hit(geometry.cards, overlap), 4);
    const std::vector<RectF> single{{4, 4, 40, 40}};
    EXPECT_EQ(deck_strip_hit(single, {24 + 20, 24}), 0);
    // The rim itself, exactly 20 from the centre, is a hit; the smallest step beyond it gives -1,
    // the answer for no card.
    EXPECT_EQ(deck_strip_hit(single, {24 + 20.001, 24}), -1);
    EXPECT_EQ(deck_strip_hit({}, {24, 24}), -1);
    // Between two circles of a loose row there is nothing.
    const DeckStripGeometry loose = deck_strip_geometry(3, 1, 420, 48);
    // The first circle ends at 44 and the second starts at 49, so 46.5 falls into the gap.
    EXPECT_EQ(deck_strip_hit(loose.cards, {46.5, 24}), -1);
}

TEST(DeckStripLayout, BadgesShowWhereNeighboursCannotRunIntoEachOther) {
    struct BadgeCase {
        std::size_t cards;
        double width;
        std::string_view mode;
        bool on_top;
    };
    const std::vector<BadgeCase> cases{
        {30, 420, "Auto", true},     // two rows, step about 26.6
        {30, 420, "1 row", false},   // step about 12.8
        {30, 300, "2 rows", true},   // step 18.0, just above a badge's 16.8
        {16, 420, "Auto", true},
        {1, 420, "1 row", true},
        {3, 170, "Auto", true},
        {60, 420, "2 rows", false},  // step about 12.8
    };
    for (const BadgeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cards) + " cards at " + std::to_string(c.width) + ", " + std::string(c.mode));
        const int rows = deck_strip_rows(c.cards, c.width, c.mode);
        const double height = rows == 2 ? DECK_STRIP_TWO_ROWS_HEIGHT : DECK_STRIP_ONE_ROW_HEIGHT;
        const DeckStripGeometry geometry = deck_strip_geometry(c.cards, rows, c.width, height);
        // The expected answer is worked out again below from the card rectangles, so the function
        // is checked against the geometry as well as against the table.
        const bool on_top = deck_badges_on_top(geometry);
        // On top exactly when no two neighbours' badges share a pixel column.
        bool apart = true;
        // Written as i + 1 < size because size() - 1 would wrap around for an empty strip. With a
        // single card the loop does not run and `apart` stays true.
        for (std::size_t i = 0; i + 1 < geometry.cards.size(); ++i) {
            const RectF& left = geometry.cards[i];
            const RectF& right = geometry.cards[i + 1];
            // The last card of one row and the first of the next are neighbours in the list only.
            if (left.y != right.y) continue;
            const double left_end = left.x + left.width;
            // A badge covers the right-hand part of its circle, and DECK_BADGE_WIDTH is a fraction
            // of the diameter: 16.8 of 40 pixels. Neighbours stay apart when the step is at least
            // that, so 18.0 passes and 12.8 does not.
            const double right_start = right.x + right.width - DECK_BADGE_WIDTH * right.width;
            apart = apart && right_start >= left_end;
        }
        EXPECT_EQ(on_top, apart);
        EXPECT_EQ(on_top, c.on_top);
        // Every badge where they can be read side by side, else only the
        // last card of each row.
        for (std::size_t i = 0; i < geometry.cards.size(); ++i) {
            // The size test comes first so that the final card never reads past the end of the
            // list.
            const bool last_of_row = i + 1 == geometry.cards.size() || geometry.cards[i + 1].y != geometry.cards[i].y;
            EXPECT_EQ(deck_badge_shown(geometry, i), on_top || last_of_row) << i;
        }
    }
}

// The crop is centred across the width, (256 - 148) / 2 = 54, and fractions are dropped. A side
// never falls below one pixel, so a 1x1 image still gives a usable crop.
TEST(DeckStripLayout, PortraitCropFloorsAndStaysInside) {
    EXPECT_EQ(portrait_crop(256, 388), (Rect{54, 46, 148, 116}));
    EXPECT_EQ(portrait_crop(1, 1), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(portrait_crop(3, 10), (Rect{1, 1, 1, 3}));
}

TEST(DeckStripLayout, BadgesAndGreyOpacity) {
    using cards::DeckCollectionCard;
    // The leading values are the copies owned, needed and missing. An empty owned count means it
    // is not known.
    const DeckCollectionCard none_of_two{0, 2, 2, 80, std::nullopt};
    const DeckCollectionCard one_of_two{1, 2, 1, 40, std::nullopt};
    const DeckCollectionCard unread_of_one{std::nullopt, 1, 1, 1600, std::nullopt};
    const DeckCollectionCard owned_two{2, 2, 0, 0, std::nullopt};
    const DeckCollectionCard extra{5, 1, 0, 0, std::nullopt};
    EXPECT_EQ(deck_badge_text(none_of_two, 2), "0/2");
    EXPECT_EQ(deck_badge_text(one_of_two, 2), "1/2");
    // An unknown owned count reads as 0 here and also gets the fainter opacity below.
    EXPECT_EQ(deck_badge_text(unread_of_one, 1), "0/1");
    EXPECT_EQ(deck_badge_text(owned_two, 2), "x2");
    // Owning five of one needed copy shows no badge: nothing is missing, and a single copy needs
    // no \"x1\".
    EXPECT_EQ(deck_badge_text(extra, 1), std::nullopt);
    EXPECT_EQ(deck_badge_text(std::nullopt, 2), "x2");
    EXPECT_EQ(deck_badge_text(std::nullopt, 1), std::nullopt);
    EXPECT_DOUBLE_EQ(grey_opacity(none_of_two), 0.42);
    EXPECT_DOUBLE_EQ(grey_opacity(unread_of_one), 0.42);
    // Owning some of the needed copies fades the card less than owning none, 0.65 against 0.42.
    EXPECT_DOUBLE_EQ(grey_opacity(one_of_two), 0.65);
    EXPECT_FALSE(deck_card_missing(owned_two));
    EXPECT_TRUE(deck_card_missing(one_of_two));
}

}  // namespace
}  // namespace lorvane::shell
