// Stored cards of the burned-card enchantment and lasting board effects, one
// short Power.log script per case; the local player is Alice (player 1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/live/overlay_tracker.h"
#include "capture/live/scripted_game.h"
#include "capture/live/special_cards.h"

namespace lorvane::capture {
namespace {

using test::bracket;
using test::create;
using test::game_header;
using test::RUNNING;
using test::ScriptedGame;

// Ten cards in player `player`'s hand, ids from `first`.
std::string full_hand(std::int64_t player, std::int64_t first) {
    // The range is half open: a first id of 100 creates 100 to 109. Other entities of the same
    // script need ids outside that range. Ten is Hearthstone's hand limit, which is why a further
    // draw burns the card.
    std::string lines;
    for (std::int64_t id = first; id < first + 10; ++id) lines += create(id, player, "HAND");
    return lines;
}

// A deck card of `player` burned from a full hand, named by the game's
// burned-card metadata.
std::string burn(std::int64_t id, std::int64_t player, std::string_view card_id) {
    // The zone change comes first and gives no card id; the metadata that follows is what reveals
    // the card. The first bracket still says DECK because it describes the entity before the move,
    // while the second says GRAVEYARD.
    return "TAG_CHANGE Entity=" + bracket(id, "DECK", player) + " tag=ZONE value=GRAVEYARD\n" +
           "META_DATA - Meta=BURNED_CARD Data=0 Info=1\n" +
           "    Info[0] = " + bracket(id, "GRAVEYARD", player, card_id, "Card") + "\n";
}

// The enchantment's trigger creating a stored card `id` for `player` in `zone`.
std::string atlas_trigger(std::int64_t atlas, std::int64_t player, std::int64_t id, std::string_view zone,
                          std::string_view extra = {}) {
    // The new entity is created between BLOCK_START and BLOCK_END of the enchantment's trigger,
    // which ties the card to that enchantment. CardID is empty, so the log does not say which card
    // it is. The text in extra becomes further tags of the new entity and must be whole lines,
    // indented like the tags above it.
    return "BLOCK_START BlockType=TRIGGER Entity=" + bracket(atlas, "PLAY", player, "JAIL_509e", "Atlas") +
           " EffectCardId= EffectIndex=0 Target=0 SubOption=-1 TriggerKeyword=TRIGGER_VISUAL\n" +
           "    FULL_ENTITY - Creating ID=" + std::to_string(id) + " CardID=\n" +
           "        tag=ZONE value=" + std::string(zone) + "\n" +
           "        tag=CONTROLLER value=" + std::to_string(player) + "\n" + std::string(extra) + "BLOCK_END\n";
}

// Keeps the order of the stored cards, so comparisons also check that order. A 0 stands for a
// stored card with no known original.
std::vector<std::int64_t> originals(const TrackedEffect& effect) {
    std::vector<std::int64_t> out;
    for (const StoredEffectCard& card : effect.cards) out.push_back(card.original_entity_id);
    return out;
}

// The opponent's enchantment in PLAY and two burns of the opponent.
std::string opponent_atlas_and_two_burns() {
    // The setup comes before RUNNING and the burns after it, with the enchantment already in play
    // when the first card burns.
    return game_header() + full_hand(2, 100) + create(30, 2, "DECK") + create(31, 2, "DECK") +
           create(40, 2, "PLAY", "JAIL_509e", "ENCHANTMENT") + RUNNING + burn(30, 2, "CS2_029") + burn(31, 2, "EX1_277");
}

TEST(SpecialCards, BurnWithoutTheEnchantmentIsNoEffect) {
    ScriptedGame g;
    g.feed(game_header() + full_hand(2, 100) + create(30, 2, "DECK") + RUNNING + burn(30, 2, "CS2_029"));
    ASSERT_NE(g.card(30), nullptr);
    // The burn itself is still recorded on the card; just the effect is absent without the
    // enchantment.
    EXPECT_TRUE(g.card(30)->burned);
    EXPECT_TRUE(g.snapshot()->effects.empty());
}

TEST(SpecialCards, OpponentStoredCards) {
    ScriptedGame g;
    // Two cards are stored and one comes back to the hand. Nothing shows which one it was, so both
    // 30 and 31 stay listed and the effect is marked ambiguous.
    g.feed(opponent_atlas_and_two_burns() + atlas_trigger(40, 2, 50, "HAND"));
    const auto effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 1u);
    const TrackedEffect& atlas = effects[0];
    EXPECT_EQ(atlas.player, 2);
    EXPECT_EQ(atlas.source_card_id, "JAIL_509");
    EXPECT_EQ(atlas.name, "Godfrey\u2019s Atlas");
    // The literal and the constant are both compared, so a changed constant shows up here.
    EXPECT_EQ(atlas.name, ATLAS_NAME);
    EXPECT_TRUE(atlas.ambiguous);
    EXPECT_EQ(originals(atlas), (std::vector<std::int64_t>{30, 31}));
    EXPECT_EQ(atlas.replaced_entities, (std::vector<std::int64_t>{30, 31}));
    EXPECT_EQ(atlas.description, "");
    // The burned originals were named in public; the opponent's stored copy is not.
    EXPECT_EQ(atlas.cards[0].entity_id, 0);
    EXPECT_EQ(atlas.cards[0].card_id, "CS2_029");
    EXPECT_EQ(atlas.cards[1].card_id, "EX1_277");

