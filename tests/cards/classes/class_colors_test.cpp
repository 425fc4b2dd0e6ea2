/*
 * Checks the two steps from a deck's label to its colours: finding a class key in free text, and
 * looking up the theme of a class key. The first gives an empty key when no class is found, and
 * the second falls back to the neutral theme, so neither reports an error for odd input. The last
 * test holds the theme table and the display names against the list of classes.
 */
#include "cards/classes/class_colors.h"

#include <gtest/gtest.h>

#include "cards/card_test_support.h"
#include "cards/classes/class_presentation.h"
#include "cards/decks/deck_classes.h"

namespace lorvane::cards {
namespace {

// Class names match as whole words, with spaces or hyphens between them: "DK-Rainbow" is found but
// "DKRainbow" is not. "Demon Hunter Aggro" must not end as HUNTER, and of two classes the one
// named first wins, so "Mage Warrior Combo" gives MAGE. Values that are not strings give an empty
// key.
TEST(ClassColors, ClassFromLabel) {
    const std::pair<Value, std::string_view> cases[] = {
        {"Rainbow DK", "DEATHKNIGHT"},
        {"DK-Rainbow", "DEATHKNIGHT"},
        {"DKRainbow", ""},
        {"Big Demon-Hunter", "DEMONHUNTER"},
        {"Demon Hunter Aggro", "DEMONHUNTER"},
        {"Hunter", "HUNTER"},
        {"Mage Warrior Combo", "MAGE"},
        {"Priest's Control", "PRIEST"},
        {"D\u212A Aggro", "DEATHKNIGHT"},  // Kelvin sign: full case folding
        {"Death  Knight", "DEATHKNIGHT"},
        {"Pure Paladin 2", "PALADIN"},
        {"Caf\u00e9 Rogue", "ROGUE"},
        {"", ""},
        {Value(), ""},
        {Value(false), ""},
        {Value(7), ""},
    };
    for (const auto& [label, key] : cases) EXPECT_EQ(class_from_label(label), key) << write_json(label);
    EXPECT_EQ(class_from_label(std::string_view("Hunter")), "HUNTER");
}

// The lookup ignores case and underscores but not spaces: "death_knight" finds its theme, while
// "Death Knight" gets the neutral one. A display label thus has to go through class_from_label
// first.
TEST(ClassColors, ClassTheme) {
    const struct {
        Value value;
        std::string_view base;
        std::string_view accent;
    } cases[] = {
        {"mage", "#657AAD", "#A9BDF2"},         {"death_knight", "#354B5C", "#83A9BC"},
        {"DeathKnight", "#354B5C", "#83A9BC"},  {"DEATHKNIGHT", "#354B5C", "#83A9BC"},
        {"Death Knight", "#4B4A48", "#A9A49B"}, {"", "#4B4A48", "#A9A49B"},
        {Value(), "#4B4A48", "#A9A49B"},        {"NEUTRAL", "#4B4A48", "#A9A49B"},
    };
    for (const auto& c : cases) {
        const Value& theme = class_theme(c.value);
        EXPECT_EQ(theme["base"], Value(c.base)) << write_json(c.value);
        EXPECT_EQ(theme["accent"], Value(c.accent)) << write_json(c.value);
    }
    EXPECT_TRUE(class_theme("mage").same(class_theme(Value("MAGE"))));
    EXPECT_TRUE(class_theme("mage").same(HEARTHSTONE_CLASS_THEME["MAGE"]));
    EXPECT_TRUE(class_theme(Value()).same(NEUTRAL_CLASS_THEME));
    EXPECT_TRUE(class_theme("").same(class_theme("Death Knight")));
}

TEST(ClassColors, EveryClassHasColoursAndAName) {
    // Equal sizes alone would not reveal a misspelt key, so the loop also requires that no class
    // falls back to the neutral theme.
    ASSERT_EQ(HEARTHSTONE_CLASS_THEME.size(), CLASS_NAMES.size());
    for (const std::string_view key : CLASS_NAMES) {
        EXPECT_FALSE(class_theme(key).same(NEUTRAL_CLASS_THEME)) << key;
        EXPECT_TRUE(class_display_name(key).has_value()) << key;
    }
    EXPECT_EQ(class_display_name("DEMONHUNTER"), "Demon Hunter");
    EXPECT_EQ(class_display_name("NEUTRAL"), std::nullopt);
}

}  // namespace
}  // namespace lorvane::cards
