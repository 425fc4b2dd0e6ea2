// The live-game reducer and its privacy blanking, one short Power.log script
// per case; the local player is Alice (player 1) unless a case says otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/live/overlay_tracker.h"
#include "capture/live/scripted_game.h"

namespace lorvane::capture {
namespace {

using test::bracket;
using test::create;
using test::game_header;
using test::RUNNING;
using test::ScriptedGame;

// Gives each played card as "player:card id", such as "2:CS2_189", in the snapshot's order, so one
// comparison checks owner, card and order.
std::vector<std::string> played(const OverlaySnapshot& s) {
    std::vector<std::string> out;
    for (const auto& p : s.played_cards) out.push_back(std::to_string(p.player) + ":" + p.card_id);
    return out;
}

// A card drawn in the draw step: its id printed privately, then its stats.
std::string private_draw(std::int64_t id, std::int64_t player) {
    // The indented tags belong to the SHOW_ENTITY line above them. The bracket prints the zone
    // held before the change, hence DECK on the line that moves the card to HAND. The closing
    // POWER block prints the id a second time while the card is in hand; that must not make it
    // public either.
    return "TAG_CHANGE Entity=GameEntity tag=STEP value=BEGIN_DRAW\n"
           "SHOW_ENTITY - Updating Entity=" + bracket(id, "DECK", player) + " CardID=CS2_182\n"
           "    tag=COST value=4\n"
           "    tag=ATK value=4\n"
           "    tag=HEALTH value=5\n"
           "    tag=DAMAGE value=2\n"
           "    tag=FROZEN value=1\n"
           "    tag=CRAFTABLE_FIRST_HALF_DBID value=7\n"
           "    tag=TRANSFORMED_FROM_CARD value=1234\n"
           "    tag=CLASS value=3\n"
           "TAG_CHANGE Entity=" + bracket(id, "DECK", player) + " tag=ZONE value=HAND\n"
           "TAG_CHANGE Entity=" + bracket(id, "HAND", player) + " tag=ZONE_POSITION value=4\n"
           "TAG_CHANGE Entity=GameEntity tag=STEP value=MAIN_ACTION\n"
           "BLOCK_START BlockType=POWER Entity=GameEntity EffectCardId= EffectIndex=0 Target=0 SubOption=-1\n"
           "    META_DATA - Meta=OVERRIDE_HISTORY Data=0 InfoCount=1\n"
           "    SHOW_ENTITY - Updating Entity=" + bracket(id, "HAND", player) + " CardID=CS2_182\n"
           "BLOCK_END\n";
}

// The opponent's card played publicly from its hand.
std::string public_play(std::int64_t id, std::string_view card_id, std::string_view to = "PLAY") {
    // The id is already printed while the card is in hand, which alone does not make it public.
    // The last line, the move to `to`, is what shows the card to both players.
    return "TAG_CHANGE Entity=" + bracket(id, "DECK", 2) + " tag=ZONE value=HAND\n"
           "SHOW_ENTITY - Updating Entity=" + bracket(id, "HAND", 2) + " CardID=" + std::string(card_id) + "\n"
           "TAG_CHANGE Entity=" + bracket(id, "HAND", 2, card_id, "Played") + " tag=ZONE value=" + std::string(to) + "\n";
}

// An ASSERT that fails inside `run` leaves that function alone, so the remaining cases still run.
// It also needs a function returning void, which the signature ensures.
struct Case {
    const char* name;
    std::function<void()> run;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"an opponent card printed privately is drawn blank; the local player's own copy shows",
         [] {
             ScriptedGame g;
             // Both players get the same lines from private_draw, so every difference between
             // cards 10 and 11 comes from the blanking and not from the script.
             g.feed(game_header() + create(10, 2, "DECK") + create(11, 1, "DECK") + RUNNING +
                    "TAG_CHANGE Entity=GameEntity tag=TURN value=3\n" + private_draw(10, 2) + private_draw(11, 1));
             const TrackedCard* hidden = g.card(10);
             ASSERT_NE(hidden, nullptr);
             EXPECT_EQ(hidden->card_id, "");
             // Blank means unset for cost, attack and health, but 0 for damage and for the dbf
             // ids, and empty for texts and flags. The script gave a real value for each of them.
             EXPECT_EQ(hidden->cost, std::nullopt);
             EXPECT_EQ(hidden->attack, std::nullopt);
             EXPECT_EQ(hidden->health, std::nullopt);
             EXPECT_EQ(hidden->damage, 0);
             EXPECT_TRUE(hidden->state_flags.empty());
             EXPECT_EQ(hidden->assembled_halves, std::make_pair(std::int64_t{0}, std::int64_t{0}));
             EXPECT_EQ(hidden->original_card_id, "");
             EXPECT_EQ(hidden->original_dbf, 0);
             EXPECT_FALSE(hidden->public_);
             // What stays visible of a hidden card.
             EXPECT_EQ(hidden->zone, "HAND");
             // Position 4 comes from ZONE_POSITION and turn 3 from the TURN tag fed before the
             // draw. Neither tells which card it is, so both outlast the blanking, as does the
             // class.
             EXPECT_EQ(hidden->position, 4);
             EXPECT_EQ(hidden->entered_turn, 3);
             EXPECT_EQ(hidden->card_class, "HUNTER");
             EXPECT_TRUE(hidden->original);
             EXPECT_EQ(hidden->original_owner, 2);

             const TrackedCard* own = g.card(11);
             ASSERT_NE(own, nullptr);
             EXPECT_EQ(own->card_id, "CS2_182");
             EXPECT_EQ(own->cost, 4);
             EXPECT_EQ(own->attack, 4);
             EXPECT_EQ(own->health, 5);
             EXPECT_EQ(own->damage, 2);
             EXPECT_EQ(own->state_flags, std::vector<std::string>{"Frozen"});
             // The first half's tag carried 7 and no second half was printed, so the pair is 7 and
             // 0.
             EXPECT_EQ(own->assembled_halves, std::make_pair(std::int64_t{7}, std::int64_t{0}));
             EXPECT_EQ(own->original_card_id, "CS2_182");
             EXPECT_EQ(own->original_dbf, 1234);
             EXPECT_TRUE(g.snapshot()->observed.empty());  // nothing was shown in public
         }},
        {"an opponent secret stays blank in SECRET; a quest there shows its card id",
         [] {
             ScriptedGame g;
             // Both cards take the same way: drawn, id printed in hand, moved to SECRET. They
             // differ in the tag under SHOW_ENTITY, SECRET for card 20 and QUEST for card 21, and
             // that decides whether the id may be shown.
             g.feed(game_header() + create(20, 2, "DECK") + create(21, 2, "DECK") + RUNNING +
                    "TAG_CHANGE Entity=" + bracket(20, "DECK", 2) + " tag=ZONE value=HAND\n" +
                    "SHOW_ENTITY - Updating Entity=" + bracket(20, "HAND", 2) + " CardID=EX1_130\n" +
                    "    tag=SECRET value=1\n" +
                    "TAG_CHANGE Entity=" + bracket(20, "HAND", 2, "EX1_130", "Noble Sacrifice") + " tag=ZONE value=SECRET\n" +
                    "TAG_CHANGE Entity=" + bracket(21, "DECK", 2) + " tag=ZONE value=HAND\n" +
                    "SHOW_ENTITY - Updating Entity=" + bracket(21, "HAND", 2) + " CardID=UNG_954\n" +
                    "    tag=QUEST value=1\n" +
                    "TAG_CHANGE Entity=" + bracket(21, "HAND", 2, "UNG_954", "The Last Kaleidosaur") +
                    " tag=ZONE value=SECRET\n");
             ASSERT_NE(g.card(20), nullptr);
             EXPECT_EQ(g.card(20)->zone, "SECRET");
             EXPECT_EQ(g.card(20)->card_id, "");
             // The flag stays set on the blank card, so a reader can tell that a secret lies there
             // without learning which one.
             EXPECT_EQ(g.card(20)->secret, true);
             ASSERT_NE(g.card(21), nullptr);
             EXPECT_EQ(g.card(21)->card_id, "UNG_954");
             EXPECT_EQ(g.card(21)->secret, false);
             EXPECT_TRUE(played(*g.snapshot()).empty());  // both are in SECRET
         }},
        {"an opponent card played and shuffled back is blank again and leaves played_cards",
         [] {
             ScriptedGame g;
             g.feed(game_header() + create(30, 2, "DECK") + RUNNING + public_play(30, "CS2_189"));
             EXPECT_EQ(g.card(30)->card_id, "CS2_189");
             EXPECT_EQ(played(*g.snapshot()), std::vector<std::string>{"2:CS2_189"});
             // The card goes from the board back into the deck, where the opponent's cards are
             // hidden. From here on, entity 30 must not be traceable to the id it had in play.
             g.feed("TAG_CHANGE Entity=" + bracket(30, "PLAY", 2, "CS2_189", "Elven Archer") + " tag=ZONE value=DECK\n" +
                    "SHUFFLE_DECK PlayerID=2\n");
             EXPECT_EQ(g.card(30)->zone, "DECK");
             EXPECT_EQ(g.card(30)->card_id, "");
             EXPECT_FALSE(g.card(30)->public_);
             // The list of played cards follows where the card is now: the entry seen before the
             // shuffle is gone after it.
             EXPECT_TRUE(played(*g.snapshot()).empty());
             // The last public identity stays observed.
             ASSERT_EQ(g.snapshot()->observed.size(), 1U);
             EXPECT_EQ(g.snapshot()->observed[0], (ObservedCard{30, 2, "CS2_189"}));
         }},
        {"while the local player is not known every non-public card is blank, and no opponent is named",
         [] {
             // Carol matches neither Alice nor Bob, so neither player can be taken as the local
             // one.
             ScriptedGame g("Carol");
             // Entity 40 is a hand card with a printed id and cost, entity 41 a card played in
             // public. With both sides unknown, these two separate what is private from what
             // anyone could see.
             g.feed(game_header() + create(4, 1, "PLAY", "HERO_01", "HERO") + create(5, 2, "PLAY", "HERO_08", "HERO") +
                    create(40, 1, "DECK") + create(41, 2, "DECK") + RUNNING +
                    "TAG_CHANGE Entity=" + bracket(40, "DECK", 1) + " tag=ZONE value=HAND\n" +
                    "SHOW_ENTITY - Updating Entity=" + bracket(40, "HAND", 1) + " CardID=EX1_015\n" +
                    "    tag=COST value=2\n" +
                    "TAG_CHANGE Entity=" + bracket(40, "HAND", 1) + " tag=ZONE value=HAND\n" +
                    "HIDE_ENTITY - Entity=" + bracket(40, "HAND", 1, "EX1_015") + " tag=ZONE value=HAND\n" +
                    public_play(41, "CS2_189"));
             auto s = g.snapshot();
             // 0 stands for a local player who is not known yet; the players in these scripts are
             // 1 and 2.
             EXPECT_EQ(s->local_player, 0);
             EXPECT_EQ(g.card(40)->card_id, "");
             EXPECT_EQ(g.card(40)->cost, std::nullopt);
             EXPECT_EQ(g.card(41)->card_id, "CS2_189");  // public
             EXPECT_EQ(s->opponent, "");
             EXPECT_EQ(s->opponent_hero_id, "");
             // Card 41 is public, but without a local player nobody can say that it belongs to the
             // opponent, so it does not count as evidence yet.
             EXPECT_TRUE(s->opponent_evidence.empty());
             EXPECT_EQ(s->local_hero_id, "");

             // Now player 1 is named Carol and becomes the local player. No card line is fed
             // again.
             g.feed("@game PlayerID=1, PlayerName=Carol\n");
             s = g.snapshot();
             EXPECT_EQ(s->local_player, 1);
             // The id had been kept all along and was left out of the earlier snapshot. Blanking
             // therefore has to work on what is handed out, not on the stored record, or the own
             // hand would stay empty after a late identification.
             EXPECT_EQ(g.card(40)->card_id, "EX1_015");
             EXPECT_EQ(s->opponent, "Bob");
             EXPECT_EQ(s->opponent_hero_id, "HERO_08");
             EXPECT_EQ(s->opponent_evidence, std::vector<std::string>{"CS2_189"});
             EXPECT_EQ(s->local_hero_id, "HERO_01");
         }},
        {"a card drawn from a full hand into the graveyard is burned",
         [] {
             // Each row is hand limit, cards in hand and the expected result. Both limits are
             // tried with a full hand and with one free place, where the card is not burned.
             for (const auto& [limit, in_hand, burned] : std::vector<std::tuple<int, int, bool>>{
                      {10, 10, true}, {10, 9, false}, {9, 9, true}, {9, 8, false}}) {
                 SCOPED_TRACE("limit " + std::to_string(limit) + ", hand " + std::to_string(in_hand));
                 ScriptedGame g;
                 std::string script = game_header();
                 // Creates one card more than the hand will hold. With 10 in hand these are
                 // entities 100 to 110, and 110 stays in the deck as the card to be drawn.
                 for (int id = 100; id <= 100 + in_hand; ++id) script += create(id, 1, "DECK");
                 script += RUNNING;
                 // The limit of 10 is not written to the script, so those rows test the default; 9
                 // has to come from the player's MAXHANDSIZE tag.
                 if (limit != 10) script += "TAG_CHANGE Entity=Alice tag=MAXHANDSIZE value=" + std::to_string(limit) + "\n";
                 for (int id = 100; id < 100 + in_hand; ++id) {
                     script += "TAG_CHANGE Entity=" + std::to_string(id) + " tag=ZONE value=HAND\n";
                 }
                 const int last = 100 + in_hand;
                 // The card goes from DECK straight to GRAVEYARD without passing through HAND.
                 // That move and the size of the hand at that moment decide whether it was burned.
                 script += "TAG_CHANGE Entity=" + std::to_string(last) + " tag=ZONE value=GRAVEYARD\n";
                 g.feed(script);
                 ASSERT_NE(g.card(last), nullptr);
                 EXPECT_EQ(g.card(last)->burned, burned);
                 // Reaching the graveyard is not a death by itself: this card was not in play
                 // before.
                 EXPECT_FALSE(g.card(last)->died);
             }
         }},
        {"a minion killed, revived and killed again died twice",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING + create(50, 2, "PLAY", "CS2_189") +
                    "TAG_CHANGE Entity=50 tag=ZONE value=GRAVEYARD\n");
             EXPECT_TRUE(g.card(50)->died);
             g.feed("TAG_CHANGE Entity=50 tag=ZONE value=PLAY\n");
             // The flag describes the current state, so a return to PLAY clears it. The first
             // death stays recorded in dead_minions.
             EXPECT_FALSE(g.card(50)->died);
             g.feed("TAG_CHANGE Entity=50 tag=ZONE value=GRAVEYARD\n");
             EXPECT_TRUE(g.card(50)->died);
             // The same entity is listed once for each death, so the list must not be reduced to
             // distinct entities or card ids.
             EXPECT_EQ(g.snapshot()->dead_minions,
                       (std::vector<PlayerCard>{{2, "CS2_189"}, {2, "CS2_189"}}));
         }},
        {"a new active player ends the running period and restarts the turn clock",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING);
             // The second argument is the time of the lines in seconds. The clock starts here at
             // 1000.
             g.feed("TAG_CHANGE Entity=Alice tag=CURRENT_PLAYER value=1\n", 1000);
             EXPECT_EQ(g.snapshot()->active_player, 1);
             EXPECT_EQ(g.snapshot()->turn_started, 1000.0);
             // Bob becomes active before any line has ended Alice's turn. The change itself must
             // close her period, 1045 - 1000 = 45 seconds, or her time would run on.
             g.feed("TAG_CHANGE Entity=Bob tag=CURRENT_PLAYER value=1\n", 1045);
             auto s = g.snapshot();
             EXPECT_EQ(s->active_player, 2);
             EXPECT_EQ(s->turn_started, 1045.0);
             EXPECT_EQ(s->turn_totals, (std::vector<PlayerSeconds>{{1, 45.0}}));
             g.feed("TAG_CHANGE Entity=Alice tag=CURRENT_PLAYER value=0\n", 1050);  // not the active player
             // Bob's period is 1070 - 1045 = 25 seconds. Had the line at 1050 for Alice ended it,
             // his total would be 5.
             g.feed("TAG_CHANGE Entity=Bob tag=CURRENT_PLAYER value=0\n", 1070);
             s = g.snapshot();
             // 0 means that no player is active, and the finished periods remain in the totals.
             EXPECT_EQ(s->active_player, 0);
             EXPECT_EQ(s->turn_totals, (std::vector<PlayerSeconds>{{1, 45.0}, {2, 25.0}}));
         }},
        {"unspent mana never goes below 0",
         [] {
             ScriptedGame g;
             // Bob's used mana arrives before his resources, so for a moment 2 are spent out of
             // none. The result has to come out right whatever the order of the tags.
             g.feed(game_header() + RUNNING + "TAG_CHANGE Entity=Bob tag=RESOURCES_USED value=2\n" +
                    "TAG_CHANGE Entity=Alice tag=RESOURCES value=5\n" + "TAG_CHANGE Entity=Alice tag=TEMP_RESOURCES value=1\n" +
                    "TAG_CHANGE Entity=Alice tag=RESOURCES_USED value=7\n" + "TAG_CHANGE Entity=Bob tag=RESOURCES value=3\n");
             // Bob has 3 - 2 = 1. Alice has 5 + 1 temporary - 7 = -1, which is held at 0. Bob's
             // row comes first, and his was also the first mana tag in the script.
             EXPECT_EQ(g.snapshot()->available_mana, (std::vector<PlayerValue>{{2, 1}, {1, 0}}));
         }},
        {"a choice pool only for the local player's open choice with every card id known",
         [] {
             ScriptedGame g;
             // Entity 60 is the source of the choice. Options 61, 62 and 64 have card ids, while
             // 63 is created without one and makes a pool incomplete.
             g.feed(game_header() + RUNNING + create(60, 1, "PLAY", "DISC_01", "SPELL") +
                    create(61, 1, "SETASIDE", "OPT_A") + create(62, 1, "SETASIDE", "OPT_B") + create(63, 1, "SETASIDE") +
                    create(64, 1, "SETASIDE", "OPT_C"));
             // Feeds one choice and returns the pool that results. The options are printed in the
             // order 2, 0, 1, and their brackets carry no card id, so the tracker must sort by
             // index and look the ids up in the entities created above.
             const auto choice = [&](std::string_view player, std::string_view type, int third) {
                 g.feed("@choices id=7 Player=" + std::string(player) + " TaskList=12 ChoiceType=" + std::string(type) +
                        " CountMin=1 CountMax=1\n" + "@choices   Source=" + bracket(60, "PLAY", 1, "DISC_01") + "\n" +
                        "@choices   Entities[2]=" + bracket(third, "SETASIDE", 1) + "\n" +
                        "@choices   Entities[0]=" + bracket(61, "SETASIDE", 1) + "\n" +
                        "@choices   Entities[1]=" + bracket(62, "SETASIDE", 1) + "\n");
                 return g.snapshot()->choice_pools;
             };
             // One option without an id drops the whole pool; a list of two out of three would
             // mislead the reader.
             EXPECT_EQ(choice("Alice", "GENERAL", 63), std::nullopt);  // third option unknown
             EXPECT_EQ(choice("Alice", "GENERAL", 64), (ChoicePool{"DISC_01", {"OPT_A", "OPT_B", "OPT_C"}}));
             // The player may be given by number as well as by name; "1" is Alice.
             EXPECT_EQ(choice("1", "GENERAL", 64), (ChoicePool{"DISC_01", {"OPT_A", "OPT_B", "OPT_C"}}));
             EXPECT_EQ(choice("Alice", "MULLIGAN", 64), std::nullopt);
             EXPECT_EQ(choice("Bob", "GENERAL", 64), std::nullopt);
             // The choice for Bob just before left no pool, so a valid one is opened again for the
             // two steps that follow.
             choice("Alice", "GENERAL", 64);
             // Another kind of line from the same source must leave the open choice alone. It ends
             // with the "@chosen" line below.
             g.feed("@game placeholder\n");
             EXPECT_NE(g.snapshot()->choice_pools, std::nullopt);
             g.feed("@chosen id=7 Player=Alice EntitiesCount=1\n");
             EXPECT_EQ(g.snapshot()->choice_pools, std::nullopt);
         }},
        {"state flags are added and removed by their tags and kept sorted",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING + create(70, 1, "PLAY", "CS2_189"));
             // The rows build on each other: each states all the flags after its own line, so
             // their order matters. Any number but 0 sets Dormant, as the 2 shows, and the text
             // "x" clears it. FORGE_REVEALED and PREPARE_REVEALED add their flag at 1 but do not
             // remove it at 0; for Forged that takes FORGED at 0.
             for (const auto& [line, flags] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                      {"FROZEN value=1", {"Frozen"}},
                      {"DIVINE_SHIELD value=1", {"Divine Shield", "Frozen"}},
                      {"DORMANT value=2", {"Divine Shield", "Dormant", "Frozen"}},
                      {"FROZEN value=0", {"Divine Shield", "Dormant"}},
                      {"FORGE_REVEALED value=1", {"Divine Shield", "Dormant", "Forged"}},
                      {"FORGE_REVEALED value=0", {"Divine Shield", "Dormant", "Forged"}},
                      {"FORGED value=0", {"Divine Shield", "Dormant"}},
                      {"PREPARE_REVEALED value=1", {"Divine Shield", "Dormant", "Prepared"}},
                      {"PREPARE_REVEALED value=0", {"Divine Shield", "Dormant", "Prepared"}},
                      {"DORMANT value=x", {"Divine Shield", "Prepared"}},
                  }) {
                 g.feed("TAG_CHANGE Entity=70 tag=" + line + "\n");
                 EXPECT_EQ(g.card(70)->state_flags, flags) << line;
             }
         }},
        {"class keys from numbers and names",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING + create(71, 1, "PLAY", "CS2_189"));
             // The same card is tagged again and again, so an empty result proves that an unknown
             // value clears the former key: "7x" follows ROGUE and leaves nothing. Names must
             // match exactly, which is why DEMON_HUNTER fails while number 14 gives DEMONHUNTER.
             for (const auto& [value, key] : std::vector<std::pair<std::string, std::string>>{
                      {"14", "DEMONHUNTER"}, {"ROGUE", "ROGUE"}, {"7x", ""}, {"1", "DEATHKNIGHT"}, {"11", ""},
                      {"12", "NEUTRAL"}, {"DEMON_HUNTER", ""}}) {
                 g.feed("TAG_CHANGE Entity=71 tag=CLASS value=" + value + "\n");
                 EXPECT_EQ(g.card(71)->card_class, key) << value;
             }
         }},
        {"public counter tags keep whole numbers of at least 0, sorted by player and tag",
         [] {
             ScriptedGame g;
             // Bob's counter comes first in the script to show that the result is sorted by player
             // and then by tag.
             g.feed(game_header() + RUNNING + "TAG_CHANGE Entity=Bob tag=CORPSES value=3\n" +
                    "TAG_CHANGE Entity=Alice tag=SPELLS_PLAYED_THIS_TURN value=2\n" +
                    "TAG_CHANGE Entity=Alice tag=CORPSES value=4\n" + "TAG_CHANGE Entity=Alice tag=CORPSES value=-1\n" +
                    "TAG_CHANGE Entity=Alice tag=CORPSES value=x\n" + "TAG_CHANGE Entity=Alice tag=NUM_TURNS_LEFT value=1\n");
             // -1 and "x" are dropped and leave Alice's earlier 4 in place, instead of setting it
             // to 0. NUM_TURNS_LEFT is not among the public counters and does not appear.
             EXPECT_EQ(g.snapshot()->counter_tags,
                       (std::vector<CounterTag>{{1, "CORPSES", 4}, {1, "SPELLS_PLAYED_THIS_TURN", 2}, {2, "CORPSES", 3}}));
         }},
        {"TURN on GameEntity and on the game entity's id sets the turn; on a player it does not",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING);
             // The time passed here, 500, becomes the start of the turn, so a new turn restarts
             // the clock even without a change of the active player.
             g.feed("TAG_CHANGE Entity=GameEntity tag=TURN value=4\n", 500);
             EXPECT_EQ(g.snapshot()->turn, 4);
             EXPECT_EQ(g.snapshot()->turn_started, 500.0);
             // Entity 1 is the game entity's id in this script, so the plain number must have the
             // same effect as the name GameEntity.
             g.feed("TAG_CHANGE Entity=1 tag=TURN value=5\n");
             EXPECT_EQ(g.snapshot()->turn, 5);
             g.feed("TAG_CHANGE Entity=Alice tag=TURN value=9\n");
             EXPECT_EQ(g.snapshot()->turn, 5);
         }},
        {"a dead minion stays in GRAVEYARD though its later lines still print zone=PLAY",
         [] {
             ScriptedGame g;
             // The bracket text is built once and keeps saying PLAY, as the log does on lines that
             // follow the death.
             const std::string slitherspear = bracket(24, "PLAY", 1, "TSC_827", "Vicious Slitherspear");
             // After the ZONE tag has moved the minion to GRAVEYARD, three more lines name it with
             // the old bracket. If a bracket could overrule a ZONE tag, the minion would come back
             // to the board.
             g.feed(game_header() + create(24, 1, "PLAY", "TSC_827") + RUNNING +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=DAMAGE value=4\n" +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=ZONE_POSITION value=0\n" +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=ZONE value=GRAVEYARD\n" +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=DAMAGE value=0\n" +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=HEALTH value=3\n" +
                    "TAG_CHANGE Entity=" + slitherspear + " tag=ATK value=1\n");
             const TrackedCard* dead = g.card(24);
             ASSERT_NE(dead, nullptr);
             EXPECT_EQ(dead->zone, "GRAVEYARD");
             EXPECT_TRUE(dead->died);
             // The stats on those late lines are still taken over; just the printed zone is
             // ignored.
             EXPECT_EQ(dead->health, 3);
             EXPECT_EQ(dead->attack, 1);
             // An entity no ZONE tag has placed still takes its bracket's zone.
             g.feed("TAG_CHANGE Entity=" + bracket(40, "HAND", 2) + " tag=COST value=3\n");
             ASSERT_NE(g.card(40), nullptr);
             EXPECT_EQ(g.card(40)->zone, "HAND");
         }},
        {"odd input: a huge id costs one record, unresolvable targets and bad numbers change nothing",
         [] {
             ScriptedGame g;
             g.feed(game_header() + RUNNING + create(72, 1, "PLAY", "CS2_189"));
             const std::size_t before = g.entity_count();
             // Both lines name the same entity, first as a plain number and then in a bracket, and
             // must end in one record. Storage that grew up to the highest id would need about a
             // hundred million places for it.
             g.feed("TAG_CHANGE Entity=99999999 tag=ZONE value=PLAY\n"
                    "TAG_CHANGE Entity=" + bracket(99999999, "PLAY", 1) + " tag=ATK value=3\n");
             EXPECT_EQ(g.entity_count(), before + 1);
             ASSERT_NE(g.card(99999999), nullptr);
             EXPECT_EQ(g.card(99999999)->attack, 3);
             // The name Nobody belongs to no player, and the indented tag has no SHOW_ENTITY or
             // similar line above it to belong to. Both must be dropped without creating an entity
             // or touching the last one used.
             g.feed("TAG_CHANGE Entity=Nobody tag=ZONE value=HAND\n"
                    "    tag=ZONE value=HAND\n"  // no pending entity after a tag change
                    "TAG_CHANGE Entity=72 tag=COST value=abc\n"
                    "TAG_CHANGE Entity=72 tag=DAMAGE value=-3\n"
                    "TAG_CHANGE Entity=72 tag=HEALTH value=99999999999999999999\n");
             EXPECT_EQ(g.entity_count(), before + 1);
             EXPECT_EQ(g.card(72)->zone, "PLAY");
             // Text as a cost, a negative damage and a health value beyond 64 bits all leave 0
             // here, not a partly read or wrapped number.
             EXPECT_EQ(g.card(72)->cost, 0);
             EXPECT_EQ(g.card(72)->damage, 0);
             EXPECT_EQ(g.card(72)->health, 0);
         }},
    };
    return all;
}

