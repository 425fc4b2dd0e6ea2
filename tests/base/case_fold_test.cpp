#include "base/case_fold.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(CaseFold, FullUnicodeFolding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Leeroy JENKINS 3", "leeroy jenkins 3"},
        {"Stra\u00dfe", "strasse"},                    // ß folds to two letters
        {"STRASSE", "strasse"},
        {"\u0130stanbul", "i\u0307stanbul"},           // dotted capital I
        {"\u03a3\u03bf\u03c6\u03af\u03b1 \u03c2", "\u03c3\u03bf\u03c6\u03af\u03b1 \u03c3"},  // final sigma too
        {"\u00c9lise \u00e9lise", "\u00e9lise \u00e9lise"},
        {"\ufb03", "ffi"},                             // ligature
        {"\U00010400", "\U00010428"},                  // outside the BMP
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(case_fold(text), folded) << text;
    // Bytes that are not UTF-8 become the replacement character.
    EXPECT_EQ(case_fold("A\xff"), "a\ufffd");
}

TEST(CaseFold, FullUnicodeUpperCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"death knight_1", "DEATH KNIGHT_1"},
        {"Stra\u00dfe", "STRASSE"},         // ß becomes two letters
        {"istanbul \u0131", "ISTANBUL I"},  // root locale: no Turkish dotted I
        {"\u00e9lise", "\u00c9LISE"},
        {"\ufb03", "FFI"},                             // ligature
        {"\u5723\u5951\u9a91", "\u5723\u5951\u9a91"},  // no case
        {"\U00010428", "\U00010400"},                  // outside the BMP
    };
    for (const auto& [text, upper] : cases) EXPECT_EQ(upper_case(text), upper) << text;
    EXPECT_EQ(upper_case("a\xff"), "A\ufffd");
}

TEST(CaseFold, FullUnicodeLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Deal 2 DAMAGE. Corpse", "deal 2 damage. corpse"},
        {"Stra\u00dfe STRASSE", "stra\u00dfe strasse"},   // ß stays: lower case is not folding
        {"\u0130stanbul", "i\u0307stanbul"},             // root locale: dotted capital I keeps its dot
        {"\u03a3\u039f\u03a6\u0399\u0391\u03a3", "\u03c3\u03bf\u03c6\u03b9\u03b1\u03c2"},  // final sigma in context
        {"\u00c9LISE", "\u00e9lise"},
        {"\u5723\u5951\u9a91", "\u5723\u5951\u9a91"},  // no case
        {"\U00010400", "\U00010428"},                  // outside the BMP
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(lower_case(text), lower) << text;
    EXPECT_EQ(lower_case("A\xff"), "a\ufffd");
}

}  // namespace
}  // namespace lorvane
