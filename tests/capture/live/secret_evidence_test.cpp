// Secrets ruled out by the public course of a game. The opponent, Bob
// (player 2), holds one face-down Mage secret, entity 20; Alice (player 1,
// the local player) acts in her turn 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/live/overlay_tracker.h"
#include "capture/live/scripted_game.h"
#include "capture/live/secret_evidence.h"

namespace lorvane::capture {
namespace {

using test::bracket;
using test::create;
using test::game_header;
using test::RUNNING;
using test::ScriptedGame;

// Player `owner`'s secret `id` of class MAGE, played from hand face down.
std::string face_down_secret(std::int64_t id, std::int64_t owner) {
    return "TAG_CHANGE Entity=" + bracket(id, "DECK", owner) + " tag=ZONE value=HAND\n" +
           "TAG_CHANGE Entity=" + bracket(id, "HAND", owner) + " tag=SECRET value=1\n" +
           "TAG_CHANGE Entity=" + bracket(id, "HAND", owner) + " tag=CLASS value=4\n" +
           "TAG_CHANGE Entity=" + bracket(id, "HAND", owner) + " tag=ZONE value=SECRET\n";
}

std::string turn_of(std::int64_t turn, std::string_view player) {
    return "TAG_CHANGE Entity=GameEntity tag=TURN value=" + std::to_string(turn) + "\n" +
           "TAG_CHANGE Entity=" + std::string(player) + " tag=CURRENT_PLAYER value=1\n";
}

// The game up to Bob's secret and Alice's turn; `setup` adds creation lines.
std::string opening(const std::string& setup = {}) {
    return game_header() + create(20, 2, "DECK", "", "SPELL") + create(70, 2, "PLAY", "HERO_08", "HERO") +
           create(71, 1, "PLAY", "HERO_01", "HERO") + setup + RUNNING + turn_of(2, "Bob") + face_down_secret(20, 2) +
           turn_of(3, "Alice");
}

// Player `player`'s card `id` played from hand; `inside` runs within the block.
std::string play(std::int64_t id, std::int64_t player, std::string_view card_id, std::string_view to = "PLAY",
                 const std::string& inside = {}) {
    const std::string entity = bracket(id, "HAND", player, card_id, "Card");
    return "BLOCK_START BlockType=PLAY Entity=" + entity + " EffectCardId= EffectIndex=0 Target=0 SubOption=-1\n" +
           "    TAG_CHANGE Entity=" + entity + " tag=ZONE value=" + std::string(to) + "\n" + inside + "BLOCK_END\n";
}

std::string attack(std::int64_t attacker, std::int64_t player, std::int64_t target, std::int64_t count) {
    const std::string entity = bracket(attacker, "PLAY", player, "CS2_182", "Minion");
    return "BLOCK_START BlockType=ATTACK Entity=" + entity + " EffectCardId= EffectIndex=0 Target=" +
           bracket(target, "PLAY", 3 - player, "HERO_08", "Hero") + " SubOption=-1\n" + "    TAG_CHANGE Entity=" +
           entity + " tag=NUM_ATTACKS_THIS_TURN value=" + std::to_string(count) + "\n" + "BLOCK_END\n";
}

std::vector<std::string> excluded(const OverlaySnapshot& s, std::int64_t entity) {
    for (const auto& [id, names] : s.secret_exclusions) {
        if (id == entity) return names;
    }
    return {};
}

// Seven board slots of player 2: five minions and two locations.
std::string full_board_of_bob() {
    std::string lines;
    for (std::int64_t id = 80; id < 85; ++id) lines += create(id, 2, "PLAY", "CS2_182", "MINION");
    lines += create(85, 2, "PLAY", "REV_290", "LOCATION") + create(86, 2, "PLAY", "REV_290", "39");
    return lines;
}

struct SecretEvidenceCase {
    const char* name;
    std::string setup;
    std::string script;
    std::vector<std::string> expected;
};

TEST(SecretEvidence, RuledOutByPublicMoves) {
    const std::string spells = create(11, 1, "HAND", "CS2_029", "SPELL") + create(12, 1, "HAND", "CS2_024", "SPELL") +
                               create(13, 1, "HAND", "CS2_023", "SPELL");
    const std::vector<SecretEvidenceCase> cases = {
        {"a spell played from hand", create(11, 1, "HAND", "CS2_029", "SPELL"), play(11, 1, "CS2_029"), {"Counterspell"}},
        {"a spell with a minion of the caster in PLAY",
         create(11, 1, "HAND", "CS2_029", "SPELL") + create(12, 1, "PLAY", "CS2_182", "MINION"),
         play(11, 1, "CS2_029"),
         {"Counterspell", "Pressure Plate"}},
        {"a minion played", create(13, 1, "HAND", "CS2_182", "MINION"), play(13, 1, "CS2_182"), {"Explosive Runes"}},
        {"the secret triggers inside the spell's block", create(11, 1, "HAND", "CS2_029", "SPELL"),
         play(11, 1, "CS2_029", "PLAY",
              "    BLOCK_START BlockType=TRIGGER Entity=" + bracket(20, "SECRET", 2, "EX1_287", "Counterspell") +
                  " EffectCardId= EffectIndex=0 Target=0 SubOption=-1 TriggerKeyword=SECRET\n    BLOCK_END\n"),
         {}},
        {"a minion attacks the hero", create(12, 1, "PLAY", "CS2_182", "MINION"), attack(12, 1, 70, 1),
         {"Explosive Trap", "Freezing Trap", "Ice Barrier", "Mystic Misdirection"}},
        {"an attack the game cancelled", create(12, 1, "PLAY", "CS2_182", "MINION"), attack(12, 1, 70, 0), {}},
        {"a card that did not come from hand", create(14, 1, "PLAY", "CS2_029", "SPELL"), play(14, 1, "CS2_029"), {}},
        {"a third play of the turn", spells, play(11, 1, "CS2_029") + play(12, 1, "CS2_024") + play(13, 1, "CS2_023"),
         {"Counterspell", "Rat Trap"}},
        {"a third play while the owner's board is full", spells + full_board_of_bob(),
         play(11, 1, "CS2_029") + play(12, 1, "CS2_024") + play(13, 1, "CS2_023"),
         {"Counterspell"}},
        {"an unmatched block end", {}, "BLOCK_END\nBLOCK_END\n", {}},
    };
    for (const SecretEvidenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGame g;
        g.feed(opening(c.setup) + c.script);
        const auto snapshot = g.snapshot();
        EXPECT_EQ(excluded(*snapshot, 20), c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(snapshot->secret_exclusions.empty());
        }
    }
}

TEST(SecretEvidence, ExclusionsOnlyGrowAndCoverEitherPlayer) {
    // Alice's own face-down secret 21 is ruled out by Bob's spell just as hers rule out his.
    ScriptedGame g;
    g.feed(game_header() + create(20, 2, "DECK", "", "SPELL") + create(21, 1, "DECK", "EX1_287", "SPELL") +
           create(11, 1, "HAND", "CS2_029", "SPELL") + create(15, 2, "HAND", "CS2_029", "SPELL") + RUNNING +
           turn_of(2, "Bob") + face_down_secret(20, 2) + turn_of(3, "Alice") + face_down_secret(21, 1) +
           play(11, 1, "CS2_029") + turn_of(4, "Bob") +
           play(15, 2, "CS2_029"));
    const auto snapshot = g.snapshot();
    ASSERT_EQ(snapshot->secret_exclusions.size(), 2u);
    EXPECT_EQ(snapshot->secret_exclusions[0].first, 20);
    EXPECT_EQ(snapshot->secret_exclusions[1].first, 21);
    EXPECT_EQ(excluded(*snapshot, 21), std::vector<std::string>{"Counterspell"});
    // Bob's secret stays ruled out on his own turn.
    EXPECT_EQ(excluded(*snapshot, 20), std::vector<std::string>{"Counterspell"});
}

TEST(SecretEvidence, DeathOfAMinionPlayedLastTurn) {
    // Bob's minion 90 entered PLAY from hand in turn 2 and dies in Alice's turn 3
    // to her attack; his secret did not bring it back.
    ScriptedGame g;
    g.feed(game_header() + create(20, 2, "DECK", "", "SPELL") + create(90, 2, "HAND", "CS2_182", "MINION") +
           create(12, 1, "PLAY", "CS2_182", "MINION") + RUNNING + turn_of(2, "Bob") + play(90, 2, "CS2_182") +
           face_down_secret(20, 2) + turn_of(3, "Alice") +
           "BLOCK_START BlockType=ATTACK Entity=" + bracket(12, "PLAY", 1, "CS2_182", "Minion") +
           " EffectCardId= EffectIndex=0 Target=" + bracket(90, "PLAY", 2, "CS2_182", "Minion") + " SubOption=-1\n" +
           "    TAG_CHANGE Entity=12 tag=NUM_ATTACKS_THIS_TURN value=1\n" +
           "    TAG_CHANGE Entity=" + bracket(90, "PLAY", 2, "CS2_182", "Minion") + " tag=ZONE value=GRAVEYARD\n" +
           "BLOCK_END\n");
    EXPECT_EQ(excluded(*g.snapshot(), 20),
              (std::vector<std::string>{"Freezing Trap", "Mystic Misdirection", "Oasis Ally", "Untimely Death"}));
}

TEST(SecretEvidence, MinionKeptThroughTheTurn) {
    // Alice had a minion when her turn started and still has one when Bob's
    // turn starts: his secret is not the one that would have destroyed it.
    ScriptedGame g;
    g.feed(opening(create(12, 1, "PLAY", "CS2_182", "MINION")) + turn_of(4, "Bob"));
    EXPECT_EQ(excluded(*g.snapshot(), 20), std::vector<std::string>{"Flames of Infinity"});
}

}  // namespace
}  // namespace lorvane::capture
