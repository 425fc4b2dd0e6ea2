/*
 * Checks the layout arithmetic for help cards, dropdowns and the drawn parts of a catalog. The
 * functions take sizes and rectangles and return new ones, so tables of numbers are enough and
 * nothing is drawn. Both popup tests place their boxes in the same 800 by 800 area, while the
 * catalog tests pass their own sizes. Many rows sit at a limit, where a value is capped, flipped
 * to the other side or cut to nothing.
 */
#include "features/shell/popup_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "features/shell/catalog_geometry.h"

namespace lorvane::shell {
namespace {

const Rect kPopupArea{0, 0, 800, 800};

TEST(HelpCardGeometry, WidthHeightAndPlacement) {
    // A first argument above 650 selects 460 instead of 340. The area then caps the width at its
    // own less 12, so 300 gives 288.
    EXPECT_EQ(help_card_width(651, 800), 460);
    EXPECT_EQ(help_card_width(650, 800), 340);
    EXPECT_EQ(help_card_width(651, 300), 288);
    EXPECT_EQ(help_card_height({20, 48}), 107);
    // The third block of 32 adds 41 to the height, so 9 of spacing comes with it.
    EXPECT_EQ(help_card_height({20, 48, 32}), 148);

    struct Case {
        const char* name;
        Rect anchor;
        Size card;
        Point expected;
    };
    // Below means 6 under the anchor: 300 + 30 + 6 = 336. In the second row that would end at 905,
    // past 800, so the card goes above: 760 - 120 - 7 = 633.
    const std::vector<Case> cases = {
        {"below the anchor", {100, 300, 40, 30}, {340, 120}, {100, 336}},
        {"moved left, above the anchor, 7 away", {700, 760, 19, 19}, {340, 120}, {453, 633}},
        {"kept 6 inside the left edge", {-50, 10, 19, 19}, {340, 120}, {6, 35}},
        {"never above the top + 6", {100, 50, 19, 19}, {340, 760}, {100, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(help_card_position(c.anchor, c.card, kPopupArea), c.expected) << c.name;
}

TEST(DropdownGeometry, MetricsSizeAndPlacement) {
    // At scale 0.5 the first and last values stop shrinking: half of 13 and half of 28 would be
    // 6.5 and 14, but 11 and 23 are kept.
    EXPECT_EQ(dropdown_metrics(0.5), (DropdownMetrics{11, 10, 23}));
    EXPECT_EQ(dropdown_metrics(1.0), (DropdownMetrics{13, 20, 28}));
    EXPECT_EQ(dropdown_metrics(2.5), (DropdownMetrics{32, 50, 70}));
    EXPECT_DOUBLE_EQ(dropdown_scale(90, 300), 0.4);
    // A second argument of 0 acts as 1, so there is no division by zero.
    EXPECT_DOUBLE_EQ(dropdown_scale(150, 0), 150.0);
    // 90 is widened to the minimum of 140, and 30 times 28 would be 840, so the height is held at
    // 350.
    EXPECT_EQ(dropdown_size(30, 28, 90), (Size{140, 350}));
    EXPECT_EQ(dropdown_size(3, 10, 300), (Size{300, 83}));

    struct Case {
        const char* name;
        Rect select;
        Size size;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {"below the select", {100, 200, 200, 32}, {200, 350}, {100, 234, 200, 350}},
        {"near the bottom-right: left and above", {700, 700, 90, 32}, {140, 350}, {653, 347, 140, 350}},
        {"taller than the room above: at the top + 6", {100, 100, 200, 32}, {200, 750}, {100, 6, 200, 750}},
        {"taller than the area: cut to it less 12", {100, 100, 200, 32}, {200, 900}, {100, 6, 200, 788}},
    };
    for (const auto& c : cases) EXPECT_EQ(dropdown_placement(c.select, c.size, kPopupArea), c.expected) << c.name;
}

TEST(CatalogGeometry, GlassRegionsFollowTheAtlasSize) {
    // Each axis has its own scale: 836 is exactly half of 1672, but 470 is slightly less than half
    // of 941. The results are whole numbers.
    for (const Rect& region : {GLASS_REGIONS.parchment, GLASS_REGIONS.navy_symbol, GLASS_REGIONS.wine_symbol,
                               GLASS_REGIONS.teal_symbol}) {
        EXPECT_EQ(glass_region(region, 1672, 941), region);
        EXPECT_EQ(glass_region(region, 3344, 1882),
                  (Rect{region.x * 2, region.y * 2, region.width * 2, region.height * 2}));
    }
    EXPECT_EQ(glass_region(GLASS_REGIONS.parchment, 836, 470), (Rect{144, 207, 430, 238}));
    EXPECT_EQ(glass_region(GLASS_REGIONS.navy_symbol, 836, 470), (Rect{173, 185, 20, 14}));
    EXPECT_EQ(glass_region(GLASS_REGIONS.wine_symbol, 836, 470), (Rect{326, 185, 20, 14}));
}

TEST(CatalogGeometry, BookmarkLayoutTable) {
    struct Case {
        int width;
        bool period, rank;
        int bar_width, button, spacing;
    };
    // Showing a period or a rank takes 400 from the bar, even if only one is there: 700 leaves
    // 300. Without both the bar keeps the full width.
    const std::vector<Case> cases = {
        {1000, true, true, 600, 40, 12},
        {700, true, false, 300, 22, 2},
        {700, false, false, 700, 40, 12},
        {50, false, false, 50, 22, 2},  // negative quotients floor, then the bounds hold
    };
    for (const auto& c : cases) {
        const BookmarkLayout layout = bookmark_layout(c.width, c.period, c.rank);
        EXPECT_EQ(layout.bar, (Rect{0, 0, c.bar_width, 60})) << c.width;
        EXPECT_EQ(layout.button, (Size{c.button, 58})) << c.width;
        EXPECT_EQ(layout.spacing, c.spacing) << c.width;
        EXPECT_EQ(layout.period.has_value(), c.period);
        EXPECT_EQ(layout.rank.has_value(), c.rank);
    }
    const BookmarkLayout wide = bookmark_layout(1000, true, true);
    // The period ends at 975, 25 before the edge. The rank ends at 815, 5 before the period, and
    // starts where the bar stops.
    EXPECT_EQ(wide.period, (Rect{820, 24, 155, 32}));
    EXPECT_EQ(wide.rank, (Rect{600, 24, 215, 32}));
}

TEST(CatalogGeometry, ParchmentBandsBandRectAndWash) {
    const std::vector<BandPair> bands = parchment_bands(600, 120, 92, 952);
    // The bands join without gaps on both sides: the targets add up to 600 and the sources to 952.
    const std::vector<BandPair> expected = {
        {{0, 120}, {0, 176}}, {{120, 92}, {176, 184}}, {{212, 365}, {360, 546}}, {{577, 23}, {906, 46}}};
    EXPECT_EQ(bands, expected);
    EXPECT_TRUE(parchment_bands(600, 0, 92, 952).empty());
    // A header taller than the room leaves the middle band empty, never negative.
    EXPECT_EQ(parchment_bands(100, 60, 92, 476)[2].target, (Band{152, 0}));

    EXPECT_EQ(bookmark_band_rect(860, 600, 88), (RectF{20, 20, 820, 64}));
    EXPECT_EQ(bookmark_band_rect(860, 952, 0), (RectF{20, 40, 820, 128}));
    const RectF wash = parchment_wash(1000, 600);
    EXPECT_DOUBLE_EQ(wash.x, 28);
    EXPECT_DOUBLE_EQ(wash.y, 234);
    EXPECT_DOUBLE_EQ(wash.width, 944);
    EXPECT_DOUBLE_EQ(wash.height, 339);
}

TEST(CatalogGeometry, SpineCapKeepsProportionsWithinAFifthOfTheWidth) {
    // Sheet 600 x 300: band 100 high, source cap 102.
    EXPECT_DOUBLE_EQ(spine_cap(1000, 40, 600, 300), 40.8);
    EXPECT_DOUBLE_EQ(spine_cap(100, 40, 600, 300), 22.0);
}

}  // namespace
}  // namespace lorvane::shell