    // Both stored copies returned: still listed while the player has the effect.
    g.feed(atlas_trigger(40, 2, 51, "HAND"));
    const auto after = g.snapshot()->effects;
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].cards.empty());
    EXPECT_FALSE(after[0].ambiguous);
    // The replaced entities outlast the stored list: it is empty now, yet both burned cards are
    // still named.
    EXPECT_EQ(after[0].replaced_entities, (std::vector<std::int64_t>{30, 31}));
}

// For the local player the cards come back in the order they were stored. Cards 32 and 33 go in,
// one trigger returns a card to the hand, and 33 is what remains.
TEST(SpecialCards, LocalPlayersReturnedCardLeaves) {
    ScriptedGame g;
    g.feed(game_header() + full_hand(1, 100) + create(32, 1, "DECK", "CS2_029") + create(33, 1, "DECK", "EX1_277") +
           create(41, 1, "PLAY", "JAIL_509e", "ENCHANTMENT") + RUNNING + burn(32, 1, "CS2_029") + burn(33, 1, "EX1_277"));
    ASSERT_EQ(g.snapshot()->effects.size(), 1u);
    EXPECT_EQ(originals(g.snapshot()->effects[0]), (std::vector<std::int64_t>{32, 33}));

    g.feed(atlas_trigger(41, 1, 52, "HAND"));
    const auto effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_FALSE(effects[0].ambiguous);  // the local player knows which card came back
    EXPECT_EQ(originals(effects[0]), std::vector<std::int64_t>{33});
    // Card 32 has left the stored list but still counts as replaced.
    EXPECT_EQ(effects[0].replaced_entities, (std::vector<std::int64_t>{32, 33}));
}

TEST(SpecialCards, StoredCostIsOneLessNeverBelowZero) {
    ScriptedGame g;
    // Each COST line directly follows the entity it belongs to, since an indented tag line applies
    // to the entity just created.
    g.feed(game_header() + full_hand(2, 100) + create(30, 2, "DECK") + "    tag=COST value=0\n" + create(31, 2, "DECK") +
           "    tag=COST value=5\n" + create(40, 2, "PLAY", "JAIL_509e", "ENCHANTMENT") + RUNNING +
           burn(30, 2, "CS2_231") + burn(31, 2, "EX1_277"));
    const auto effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_EQ(effects[0].cards.size(), 2u);
    // The stored cost is one less than the cost tag, with a floor of zero: 0 stays 0 and 5 becomes
    // 4.
    EXPECT_EQ(effects[0].cards[0].cost, 0);
    EXPECT_EQ(effects[0].cards[1].cost, 4);
}

