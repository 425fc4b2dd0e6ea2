/*
 * Pins down the pure rectangle arithmetic behind the history screens: given sizes go in, placed
 * rectangles come out, and no image is loaded or drawn. The cases fall into stretched artwork
 * (plates and frames), text and card columns inside a row, and pictures laid over a banner. Each
 * case works from literal sizes, so the tests share no state and can run in any order. Exact
 * equality is used for whole pixels, and a tolerance where a scale is a fraction.
 */
#include "features/history/atlas_geometry.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace lorvane::history {
namespace {

// An end is as wide as the smallest of three values: the cap, half the target's width and half the
// image's width. The middle slice takes what is left of both, and a slice with nothing left is
// dropped, so callers must not count on three entries.
TEST(AtlasGeometry, PlateEndsShrinkToHalfTheRectangleAndEmptySlicesGo) {
    // Wide enough: 14-pixel ends from a 60-pixel image.
    const std::vector<PlateSlice> wide = plate_slices({10, 5, 100, 30}, 60, 20);
    ASSERT_EQ(wide.size(), 3U);
    EXPECT_EQ(wide[0], (PlateSlice{{0, 0, 14, 20}, {10, 5, 14, 30}}));
    // The middle runs between the ends on both sides: 60 - 2 * 14 = 32 source pixels are stretched
    // over 100 - 2 * 14 = 72 target pixels. The target keeps the plate's own origin, hence 10 + 14
    // = 24.
    EXPECT_EQ(wide[1], (PlateSlice{{14, 0, 32, 20}, {24, 5, 72, 30}}));
    EXPECT_EQ(wide[2], (PlateSlice{{46, 0, 14, 20}, {96, 5, 14, 30}}));
    // The cap is larger than half the width: the ends meet and the middle goes.
    const std::vector<PlateSlice> narrow = plate_slices({0, 0, 20, 30}, 60, 20, 14);
    ASSERT_EQ(narrow.size(), 2U);
    // min(14, 20 / 2, 60 / 2) = 10, so two ends fill the 20 pixels exactly. The right one still
    // reads from the image's right border, at 60 - 10 = 50.
    EXPECT_EQ(narrow[0].target, (AtlasRect{0, 0, 10, 30}));
    EXPECT_EQ(narrow[1].target, (AtlasRect{10, 0, 10, 30}));
    EXPECT_EQ(narrow[1].source, (AtlasRect{50, 0, 10, 20}));
    // Half the image's width caps too.
    const std::vector<PlateSlice> small_image = plate_slices({0, 0, 200, 30}, 10, 20, 14);
    ASSERT_EQ(small_image.size(), 2U);
    // min(14, 200 / 2, 10 / 2) = 5. The target would have 190 pixels left, but the image has no
    // column left to stretch over them, so the middle goes here too.
    EXPECT_EQ(small_image[0].target.width, 5);
    // A target without width and an image without size both give an empty list instead of slices
    // of zero size.
    EXPECT_TRUE(plate_slices({0, 0, 0, 30}, 60, 20).empty());
    EXPECT_TRUE(plate_slices({0, 0, 50, 30}, 0, 0).empty());
}

// The pieces are read by position, corners first and then top, bottom, left and right, so their
// order is part of the contract. Corners are at most 12 pixels square and the edges are 4 thick;
// an edge's length is the side minus both corners, 100 - 24 = 76 and 50 - 24 = 26.
TEST(AtlasGeometry, FramePiecesKeepTheirOrderAndNoNegativeLength) {
    const auto normal = frame_pieces({0, 0, 100, 50});
    EXPECT_EQ(normal[0], (FramePiece{"tl", {0, 0, 12, 12}}));
    EXPECT_EQ(normal[3], (FramePiece{"br", {88, 38, 12, 12}}));
    EXPECT_EQ(normal[4], (FramePiece{"top", {12, 0, 76, 4}}));
    EXPECT_EQ(normal[5], (FramePiece{"bottom", {12, 46, 76, 4}}));
    EXPECT_EQ(normal[6], (FramePiece{"left", {0, 12, 4, 26}}));
    EXPECT_EQ(normal[7], (FramePiece{"right", {96, 12, 4, 26}}));

    const auto thin = frame_pieces({0, 0, 10, 30});
    // Half of the 10-pixel width limits the corner to 5 in both directions, so it stays square
    // although the height would allow 12.
    EXPECT_EQ(thin[0].rect, (AtlasRect{0, 0, 5, 5}));
    EXPECT_EQ(thin[1].rect, (AtlasRect{5, 0, 5, 5}));
    // The two corners use up the width, 10 - 2 * 5 = 0. The piece stays in the list with zero
    // length, which keeps the later indices valid.
    EXPECT_EQ(thin[4].rect, (AtlasRect{5, 0, 0, 4}));
    EXPECT_EQ(thin[6].rect, (AtlasRect{0, 5, 4, 20}));
    for (const FramePiece& piece : frame_pieces({0, 0, -4, 3})) {
        EXPECT_GE(piece.rect.width, 0) << piece.name;
        EXPECT_GE(piece.rect.height, 0) << piece.name;
    }
}

// 856 is the width at which extra is zero. Half of extra widens each deck column, and everything
// to the right moves by what was added before it: the versus mark by one half, the chevron by the
// whole.
TEST(AtlasGeometry, SummaryColumnsFollowTheWidth) {
    const SummaryLayout reference = summary_layout(856);
    EXPECT_EQ(reference.extra, 0);
    EXPECT_EQ(reference.own_deck, (shell::Rect{12, 0, 213, 52}));
    EXPECT_EQ(reference.versus, (shell::Rect{235, 16, 26, 25}));
    EXPECT_EQ(reference.opponent, (shell::Rect{275, 0, 200, 52}));
    EXPECT_EQ(reference.badge, (shell::Rect{495, 12, 28, 32}));
    EXPECT_EQ(reference.rank, (shell::Rect{530, 13, 84, 32}));
    EXPECT_EQ(reference.region, (shell::Rect{629, 15, 45, 28}));
    EXPECT_EQ(reference.time, (shell::Rect{696, 16, 45, 25}));
    EXPECT_EQ(reference.result, (shell::Rect{759, 17, 51, 25}));
    EXPECT_EQ(reference.chevron, (shell::Rect{823, 16, 31, 28}));
    EXPECT_EQ(reference.separators, (std::array<double, 4>{475, 612, 681, 743}));

    // 1000 - 856 = 144, so each deck column gains 72: 213 + 72 = 285 and 200 + 72 = 272. The first
    // separator lies behind both and moves by 144, from 475 to 619.
    const SummaryLayout wider = summary_layout(1000);
    EXPECT_EQ(wider.extra, 144);
    EXPECT_EQ(wider.own_deck.width, 285);
    EXPECT_EQ(wider.versus.x, 307);
    EXPECT_EQ(wider.opponent, (shell::Rect{347, 0, 272, 52}));
    EXPECT_EQ(wider.chevron.x, 967);
    EXPECT_EQ(wider.separators[0], 619);

    const SummaryLayout narrow = summary_layout(600);
    EXPECT_EQ(narrow.extra, -256);
    EXPECT_EQ(narrow.own_deck.width, 85);
    EXPECT_EQ(narrow.opponent, (shell::Rect{147, 0, 72, 52}));
    // Half of 100 - 856 is -378, which would make both deck columns negative; their width stops at
    // 1.
    const SummaryLayout tiny = summary_layout(100);
    EXPECT_EQ(tiny.own_deck.width, 1);
    EXPECT_EQ(tiny.opponent.width, 1);

    // An odd extra leaves halves: they go to the even neighbour.
    const SummaryLayout odd = summary_layout(857);
    EXPECT_EQ(odd.own_deck.width, 214);   // 213.5
    EXPECT_EQ(odd.versus.x, 236);         // 235.5
    EXPECT_EQ(odd.opponent.x, 276);       // 275.5
    EXPECT_EQ(odd.opponent.width, 200);   // 200.5
    const SummaryLayout odd_below = summary_layout(855);
    EXPECT_EQ(odd_below.own_deck.width, 212);  // 212.5
    EXPECT_EQ(odd_below.versus.x, 234);        // 234.5
}

// Texts start at x 52 and take the rest of the width, 213 - 52 = 161. At width 60 only 8 pixels
// would remain, so the minimum of 30 applies and the text reaches past the column.
TEST(AtlasGeometry, DeckIdentityTextsKeepThirtyPixels) {
    EXPECT_EQ(deck_identity_layout(213).title, (shell::Rect{52, 15, 161, 22}));
    EXPECT_EQ(deck_identity_layout(60).class_name, (shell::Rect{52, 35, 30, 17}));
}

TEST(AtlasGeometry, StripStepsBetweenOneAndThirtyEight) {
    // The free run is 300 - 2 * 4 - 36 = 256, shared by the gaps between cards: 256 / 29 for
    // thirty. Two cards would get 256 and are held at 38, 400 cards would get less than 1 and are
    // held at 1, and with no gap at all the step is 0.
    const std::vector<std::tuple<std::size_t, double>> cases{{0, 0}, {1, 0}, {2, 38}, {30, 256.0 / 29}, {400, 1}};
    for (const auto& [cards, step] : cases) {
        SCOPED_TRACE(cards);
        const StripGeometry strip = strip_geometry(300, cards);
        EXPECT_DOUBLE_EQ(strip.step, step);
        EXPECT_EQ(strip.diameter, 36);
        EXPECT_EQ(strip.left, 4);
    }
}

// The stamp is 98 by 26 whatever the cell, so the margins are (118 - 98) / 2 = 10 and (48 - 26) /
// 2 = 11, added to the cell's origin.
TEST(AtlasGeometry, StampIsCentredOnItsCell) {
    EXPECT_EQ(stamp_rect({0, 0, 118, 48}), (shell::Rect{10, 11, 98, 26}));
    EXPECT_EQ(stamp_rect({100, 48, 118, 48}), (shell::Rect{110, 59, 98, 26}));
}

TEST(AtlasGeometry, BannerPicturesCoverOrFitRightAligned) {
    // A band relatively wider than the banner: scaled by height, left part cut.
    const ArtPlacement wide = hero_band(4000, 1000, 1000, 268);
    // The band is cut from the picture before scaling: here 540 of 1000 rows, starting at row 220.
    // The larger of 1000 / 4000 and 268 / 540 is the scale, so the height decides and the surplus
    // width hangs over on the left.
    EXPECT_EQ(wide.source, (AtlasRect{0, 220, 4000, 540}));
    EXPECT_NEAR(wide.target.width, 4000 * 268.0 / 540, 1e-9);
    EXPECT_LT(wide.target.x, 0);
    EXPECT_NEAR(wide.target.x + wide.target.width, 1000, 1e-9);
    EXPECT_NEAR(wide.target.y, 0, 1e-9);
    // A banner wider than the picture: scaled up to cover the width.
    const ArtPlacement narrow = hero_band(400, 500, 1200, 268);
    EXPECT_DOUBLE_EQ(narrow.target.width, 1200);
    EXPECT_DOUBLE_EQ(narrow.target.x, 0);
    EXPECT_DOUBLE_EQ(narrow.target.height, 270 * 3.0);
    // The scale is 1200 / 400 = 3, which makes the 270-row band 810 high. The surplus is split
    // evenly above and below, giving y = -271.
    EXPECT_DOUBLE_EQ(narrow.target.y, (268 - 810) / 2.0);

    // This picture is fitted by height and never cropped here: 184 / 400 * 800 = 368 wide, with
    // its right side on the banner's, 1000 - 368 = 632.
    const ArtPlacement fitted = journal_hero_art(800, 400, 1000, 184);
    EXPECT_DOUBLE_EQ(fitted.target.height, 184);
    EXPECT_DOUBLE_EQ(fitted.target.width, 368);
    EXPECT_DOUBLE_EQ(fitted.target.x, 632);
    EXPECT_EQ(day_volume_art(500, 300), (AtlasRect{150, 90, 200, 120}));
}

}  // namespace
}  // namespace lorvane::history
