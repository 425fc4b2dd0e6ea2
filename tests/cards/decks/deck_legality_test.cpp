/*
 * Feeds deck rows to banned_cards and compares the names it returns for a format. One test runs
 * small JSON rows through a table of id spellings, copy counts and format names; the other passes
 * the extract's card records as one deck. Both compare whole lists, so an extra name, a missing
 * one or a changed order fails.
 */
#include "cards/decks/deck_legality.h"

#include <gtest/gtest.h>

#include "cards/card_test_support.h"

namespace lorvane::cards {
namespace {

using Names = std::vector<std::string>;

// A zero or negative count drops the row, while a missing or unreadable one keeps it: DINO_402
// with copies 0 gives no name, with "x" it gives Bat Mask. Names do not follow row order: TLC_817
// comes first in its row list, yet Bat Mask is expected first.
TEST(BanList, BannedCards) {
    const struct {
        const char* rows;
        std::string_view format;
        Names names;
    } cases[] = {
        {R"([{"dbf_id": 120489}])", "Standard", {"Divergence"}},
        {R"([{"dbfId": " 120489 "}])", "Standard", {"Divergence"}},
        {R"([{"card_id": "DINO_402", "copies": 0}])", "Standard", {}},
        {R"([{"card_id": "DINO_402", "copies": -1}])", "Standard", {}},
        {R"([{"card_id": "DINO_402"}])", "Standard", {"Bat Mask"}},
        {R"([{"card_id": "DINO_402", "copies": "x"}])", "Standard", {"Bat Mask"}},
        {R"([{"card_id": "DINO_402"}])", "FT_STANDARD", {"Bat Mask"}},
        {R"([{"card_id": "DINO_402"}])", "ft_standard", {"Bat Mask"}},
        {R"([{"card_id": "DINO_402"}])", "", {"Bat Mask"}},
        {R"([{"card_id": "DINO_402"}])", "Twist", {}},
        {R"([{"card_id": "DINO_402"}])", "Wild", {}},
        {R"([{"card_id": "FP1_025", "copies": 1}, {"id": "WON_335", "copies": 2}])", "Wild", {"Reincarnate"}},
        {R"([{"card_id": "FP1_025"}])", "Standard", {}},
        {R"([{"card_id": "JAIL_509"}])", "Standard", {}},
        {R"([{"card_id": "JAIL_509"}])", "FT_WILD", {"Godfrey the Betrayer"}},
        {R"([{"card_id": "TLC_817", "copies": 1}, {"card_id": "DINO_402", "copies": 2}])",
         "Standard",
         {"Bat Mask", "Reach Equilibrium"}},
        // No id and no dbf id never match the table's unused slots.
        {R"([{"card_id": "", "dbf_id": 0}, {}, {"dbf_id": "abc"}])", "Wild", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " " + std::string(c.format));
        EXPECT_EQ(banned_cards(parse_json(c.rows), c.format), c.names);
    }
    // Leaving out the format argument must still find this Standard ban.
    EXPECT_EQ(banned_cards(parse_json(R"([{"dbf_id": 117544}])")), Names{"Reach Equilibrium"});
}

TEST(BanList, RealCardRows) {
    // The extract's records carry the real ids and dbf ids of the banned cards.
    Value::Items rows;
    for (const auto& [id, card] : test_support::extract_metadata().as_map()) rows.push_back(card);
    const Value deck = Value::list(std::move(rows));
    EXPECT_EQ(banned_cards(deck), (Names{"Bat Mask", "Divergence", "Reach Equilibrium"}));
    // The same rows give other names here, so the two formats' bans must stay apart.
    EXPECT_EQ(banned_cards(deck, "Wild"), Names{"Reincarnate"});
}

}  // namespace
}  // namespace lorvane::cards
