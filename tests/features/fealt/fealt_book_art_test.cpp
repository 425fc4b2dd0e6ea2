/*
 * Checks how class names from deck data become keys for book artwork, first for single values and
 * then for a list of decks. The second step gives a fixed array of three keys, whatever the length
 * of the list.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_artwork.h"

namespace lorvane::fealt {
namespace {

// Case, blanks, underscores and hyphens are ignored, and "Monk" and "panda" are further names for
// PANDAREN. Unlisted names and values that are not text, such as 7 or a list holding "MAGE", end
// as NEUTRAL.
TEST(FealtBookArt, ArtKeysOfValues) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value("Monk"), "PANDAREN"},          {Value("panda"), "PANDAREN"},
        {Value("Pan da"), "PANDAREN"},        {Value("PANDAREN"), "PANDAREN"},
        {Value("pan_da-ren"), "PANDAREN"},    {Value("Death Knight"), "DEATHKNIGHT"},
        {Value("death_knight"), "DEATHKNIGHT"}, {Value("death-knight"), "DEATHKNIGHT"},
        {Value("Demon Hunter"), "DEMONHUNTER"}, {Value("mage"), "MAGE"},
        {Value("WARRIOR"), "WARRIOR"},        {Value(""), "NEUTRAL"},
        {Value(), "NEUTRAL"},                 {Value("Dragon"), "NEUTRAL"},
        {Value("neutral"), "NEUTRAL"},        {Value(7), "NEUTRAL"},
        {Value::list({Value("MAGE")}), "NEUTRAL"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(book_art_class(value), expected) << static_cast<int>(value.kind());
    }
    EXPECT_EQ(BOOK_ART_CLASSES.size(), 12U);
    EXPECT_EQ(BOOK_ART_CLASSES.back(), "PANDAREN");
}

// The keys keep the order of the decks, and free places are filled with NEUTRAL.
TEST(FealtBookArt, SignatureOfQualifiedDecks) {
    using Sig = std::array<std::string, 3>;
    const Value one_mage = Value::list({Value::map({{"class_name", Value("MAGE")}})});
    EXPECT_EQ(book_art_signature(one_mage), (Sig{"MAGE", "NEUTRAL", "NEUTRAL"}));
    const Value class_only = Value::list({Value::map({{"class", Value("warrior")}})});
    EXPECT_EQ(book_art_signature(class_only), (Sig{"WARRIOR", "NEUTRAL", "NEUTRAL"}));
    const Value four = Value::list({
        Value::map({{"class_name", Value("Monk")}, {"class", Value("MAGE")}}),
        Value::map({{"class_name", Value("")}, {"class", Value("Rogue")}}),
        Value::map({{"class_name", Value("Dragon")}}),
        Value::map({{"class_name", Value("PRIEST")}}),
    });
    // class_name wins over class unless it is empty, as with the Rogue. "Dragon" still takes the
    // third place as NEUTRAL, so PRIEST in fourth does not move up.
    EXPECT_EQ(book_art_signature(four), (Sig{"PANDAREN", "ROGUE", "NEUTRAL"}));
    EXPECT_EQ(book_art_signature(Value::list({})), (Sig{"NEUTRAL", "NEUTRAL", "NEUTRAL"}));
    EXPECT_EQ(book_art_signature(Value()), (Sig{"NEUTRAL", "NEUTRAL", "NEUTRAL"}));
}

}  // namespace
}  // namespace lorvane::fealt
