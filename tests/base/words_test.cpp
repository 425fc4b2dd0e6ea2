/*
 * Checks how text is cut into words at Unicode white space and how names are folded into keys that
 * compare equal despite case and spacing.
 */
#include "base/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane {
namespace {

TEST(Words, SplitAtUnicodeWhiteSpace) {
    using Words = std::vector<std::string_view>;
    // The literal before the last f is split in two, because a hex escape would otherwise take in
    // the f as another digit.
    const std::pair<std::string, Words> cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"one", {"one"}},
        {"  Big  Game\tHunter \n", {"Big", "Game", "Hunter"}},
        {"a\u00a0b\u2003c\u3000d\u0085e\x1f" "f", {"a", "b", "c", "d", "e", "f"}},
        {"\u200bzero\u200bwidth", {"\u200bzero\u200bwidth"}},  // U+200B is no white space
        {"caf\u00e9 ol\u00e9", {"caf\u00e9", "ol\u00e9"}},
        {"x\xa0y \xff", {"x\xa0y", "\xff"}},  // a lone byte 0xA0 is not U+00A0
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(split_words(text), words) << text;
}

// Folding can lengthen a text: sharp s becomes ss.
TEST(Words, NameKeyCollapsesTrimsAndFolds) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t ", ""},
        {"Big Deck", "big deck"},
        {"  Big  Deck\t", "big deck"},
        {"BIG\u00a0DECK", "big deck"},
        {"Stra\u00dfe  Priest", "strasse priest"},
        {"\u0130nnkeeper", "i\u0307nnkeeper"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(name_key(text), key) << text;
    EXPECT_EQ(name_key("Big  Deck"), name_key("big deck"));
}

}  // namespace
}  // namespace lorvane
