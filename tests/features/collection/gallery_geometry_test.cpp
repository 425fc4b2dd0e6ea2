// The Cards page's layout arithmetic and widget tables.
#include "features/collection/gallery_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::collection {
namespace {

// The expected columns fit one per 100 of width, held between 2 and 5: 499 gives 4, 150 is raised
// to 2 and 1200 is cut to 5. Capacity is columns times the 2 rows. Cell width is a whole-number
// division, so 499 / 4 gives 124, and a width of 1 gives cells 0 wide.
TEST(GalleryGeometry, FitsColumnsRowsAndCapacity) {
    struct Case {
        std::int64_t width;
        std::int64_t columns;
        std::int64_t capacity;
    };
    for (const Case& c : std::vector<Case>{{499, 4, 8}, {500, 5, 10}, {150, 2, 4}, {1, 2, 4}, {1200, 5, 10}}) {
        SCOPED_TRACE(c.width);
        const GalleryFit fit = gallery_fit(c.width, 400, 0, 40);
        EXPECT_EQ(fit.columns, c.columns);
        EXPECT_EQ(fit.rows, 2);
        EXPECT_EQ(fit.capacity, c.capacity);
        EXPECT_EQ(fit.cell.width, c.width / c.columns);
        EXPECT_EQ(fit.cell.height, 200);
    }
}

// The last two arguments are the current page and the capacity it was counted with. Page 2 of 40
// starts at card 80, which lies on page 8 once a page holds 10. In the 499 case card 50 falls on
// page 6, which covers cards 48 to 55 counting from 0.
TEST(GalleryGeometry, NewCapacityKeepsTheFirstCardOnItsPage) {
    EXPECT_EQ(gallery_fit(500, 400, 2, 40).page, 8);
    EXPECT_EQ(gallery_fit(500, 400, 3, 10).page, 3);  // same capacity: the page stays
    EXPECT_EQ(gallery_fit(499, 400, 5, 10).page, 6);  // first card 50 of 8 a page
    EXPECT_EQ(gallery_fit(500, 400, 0, 40).page, 0);
}

// Two margins stay fixed at 40 and 26 while the others shrink with the size down to a minimum. At
// 340 the 230 becomes 78 in proportion, but the 105 would become 35 and is held at 42.
TEST(GalleryGeometry, LeafMarginsAndPreviewHeight) {
    EXPECT_EQ(leaf_margins(1000), (LeafMargins{40, 105, 26, 230}));
    EXPECT_EQ(preview_height(1000), 410);
    EXPECT_EQ(leaf_margins(340), (LeafMargins{40, 42, 26, 78}));
    EXPECT_EQ(preview_height(340), 173);
    EXPECT_EQ(leaf_margins(100), (LeafMargins{40, 42, 26, 40}));
    EXPECT_EQ(preview_height(100), 150);
}

TEST(GalleryGeometry, LeafLeftMarginClearsTheStretchedInnerRule) {
    struct Case {
        std::int64_t width;
        std::int64_t margin;
    };
    // The rule stands at 63 * 0.45 / 0.482 / 1600 of the width: about 29.4
    // at 800, 47.4 at 1290, 56.9 at 1550; the margin is 40 until the rule
    // passes 30.
    for (const Case c : {Case{0, 40}, Case{800, 40}, Case{816, 40}, Case{1290, 58}, Case{1550, 67}}) {
        EXPECT_EQ(leaf_left_margin(c.width), c.margin) << c.width;
        const double rule = 63.0 * 0.45 * static_cast<double>(c.width) / (0.482 * 1600.0);
        // Checks the clearance of 10 independently of the table, with 0.01 of slack for
        // floating-point error.
        EXPECT_GE(static_cast<double>(leaf_left_margin(c.width)), rule + 9.99) << c.width;
    }
}

// The first two arguments are the toggle's right and bottom pixels, and the width is the page's,
// capped at 880. Since the right pixel belongs to the popup, the left edge is 1199 - 880 + 1 =
// 320. In the third case the left edge would be -479 and becomes 0, and the top would be 806 and
// becomes 900 - 300 = 600. In the last case the screen's own origin counts: 1600 + 1000 - 880 =
// 1720.
TEST(GalleryGeometry, AdvancedPopupOpensBelowTheToggleInsideTheScreen) {
    const PopupRect screen{0, 0, 1600, 900};
    // Room enough: top-right pixel 6 below the toggle's bottom-right pixel.
    EXPECT_EQ(advanced_popup_geometry(1199, 99, 1400, 300, screen), (PopupRect{320, 105, 880, 300}));
    // A narrow page gives a narrow popup.
    EXPECT_EQ(advanced_popup_geometry(599, 99, 500, 300, screen), (PopupRect{100, 105, 500, 300}));
    // Too low: moved up until the bottom fits; too far left: moved right.
    EXPECT_EQ(advanced_popup_geometry(400, 800, 1400, 300, screen), (PopupRect{0, 600, 880, 300}));
    // Too far right on a screen that starts elsewhere.
    EXPECT_EQ(advanced_popup_geometry(3000, 10, 1400, 200, PopupRect{1600, 0, 1000, 900}),
              (PopupRect{1720, 16, 880, 200}));
}

TEST(GalleryGeometry, OwnershipModesCaptionsAndTitles) {
    // Several choices share the "owned" mode, so the mode cannot be turned back into the choice.
    // An unknown choice gives an empty string.
    const std::vector<std::pair<std::string, std::string>> modes{{"all", "owned"},     {"golden", "owned"},
                                                                 {"premium", "owned"}, {"owned", "owned"},
                                                                 {"extras", "extras"}, {"missing", "missing"},
                                                                 {"other", ""}};
    for (const auto& [value, mode] : modes) EXPECT_EQ(mode_for_ownership(value), mode) << value;

    EXPECT_EQ(medallion_caption(std::nullopt), "All classes");
    // This key has no separator to split at, unlike DEMON_HUNTER below, yet both must give two
    // words.
    EXPECT_EQ(medallion_caption("DEATHKNIGHT"), "Death Knight");
    EXPECT_EQ(medallion_caption("NEUTRAL"), "Neutral");
    EXPECT_EQ(medallion_caption("DEMON_HUNTER"), "Demon Hunter");
    EXPECT_EQ(filter_caption("spellSchool"), "Spell School");
    EXPECT_EQ(filter_caption("set"), "Set");

    EXPECT_EQ(placeholder_title(Value::map({{"name", "Fireball"}, {"id", "CS2_029"}})), "Fireball");
    EXPECT_EQ(placeholder_title(Value::map({{"id", "CS2_029"}})), "CS2_029");
    // An empty name counts as missing, so the id takes its place; with neither, the title is
    // empty.
    EXPECT_EQ(placeholder_title(Value::map({{"name", ""}, {"id", "CS2_029"}})), "CS2_029");
    EXPECT_EQ(placeholder_title(Value()), "");
}

TEST(GalleryGeometry, TokenRows) {
    const TokenRows& rows = token_choices();
    std::vector<std::string> rarity;
    for (const TokenChoice& token : rows.rarity) rarity.push_back(token.caption);
    // Three tokens share the same filled diamond, so a caption does not identify a rarity and code
    // has to compare the value instead.
    EXPECT_EQ(rarity, (std::vector<std::string>{"All", "F", "\u25c7", "\u25c6", "\u25c6", "\u25c6"}));
    EXPECT_TRUE(rows.rarity.front().value.is_null());
    EXPECT_EQ(rows.rarity[5].value, Value("LEGENDARY"));
    // The size is asserted first because the checks below index up to 8. The leading entry with a
    // null value shifts the numbers by one, so index 7 shows "6". The last value is the text "7+",
    // while index 1 holds the number 0.
    ASSERT_EQ(rows.mana.size(), 9U);
    EXPECT_TRUE(rows.mana.front().value.is_null());
    EXPECT_EQ(rows.mana[1].value, Value(0));
    EXPECT_EQ(rows.mana[7].caption, "6");
    EXPECT_EQ(rows.mana[8].value, Value("7+"));
}

}  // namespace
}  // namespace lorvane::collection
