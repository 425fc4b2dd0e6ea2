/*
 * Checks the pure helpers behind the collection page: the texts and colours of a card tile, the
 * choice of a popularity window, and the geometry for stretching a framed picture. The tile
 * helpers read loosely typed Values, so many cases feed them missing or wrongly typed entries and
 * expect a default instead of an error. Names pass through two steps, first split into words and
 * then wrapped by a caller's fit test, which lets the tests run without fonts.
 */
#include "features/collection/tile_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "features/collection/album_slices.h"
#include "features/collection/popularity_window.h"

namespace lorvane::collection {
namespace {

// Unknown ownership turns the count into a lower bound, so 3 reads "≥3" instead of "×3". The pill
// depends on the known flag alone, which is why it says "NOT OWNED" even in the row with 2 copies.
// Each row passes 1 extra copy, but only the first row's line mentions it.
TEST(TileTexts, OwnershipCasesGiveSealBadgePillAndLine) {
    struct Case {
        bool known;
        std::int64_t owned;
        const char* seal;
        const char* badge;
        const char* pill;
        const char* line;
    };
    const std::vector<Case> cases{
        {true, 2, "\u00d72", "\u00d72", "NOT OWNED", "Owned 2  \u00b7  Extra 1"},
        {true, 0, "\u2014", "\u00d70", "NOT OWNED", "Not owned"},
        {false, 3, "\u22653", "\u22653", "UNRESOLVED", "Owned \u22653 \u00b7 Partial data"},
        {false, 0, "?", "\u22650", "UNRESOLVED", "Ownership unresolved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(seal_text(c.known, c.owned), c.seal);
        EXPECT_EQ(badge_text(c.known, c.owned), c.badge);
        EXPECT_EQ(pill_text(c.known), c.pill);
        EXPECT_EQ(ownership_line(c.known, c.owned, 1), c.line);
    }
}

// Case does not matter, and "FREE", empty text and the unlisted "MYTHIC" all get the same pair of
// colours.
TEST(TileTexts, RarityColorsFallBackToCommon) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"legendary", "#ffc86a", "#9f591d"}, {"FREE", "#dce5ef", "#75849a"}, {"", "#dce5ef", "#75849a"},
        {"Epic", "#cf91ff", "#6d35a4"},      {"rare", "#71b7ff", "#225a9c"}, {"MYTHIC", "#dce5ef", "#75849a"},
    };
    for (const auto& [rarity, bright, deep] : cases) {
        EXPECT_EQ(rarity_colors(rarity).bright, bright) << rarity;
        EXPECT_EQ(rarity_colors(rarity).deep, deep) << rarity;
    }
}

// Each entry is checked on its own, so one bad value does not spoil the others. Types are strict:
// 2.0 is not taken as the count 2, nor "3" as 3. The text "yes" gives true only because true is
// the default for known; a real false is kept.
TEST(TileTexts, TileStateReadsDefaultsForMissingOrWrongValues) {
    const std::vector<std::tuple<Value, std::int64_t, bool, std::int64_t>> cases{
        {Value(), 0, true, 0},
        {Value("not a map"), 0, true, 0},
        {Value::map({}), 0, true, 0},
        {Value::map({{"owned", 2}, {"ownership_known", false}, {"extra_copies", 1}}), 2, false, 1},
        {Value::map({{"owned", -4}, {"ownership_known", "yes"}, {"extra_copies", 1.5}}), 0, true, 0},
        {Value::map({{"owned", 2.0}, {"extra_copies", "3"}}), 0, true, 0},
    };
    for (const auto& [state, owned, known, extras] : cases) {
        const TileOwnership read = tile_ownership(state);
        EXPECT_EQ(read.owned, owned);
        EXPECT_EQ(read.known, known);
        EXPECT_EQ(read.extras, extras);
    }
}

TEST(TileTexts, NameFallsBackToIdThenUnknownAndRarityToCommon) {
    EXPECT_EQ(tile_name(Value::map({{"name", "Wisp"}, {"id", "CS2_231"}})), "Wisp");
    // A card id is never shown as a name; a set tag before a name is left off.
    EXPECT_EQ(tile_name(Value::map({{"name", ""}, {"id", "CS2_231"}})), "Unknown card");
    EXPECT_EQ(tile_name(Value::map({{"name", "[CORE 2024] Cheat Death"}, {"id", "CORE_LOOT_204"}})), "Cheat Death");
    // Without a closing bracket there is no complete set tag, so the text stays whole.
    EXPECT_EQ(tile_name(Value::map({{"name", "[Unfinished"}})), "[Unfinished");
    EXPECT_EQ(tile_name(Value::map({{"name", 5}})), "Unknown card");
    EXPECT_EQ(tile_name(Value::map({})), "Unknown card");
    EXPECT_EQ(tile_name(Value("CS2_231")), "Unknown card");
    EXPECT_EQ(tile_rarity(Value::map({{"rarity", "legendary"}})), "LEGENDARY");
    EXPECT_EQ(tile_rarity(Value::map({})), "COMMON");
}

