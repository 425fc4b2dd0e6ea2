/*
 * Checks the text shown for a set code and for a card name.
 */
#include "cards/collection/card_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lorvane::cards {
namespace {

// Codes match the table in any case, as the_lost_city shows. TITANS keeps its capitals, unlike the
// words made from an unknown code.
TEST(CardSets, SetCodesShowTheSetsNames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"EXPERT1", "Legacy"},
        {"PLACEHOLDER_202204", "Core"},
        {"GANGS", "Mean Streets of Gadgetzan"},
        {"the_lost_city", "The Lost City of Un'Goro"},
        {"TITANS", "TITANS"},
        // A code the table does not know reads as words.
        {"NEW_WONDER_SET", "New Wonder Set"},
        {"", ""},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(card_set_name(code), name) << code;
}

// A tag goes only if its bracket is closed and some name is left after it; "[CORE] " would become
// blank, so it stays whole.
TEST(CardSets, ACardsNameLeavesOffItsSetTag) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[CORE 2024] Cheat Death", "Cheat Death"},
        {"Cheat Death", "Cheat Death"},
        {"[Unfinished", "[Unfinished"},
        {"[CORE] ", "[CORE] "},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(card_name_shown(name), shown) << name;
}

}  // namespace
}  // namespace lorvane::cards
