// The vault's nine-slice cells, the card tooltip's texts and place, and the
// button glow.
#include "features/shell/vault_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::shell {
namespace {

// The corners shown on screen may be smaller than the margin asked for. Here the margin is 30 but
// the panel is only 60 wide, so the corners come out at 20, a third of the width, in both
// directions. The source corners stay at 23, since only the target has to fit.
TEST(VaultRules, NineSliceCellsKeepTheCornersApart) {
    const auto cells = nine_slice_cells(100, 100, {0, 0, 60, 300}, 30);
    EXPECT_EQ(cells[0].source, (RectF{0, 0, 23, 23}));
    EXPECT_EQ(cells[0].target, (RectF{0, 0, 20, 20}));
    // Index 4 is the centre cell. It takes what the corners leave: 100 - 2 * 23 = 54 of the image,
    // and 60 - 2 * 20 = 20 by 300 - 2 * 20 = 260 of the panel.
    EXPECT_EQ(cells[4].source, (RectF{23, 23, 54, 54}));
    EXPECT_EQ(cells[4].target, (RectF{20, 20, 20, 260}));
    EXPECT_EQ(cells[8].source, (RectF{77, 77, 23, 23}));
    EXPECT_EQ(cells[8].target, (RectF{40, 280, 20, 20}));
    // A panel smaller than three margins: the corners touch at most.
    for (const RectF& rect : {RectF{10, 5, 40, 50}, RectF{0, 0, 89, 89}, RectF{3, 3, 12, 200}}) {
        const auto small = nine_slice_cells(256, 180, rect, 30);
        for (const SliceCell& cell : small) {
            EXPECT_GE(cell.target.width, 0);
            EXPECT_GE(cell.target.height, 0);
        }
        // Cells 0, 2 and 6 are the top left, top right and bottom left corners. The slack of 1e-9
        // is for sizes such as 40 / 3, which a double cannot hold exactly.
        EXPECT_LE(small[0].target.x + small[0].target.width, small[2].target.x + 1e-9);
        EXPECT_LE(small[0].target.y + small[0].target.height, small[6].target.y + 1e-9);
        // The last cell must end on the panel's far edges even when the panel does not start at 0,
        // so a forgotten offset shows up here.
        EXPECT_DOUBLE_EQ(small[8].target.x + small[8].target.width, rect.x + rect.width);
        EXPECT_DOUBLE_EQ(small[8].target.y + small[8].target.height, rect.y + rect.height);
    }
    // Cells come row by row and tile the panel.
    double area = 0;
    for (const SliceCell& cell : cells) area += cell.target.width * cell.target.height;
    EXPECT_DOUBLE_EQ(area, 60.0 * 300);
}

struct VaultTooltipCase {
    const char* what;
    Value card;
    // Read for ownership_known, owned and dust; a row leaves out members to test their defaults.
    Value ownership;
    VaultTooltipText expected;
};

TEST(VaultRules, TooltipTexts) {
    const Value fireball = Value::map({{"name", "Fireball"}, {"rarity", "COMMON"}, {"cardClass", "MAGE"},
                                       {"text", "Deal $6 damage."}});
    // The last line of the tooltip depends on ownership_known, and a missing flag counts as known.
    // When it is false, a count of 0 reads as unresolved and a count of 2 as a lower bound, both
    // without dust. The title falls back from name to id to "Card". A missing rarity leaves its
    // side blank but keeps the separator. Line breaks become spaces only in the text that starts
    // with [x]; without that mark they stay.
    const std::vector<VaultTooltipCase> cases{
        {"unresolved", fireball, Value::map({{"ownership_known", false}, {"owned", 0}}),
         {"Fireball", "Common  \u00b7  Mage", "Deal $6 damage.", "Ownership unresolved"}},
        {"partial", fireball, Value::map({{"ownership_known", false}, {"owned", 2}}),
         {"Fireball", "Common  \u00b7  Mage", "Deal $6 damage.", "At least 2 owned \u00b7 Partial collection data"}},
        {"known", fireball, Value::map({{"owned", 2}, {"dust", 1600}}),
         {"Fireball", "Common  \u00b7  Mage", "Deal $6 damage.", "2 owned   \u00b7   1,600 base dust value"}},
        {"meta", Value::map({{"id", "X_1"}, {"rarity", "LEGENDARY"}, {"cardClass", "DEMONHUNTER"}}),
         Value::map({{"ownership_known", true}}),
         {"X_1", "Legendary  \u00b7  Demon Hunter", "Select to inspect this card.",
          "0 owned   \u00b7   0 base dust value"}},
        {"no class", Value::map({{"name", "Wisp"}, {"rarity", "COMMON"}}), Value::map({}),
         {"Wisp", "Common  \u00b7  Neutral", "Select to inspect this card.", "0 owned   \u00b7   0 base dust value"}},
        {"markup", Value::map({{"name", "Bolt"}, {"text", "<b>Battlecry:</b> Deal 2 [x]damage"}}), Value::map({}),
         {"Bolt", "  \u00b7  Neutral", "Battlecry: Deal 2 damage", "0 owned   \u00b7   0 base dust value"}},
        {"hand-broken lines", Value::map({{"name", "Tavish"}, {"text", "[x]<b>Battlecry:</b> Discover\nand cast 2\nSecrets."}}),
         Value::map({}), {"Tavish", "  \u00b7  Neutral", "Battlecry: Discover and cast 2 Secrets.",
                          "0 owned   \u00b7   0 base dust value"}},
        {"own line breaks", Value::map({{"name", "Scroll"}, {"text", "Discover a spell.\nIt costs (1) less."}}),
         Value::map({}), {"Scroll", "  \u00b7  Neutral", "Discover a spell.\nIt costs (1) less.",
                          "0 owned   \u00b7   0 base dust value"}},
        {"empty record", Value::map({}), Value::map({}),
         {"Card", "  \u00b7  Neutral", "Select to inspect this card.", "0 owned   \u00b7   0 base dust value"}},
        {"not a record", Value(), Value(),
         {"Card", "  \u00b7  Neutral", "Select to inspect this card.", "0 owned   \u00b7   0 base dust value"}},
    };
    for (const VaultTooltipCase& c : cases) {
        // Names the row in a failure, since the rows share one assertion.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vault_tooltip_text(c.card, c.ownership), c.expected);
    }
}

TEST(VaultRules, TooltipPositionStaysInTheArea) {
    // With room to spare the tooltip opens 22 right of and 16 below the pointer. At x = 1500 it
    // would end at 1500 + 22 + 310 = 1832, past 1600, so it flips to the left side.
    const Rect area{0, 0, 1600, 900};
    const Size size{310, 180};
    // Room on the right and below.
    EXPECT_EQ(vault_tooltip_position({100, 100}, size, area), (Point{122, 116}));
    // Near the right edge it opens left of the pointer.
    EXPECT_EQ(vault_tooltip_position({1500, 100}, size, area), (Point{1500 - 310 - 16, 116}));
    // Near the bottom its bottom ends 8 above the area's last row.
    const Point low = vault_tooltip_position({100, 850}, size, area);
    // The area's last row is 899, so the tooltip ends at 891 and starts at y = 711.
    EXPECT_EQ(low.y + size.height, 899 - 8);
    // Never left of or above the area.
    const Rect offset{200, 100, 300, 150};
    // The tooltip is larger than this area, so it cannot fit. Flipping left gives 210 - 310 - 16 =
    // -116 and moving up gives 891 - 750 - 180 = -39, both outside, so the top left corner of the
    // area wins.
    const Point clamped = vault_tooltip_position({210, 105}, size, offset);
    EXPECT_EQ(clamped, (Point{200, 100}));
}

// The flag lifts the zero end from 0 to 22 but leaves the full end at 38. Without it the alpha
// grows in proportion: 0.5 * 38 = 19.
TEST(VaultRules, GlowAlpha) {
    EXPECT_EQ(vault_glow_alpha(0, true), 22);
    EXPECT_EQ(vault_glow_alpha(1, false), 38);
    EXPECT_EQ(vault_glow_alpha(1, true), 38);
    EXPECT_EQ(vault_glow_alpha(0, false), 0);
    EXPECT_EQ(vault_glow_alpha(0.5, false), 19);
}

}  // namespace
}  // namespace lorvane::shell