// Line one takes words while the fit test accepts them, and the rest goes to line two. "Beta
// Gamma" fails one_word yet stays together, so line two is not split again.
TEST(TileTexts, NameWrapKeepsFirstWordThenFillsSecondLine) {
    const auto one_word = [](std::string_view line) { return line.find(' ') == std::string_view::npos; };
    EXPECT_EQ(wrap_tile_name(tile_name_words("Alpha Beta Gamma"), one_word),
              (std::vector<std::string>{"Alpha", "Beta Gamma"}));
    const auto wide = [](std::string_view line) { return line.size() <= 12; };
    EXPECT_EQ(wrap_tile_name(tile_name_words("Wisp"), wide), (std::vector<std::string>{"Wisp"}));
    // The double blank is lost because the words are joined again with single ones.
    EXPECT_EQ(wrap_tile_name(tile_name_words("Arcane  Key"), wide), (std::vector<std::string>{"Arcane Key"}));
    // With 12 characters allowed, "Sir Finley" has 10 and adding "of" would make 13, so the break
    // falls there.
    EXPECT_EQ(wrap_tile_name(tile_name_words("Sir Finley of the Sands"), wide),
              (std::vector<std::string>{"Sir Finley", "of the Sands"}));
    // A first word wider than the area stays alone on line one.
    EXPECT_EQ(wrap_tile_name(tile_name_words("Extraordinarily Long"), wide),
              (std::vector<std::string>{"Extraordinarily", "Long"}));
    EXPECT_TRUE(wrap_tile_name(tile_name_words(""), wide).empty());
}

// The fallback runs one way: a missing "expansion" gives "last_3_days", but a missing
// "last_3_days" gives nothing even when "expansion" is there.
TEST(PopularityWindow, SelectedElseRecentElseNothing) {
    const auto model = std::make_shared<const cards::CardPopularityModel>();
    const cards::PopularityModels recent_only{{"last_3_days", model}};
    const cards::PopularityModels both{{"last_3_days", model}, {"expansion", model}};
    EXPECT_EQ(rendered_window(recent_only, "expansion"), "last_3_days");
    EXPECT_EQ(rendered_window(both, "expansion"), "expansion");
    EXPECT_EQ(rendered_window(both, "last_3_days"), "last_3_days");
    EXPECT_EQ(rendered_window({}, "last_3_days"), std::nullopt);
    EXPECT_EQ(rendered_window({{"expansion", model}}, "last_3_days"), std::nullopt);
}

// The edge is measured in the source, the cap in the target. A source width of 860 gives an edge
// of 24, but a target height of 60 limits the cap to a third, 20, so the corners shrink from 24 to
// 20.
TEST(AlbumSlices, EdgeCapBandAndCells) {
    const AlbumSlices wide = album_slices(860, 476, 1000, 60);
    EXPECT_EQ(wide.edge, 24);
    EXPECT_DOUBLE_EQ(wide.cap, 20);
    EXPECT_LT(wide.cap, 24);
    EXPECT_EQ(wide.band, (SliceRect{24, 476 * 0.43, 860 - 48, 476 * 0.48}));
    EXPECT_EQ(wide.cells[0].source, (SliceRect{0, 0, 24, 24}));
    EXPECT_EQ(wide.cells[0].target, (SliceRect{0, 0, 20, 20}));
    EXPECT_EQ(wide.cells[3].source, (SliceRect{0, 24, 24, 476 - 48}));
    // Index 4 is the right edge, not the centre: the cells run row by row and leave the middle
    // out.
    EXPECT_EQ(wide.cells[4].target, (SliceRect{980, 20, 20, 20}));
    EXPECT_EQ(wide.cells[7].source, (SliceRect{836, 452, 24, 24}));
    EXPECT_EQ(wide.cells[7].target, (SliceRect{980, 40, 20, 20}));

    // 430 × 24 ÷ 860 = 12 and 1075 × 24 ÷ 860 = 30 exactly.
    EXPECT_EQ(album_slices(430, 238, 300, 300).edge, 12);
    EXPECT_EQ(album_slices(1075, 238, 300, 300).edge, 30);
    EXPECT_DOUBLE_EQ(album_slices(860, 476, 300, 300).cap, 24);
    // 1.5 → 2, 16.5 → 16: halves go to the even neighbour.
    EXPECT_EQ(album_slices(53.75, 100, 300, 300).edge, 2);
    EXPECT_EQ(album_slices(591.25, 100, 300, 300).edge, 16);
    // The shorter target side sets the limit, here the width: 60 ÷ 3 = 20.
    EXPECT_DOUBLE_EQ(album_slices(860, 476, 60, 300).cap, 20);
}

}  // namespace
}  // namespace lorvane::collection