TEST(SpecialCards, CopyTagsLinkTheStoredCardToItsOriginal) {
    // A stored card created before any burn is linked through its copy tag;
    // values that are not whole numbers are passed over.
    ScriptedGame g;
    g.feed(game_header() + create(30, 2, "GRAVEYARD") + create(40, 2, "PLAY", "JAIL_509e", "ENCHANTMENT") + RUNNING +
           atlas_trigger(40, 2, 50, "SETASIDE", "        tag=COPIED_FROM_ENTITY_ID value=abc\n") +
           atlas_trigger(40, 2, 51, "SETASIDE", "        tag=COPIED_FROM_ENTITY_ID value=99999999999999999999\n") +
           "TAG_CHANGE Entity=52 tag=COPIED_FROM_ENTITY_ID value=1.5\n");
    auto effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 1u);
    // Both stored cards are listed without an original: "abc" is not a number and the long value
    // does not fit in std::int64_t. The 1.5 is set on entity 52, which this script does not
    // create.
    EXPECT_EQ(originals(effects[0]), (std::vector<std::int64_t>{0, 0}));

    // The entity name itself contains brackets, so the id has to be read from the outer pair and
    // not from the text up to the first closing bracket.
    g.feed("TAG_CHANGE Entity=[entityName=UNKNOWN ENTITY [cardType=INVALID] id=51 zone=SETASIDE zonePos=0 cardId= "
           "player=2] tag=COPIED_FROM_ENTITY_ID value=30\n");
    effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 1u);
    // The link fills in card 51 at its own place in the list; card 50 still has no original.
    EXPECT_EQ(originals(effects[0]), (std::vector<std::int64_t>{0, 30}));
    EXPECT_EQ(effects[0].replaced_entities, std::vector<std::int64_t>{30});
}

TEST(SpecialCards, LastingEffectsOnePerPlayerAfterTheStoredCards) {
    ScriptedGame g;
    // Player 1 has the enchantment twice, as 60 and 61, but gets one effect. Entity 63 carries a
    // different marker and is in the hand, not in play, so it adds nothing.
    g.feed(game_header() + create(60, 1, "PLAY", "DEEP_020e", "ENCHANTMENT") +
           create(61, 1, "PLAY", "DEEP_020e", "ENCHANTMENT") + create(62, 2, "PLAY", "DEEP_020e", "ENCHANTMENT") +
           create(63, 2, "HAND", "ETC_335e", "ENCHANTMENT") + RUNNING);
    auto effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Effects come in player order, so index 0 is player 1 and index 1 is player 2.
        EXPECT_EQ(effects[i].player, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(effects[i].source_card_id, "DEEP_020");
        EXPECT_EQ(effects[i].name, "Deepminer Brann");
        EXPECT_EQ(effects[i].description, "Your Battlecries trigger twice.");
        EXPECT_TRUE(effects[i].cards.empty());
        EXPECT_FALSE(effects[i].ambiguous);
    }

    g.feed(create(40, 2, "PLAY", "JAIL_509e", "ENCHANTMENT"));
    effects = g.snapshot()->effects;
    ASSERT_EQ(effects.size(), 3u);
    // The stored-card effect is listed first although its enchantment entered play last and
    // belongs to player 2.
    EXPECT_EQ(effects[0].source_card_id, "JAIL_509");
    EXPECT_EQ(effects[0].player, 2);
    EXPECT_EQ(effects[1].source_card_id, "DEEP_020");
}

TEST(SpecialCards, TableOfLastingEffects) {
    // The size is fixed on purpose: a new row in the table needs this number changed too.
    ASSERT_EQ(ACTIVE_EFFECTS.size(), 4u);
    for (const ActiveEffect& effect : ACTIVE_EFFECTS) {
        SCOPED_TRACE(std::string(effect.marker));
        // A fresh game for each row keeps one marker's effect from showing up in the check of the
        // next.
        ScriptedGame g;
        g.feed(game_header() + create(60, 2, "PLAY", effect.marker, "ENCHANTMENT") + RUNNING);
        const auto effects = g.snapshot()->effects;
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].source_card_id, effect.source);
        EXPECT_EQ(effects[0].name, effect.name);
        EXPECT_EQ(effects[0].description, effect.description);
    }
}

}  // namespace
}  // namespace lorvane::capture