TEST(OverlayTracker, ReducerAndBlanking) {
    for (const Case& c : cases()) {
        // Every case runs inside this one test, so the trace is what names the failing case in the
        // output. It lasts until the end of the loop's turn.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(OverlayTracker, SnapshotCarriesTheMatchState) {
    // The first check compares contents, the second the pointers: repeated calls give the same
    // object, so callers can recognise the empty snapshot by its address.
    EXPECT_EQ(*OverlaySnapshot::empty(), OverlaySnapshot{});
    EXPECT_EQ(OverlaySnapshot::empty(), OverlaySnapshot::empty());
    // A default snapshot has no format and no game type, so it does not count as a supported
    // match.
    EXPECT_FALSE(OverlaySnapshot::empty()->supported());

    OverlayTracker tracker;
    const LocalPlayerResolver identity("Alice");
    const OpponentEvidenceCollector evidence;
    // The first two texts are the same moment, 19:16:40 in UTC, written with different offsets,
    // and must give the same seconds. Text that is no full moment gives 0.
    for (const auto& [text, started] : std::vector<std::pair<std::string, double>>{
             {"2025-03-01T19:16:40+00:00", 1740856600.0},
             {"2025-03-01T20:16:40+01:00", 1740856600.0},
             {"2025-03-01T19:16:40", 0.0},  // no offset: not a moment
             {"yesterday", 0.0},
             {"", 0.0}}) {
        // No log line was fed to this tracker: key, deck, times and result come from the match
        // view alone and are passed on with each snapshot.
        const auto s = tracker.snapshot(OverlayMatchView{"folder|20:16:40", "Aggro", "AAE", "FT_WILD", "GT_CASUAL", true,
                                                         text, "WON", identity, evidence});
        EXPECT_EQ(s->started, started) << text;
        EXPECT_EQ(s->key, "folder|20:16:40");
        EXPECT_EQ(s->deck, "Aggro");
        EXPECT_EQ(s->deck_code, "AAE");
        EXPECT_TRUE(s->completed);
        EXPECT_EQ(s->result, "WON");
        EXPECT_TRUE(s->supported());
    }

    // Format and game type must both be supported. The third row fails by its format and the
    // fourth by its game type, each with a partner that passes in another row.
    for (const auto& [format, game_type, supported] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"FT_STANDARD", "GT_RANKED", true}, {"FT_WILD", "GT_VS_FRIEND", true}, {"FT_TWIST", "GT_RANKED", false},
             {"FT_STANDARD", "GT_VS_AI", false}}) {
        OverlaySnapshot s;
        s.format = format;
        s.game_type = game_type;
        EXPECT_EQ(s.supported(), supported) << format << " " << game_type;
    }
}

TEST(OverlayTracker, PlayableCardTypes) {
    // A type may come as a name or as its number in text, so both forms are accepted. The match is
    // exact: "minion" in small letters and the empty text are refused below.
    for (const std::string_view type : {"MINION", "SPELL", "WEAPON", "LOCATION", "HERO", "4", "5", "7", "39", "3"}) {
        EXPECT_TRUE(is_playable_card_type(type)) << type;
    }
    for (const std::string_view type : {"HERO_POWER", "10", "ENCHANTMENT", "6", "GAME", "PLAYER", "", "minion"}) {
        EXPECT_FALSE(is_playable_card_type(type)) << type;
    }
}

}  // namespace
}  // namespace lorvane::capture
