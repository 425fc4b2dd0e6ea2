// Entity origins, starting-deck evidence and the starting class over one
// scripted game, its lines decoded by the Power.log decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "capture/logs/power_log.h"
#include "capture/session/entity_origins.h"
#include "capture/session/opponent_evidence.h"
#include "capture/session/starting_class.h"

namespace lorvane::capture {

// Lets googletest print the fields of a mismatched observation. It has to stay outside the unnamed
// namespace below, because argument-dependent lookup finds it through the namespace of the
// observation types and does not follow using directives.
void PrintTo(const Observation& observation, std::ostream* out) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            // The last branch takes whatever is not an original card or a hero, so a new kind of
            // observation needs its own branch here or it is printed as a hero power.
            if constexpr (std::is_same_v<T, OriginalCardObserved>) {
                *out << "Original{" << o.identity << ", " << o.player << ", " << o.card_id << ", \"" << o.name << "\"}";
            } else if constexpr (std::is_same_v<T, HeroObserved>) {
                *out << "Hero{" << o.player << ", " << o.card_id << "}";
            } else {
                *out << "HeroPower{" << o.player << ", " << o.card_id << "}";
            }
        },
        observation);
}

namespace {

// The stream name in the prefix matters: the same kind of payload under PowerTaskList yields no
// observation at the end of the script.
std::string power(const std::string& payload) { return "D 17:20:56.5648940 GameState.DebugPrintPower() - " + payload; }
// Such a line names no entity. It belongs to the creation still open before it, which is why the
// position of each tag line in the scripts counts.
std::string tag(const std::string& name, const std::string& value) { return power("    tag=" + name + " value=" + value); }
// The name is put in unescaped and may hold blanks and brackets of its own, as in "UNKNOWN ENTITY
// [cardType=INVALID]", so the decoder has to find the id and player behind them.
std::string entity(const std::string& name, int id, const std::string& zone, const std::string& card, int player) {
    return "[entityName=" + name + " id=" + std::to_string(id) + " zone=" + zone + " zonePos=0 cardId=" + card +
           " player=" + std::to_string(player) + "]";
}
// An entity whose card is not yet known: the cardId is empty, but the id and the player can still
// be read.
std::string hidden(int id, int player) { return entity("UNKNOWN ENTITY [cardType=INVALID]", id, "DECK", "", player); }

// An empty name means that the line gave the card id without a usable card name.
OriginalCardObserved original(std::int64_t id, std::int64_t player, std::string card, std::string name = {}) {
    return {id, player, std::move(card), std::move(name)};
}

// One line with everything it should cause: the observations of the tracker, in order, and the
// running revision of the collector.
struct MatchEvidenceStep {
    std::string line;
    std::vector<Observation> observations;
    std::int64_t revision;  // of the collector after the line
};

// Both objects live through the whole script, so each expectation depends on all lines before it,
// and an inserted line that brings new evidence shifts every later revision. The revision rises
// only when an observation adds something. Entity 10 shows this: its creation as a hidden card
// yields nothing, the reveal as EX1_339 takes the revision from 5 to 6, the name "Thoughtsteal"
// takes it to 7, and further sightings leave it at 7.
TEST(MatchEvidence, ScriptedGame) {
    // During setup an original card is reported once its card id, the DECK zone and a controller
    // are all known, whichever tag comes last. For entity 15 that is the CONTROLLER line. Entities
    // 10 to 14 and 16 have no card id at creation, so they are only remembered with their player
    // and reported when a later line reveals the card. STATE=RUNNING ends this phase: entity 80
    // gets the same tags afterwards and is never reported.
    const std::vector<MatchEvidenceStep> script = {
        {power("CREATE_GAME"), {}, 0},
        // The opponent's (player 2) deck: hidden cards.
        {power("FULL_ENTITY - Creating ID=10 CardID="), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        {tag("ENTITY_ID", "10"), {}, 0},
        {power("FULL_ENTITY - Creating ID=11 CardID="), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {power("FULL_ENTITY - Creating ID=12 CardID="), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        {power("FULL_ENTITY - Creating ID=13 CardID="), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        {power("FULL_ENTITY - Creating ID=14 CardID="), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        {power("FULL_ENTITY - Creating ID=16 CardID="), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "2"), {}, 0},
        // The local player's (player 1) deck shows its cards; every later tag
        // line of the creation repeats the observation, which changes nothing.
        {power("FULL_ENTITY - Creating ID=15 CardID=CS2_029"), {}, 0},
        {tag("ZONE", "DECK"), {}, 0},
        {tag("CONTROLLER", "1"), {original(15, 1, "CS2_029")}, 1},
        {tag("ENTITY_ID", "15"), {original(15, 1, "CS2_029")}, 1},
        // A hero card set aside for the opponent is not its hero.
        {power("FULL_ENTITY - Creating ID=35 CardID=DRG_610"), {}, 1},
        {tag("CONTROLLER", "2"), {}, 1},
        {tag("CARDTYPE", "HERO"), {}, 1},
        {tag("ZONE", "SETASIDE"), {}, 1},
        // Heroes and hero powers, tags in any order.
        {power("FULL_ENTITY - Creating ID=64 CardID=HERO_08"), {}, 1},
        {tag("CONTROLLER", "1"), {}, 1},
        {tag("CARDTYPE", "HERO"), {}, 1},
        {tag("ZONE", "PLAY"), {HeroObserved{1, "HERO_08"}}, 2},
        {power("FULL_ENTITY - Creating ID=65 CardID=HERO_08bp"), {}, 2},
        {tag("CONTROLLER", "1"), {}, 2},
        {tag("CARDTYPE", "HERO_POWER"), {StartingHeroPowerObserved{1, "HERO_08bp"}}, 3},
        {tag("ZONE", "PLAY"), {StartingHeroPowerObserved{1, "HERO_08bp"}}, 3},
        {power("FULL_ENTITY - Creating ID=66 CardID=HERO_03"), {}, 3},
        {tag("ZONE", "PLAY"), {}, 3},
        {tag("CARDTYPE", "HERO"), {}, 3},
        {tag("CONTROLLER", "2"), {HeroObserved{2, "HERO_03"}}, 4},
        {power("FULL_ENTITY - Creating ID=67 CardID=HERO_03bp"), {}, 4},
        {tag("CONTROLLER", "2"), {}, 4},
        {tag("CARDTYPE", "10"), {StartingHeroPowerObserved{2, "HERO_03bp"}}, 5},
        // A tag change ends the creation: later setup tags belong to nobody.
        {power("TAG_CHANGE Entity=GameEntity tag=TURN value=1 "), {}, 5},
        {tag("ZONE", "DECK"), {}, 5},
        {power("TAG_CHANGE Entity=GameEntity tag=STATE value=RUNNING "), {}, 5},
        // Shuffled into the deck once the game runs: never starting-deck evidence.
        {power("FULL_ENTITY - Creating ID=80 CardID=EX1_339"), {}, 5},
        {tag("ZONE", "DECK"), {}, 5},
        {tag("CONTROLLER", "2"), {}, 5},
        {power("SHOW_ENTITY - Updating Entity=" + hidden(80, 2) + " CardID=EX1_339"), {}, 5},
        {power("TAG_CHANGE Entity=" + entity("Thoughtsteal", 80, "HAND", "EX1_339", 2) + " tag=ZONE value=HAND "), {}, 5},
        // A hero power created in play is no starting hero power.
        {power("FULL_ENTITY - Creating ID=81 CardID=HERO_03bp2"), {}, 5},
        {tag("CONTROLLER", "2"), {}, 5},
        {tag("CARDTYPE", "HERO_POWER"), {}, 5},
        // A starting-deck card revealed when played, then named, then seen again.
        {power("SHOW_ENTITY - Updating Entity=" + hidden(10, 2) + " CardID=EX1_339"), {original(10, 2, "EX1_339")}, 6},
        {power("TAG_CHANGE Entity=" + entity("Thoughtsteal", 10, "PLAY", "EX1_339", 2) + " tag=ZONE value=PLAY "),
         {original(10, 2, "EX1_339", "Thoughtsteal")},
         7},
        {power("TAG_CHANGE Entity=" + entity("Thoughtsteal", 10, "PLAY", "EX1_339", 2) + " tag=ZONE value=GRAVEYARD "),
         {original(10, 2, "EX1_339", "Thoughtsteal")},
         7},
        {power("SHOW_ENTITY - Updating Entity=" + hidden(10, 2) + " CardID=EX1_339"), {original(10, 2, "EX1_339")}, 7},
        // Three copies of one card; a reveal without a player takes the origin's.
        {power("SHOW_ENTITY - Updating Entity=11 CardID=CS2_032"), {original(11, 2, "CS2_032")}, 8},
        {power("SHOW_ENTITY - Updating Entity=" + hidden(12, 2) + " CardID=CS2_032"), {original(12, 2, "CS2_032")}, 9},
        {power("TAG_CHANGE Entity=" + entity("UNKNOWN ENTITY [cardType=SPELL]", 13, "HAND", "CS2_032", 2) +
               " tag=ZONE value=HAND "),
         {},
         9},
        {power("TAG_CHANGE Entity=" + entity("Flamestrike", 13, "PLAY", "CS2_032", 2) + " tag=ZONE value=PLAY "),
         {original(13, 2, "CS2_032", "Flamestrike")},
         10},
        {power("TAG_CHANGE Entity=" + entity("Éclair de givre", 16, "HAND", "CS2_031", 2) + " tag=ZONE value=HAND "),
         {original(16, 2, "CS2_031", "Éclair de givre")},
         11},
        // Claimed for the wrong player: not that player's starting deck.
        {power("SHOW_ENTITY - Updating Entity=" + hidden(14, 1) + " CardID=EX1_620"), {}, 11},
        // A transformed card is no longer original.
        {power("CHANGE_ENTITY - Updating Entity=" + hidden(14, 2) + " CardID=EX1_620"), {}, 11},
        {power("SHOW_ENTITY - Updating Entity=" + hidden(14, 2) + " CardID=EX1_620"), {}, 11},
        {power("TAG_CHANGE Entity=" + entity("Molten Giant", 14, "PLAY", "EX1_620", 2) + " tag=ZONE value=PLAY "), {}, 11},
        // The local player's card by name; a bracketed hero names a hero but
        // the first one stays.
        {power("TAG_CHANGE Entity=" + entity("Fireball", 15, "HAND", "CS2_029", 1) + " tag=ZONE value=HAND "),
         {original(15, 1, "CS2_029", "Fireball")},
         12},
        {power("TAG_CHANGE Entity=" + entity("Jaina Proudmoore", 64, "PLAY", "HERO_08a", 1) + " tag=HEALTH value=30 "),
         {HeroObserved{1, "HERO_08a"}},
         12},
        // Lines of unfollowed streams change nothing.
        {"D 17:21:00.0000000 PowerTaskList.DebugPrintPower() - SHOW_ENTITY - Updating Entity=" + hidden(11, 2) +
             " CardID=EX1_001",
         {},
         12},
    };

    EntityOriginTracker origins;
    OpponentEvidenceCollector evidence;
    std::vector<Observation> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i << ": " << script[i].line);
        // The tracker appends to the vector, so it is emptied to compare the observations of this
        // line alone.
        out.clear();
        origins.observe(*decode_power_line(script[i].line), out);
        EXPECT_EQ(out, script[i].observations);
        // Taken before the new observations are handed over, to tell afterwards whether player 2's
        // snapshot was replaced. The check below compares the snapshot pointers, not their
        // contents.
        const auto before = evidence.snapshot(2);
        evidence.observe(out);
        // This count covers both players: the final 12 is made up of 8 changes for player 2 and 4
        // for player 1.
        EXPECT_EQ(evidence.revision(), script[i].revision);
        // The same snapshot until the player's own evidence changes.
        const bool changed_for_2 = evidence.snapshot(2)->revision != before->revision;
        // Evidence about player 1, such as "Fireball" at the end, must leave player 2's snapshot
        // object as it was, so a caller can detect a change by comparing pointers.
        EXPECT_EQ(evidence.snapshot(2) == before, !changed_for_2);
    }

    // The answer depends on the entity and the player together: entity 10 is original for its
    // owner, player 2, but not for player 1.
    EXPECT_TRUE(origins.is_original(10, 2));
    EXPECT_FALSE(origins.is_original(10, 1));
    EXPECT_FALSE(origins.is_original(14, 2));  // transformed
    EXPECT_FALSE(origins.is_original(80, 2));  // created once the game ran
    EXPECT_FALSE(origins.is_original(35, 2));  // set aside
    EXPECT_FALSE(origins.is_original(999, 2));

    const auto opponent = evidence.snapshot(2);
    // The names are sorted by bytes and not by appearance: "Thoughtsteal" was seen before
    // "Flamestrike", and "É" comes last because its first UTF-8 byte is above the ASCII letters.
    EXPECT_EQ(opponent->names, (std::vector<std::string>{"Flamestrike", "Thoughtsteal", "Éclair de givre"}));
    // One entry for each entity, so the copies 11, 12 and 13 give CS2_032 three times. Seeing the
    // same entity again adds nothing.
    EXPECT_EQ(opponent->card_ids, (std::vector<std::string>{"EX1_339", "CS2_032", "CS2_032", "CS2_032", "CS2_031"}));
    // The same five cards grouped by id: 1 + 3 + 1.
    EXPECT_EQ(opponent->counts,
              (std::vector<std::pair<std::string, std::int64_t>>{{"EX1_339", 1}, {"CS2_032", 3}, {"CS2_031", 1}}));
    // DRG_610 also had the HERO card type and controller 2, but it went to SETASIDE and not to
    // PLAY, so it never became a candidate.
    EXPECT_EQ(opponent->hero_id, "HERO_03");
    EXPECT_EQ(opponent->hero_power_id, "HERO_03bp");
    // Counts only player 2's changes: the hero, the hero power, five revealed cards and the one
    // name that came after its card's reveal. The names of entities 13 and 16 arrived together
    // with their card ids and cost no extra step.
    EXPECT_EQ(opponent->revision, 8);
    const auto local = evidence.snapshot(1);
    // The hero is still HERO_08 although HERO_08a was observed later; that observation did not
    // raise the revision either. The 4 stands for the card, the hero, the hero power and the late
    // name "Fireball".
    EXPECT_EQ(*local, (OpponentEvidenceSnapshot{{"Fireball"}, {"CS2_029"}, {{"CS2_029", 1}}, "HERO_08", 4, "HERO_08bp"}));
    // Player 2 had a named card first, at revision 7 against 12 for player 1, so the list does not
    // follow the order in which names arrived.
    EXPECT_EQ(evidence.named_players(), (std::vector<std::int64_t>{1, 2}));

    // No player and an unknown player both give an empty snapshot that can be dereferenced, so
    // callers need no null check for them.
    EXPECT_EQ(*evidence.snapshot(std::nullopt), OpponentEvidenceSnapshot{});
    EXPECT_EQ(*evidence.snapshot(7), OpponentEvidenceSnapshot{});

    // For each entity, the card ids it was shown as. The sets try a match, a different card,
    // several cards with the right one among them, and entities that are not starting-deck
    // evidence.
    const std::unordered_map<std::int64_t, std::set<std::string>> shown = {
        {10, {"EX1_339"}},  {11, {"CS2_033"}},  {12, {"CS2_032", "CS2_033"}}, {13, {"CS2_032"}},
        {14, {"EX1_620"}},  {80, {"EX1_339"}},  {15, {"CS2_029"}},
    };
    // A card counts when the set of its entity contains its original id. Entities 10, 12 and 13
    // pass. 11 was shown only as CS2_033, 16 has no entry, 14 and 80 were never recorded as
    // original cards, and 15 belongs to player 1. That leaves one EX1_339 and two CS2_032.
    EXPECT_EQ(evidence.public_original_cards(2, shown), (std::vector<std::string>{"EX1_339", "CS2_032", "CS2_032"}));
    EXPECT_EQ(evidence.public_original_cards(1, shown), (std::vector<std::string>{"CS2_029"}));
    EXPECT_TRUE(evidence.public_original_cards(3, shown).empty());
}

// Lines out of order, numbers that do not parse or do not fit, and plain garbage must pass through
// the decoder, the tracker and the collector without an observation, while extreme but valid ids
// work like any others.
TEST(MatchEvidence, OddInputIsOrdinary) {
    // The largest 64-bit id serves as both entity and player, so any arithmetic or narrowing on
    // ids would show.
    const std::string huge = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::vector<std::string> lines = {
        power("SHOW_ENTITY - Updating Entity=" + hidden(5, 2) + " CardID=EX1_001"),  // before any creation
        tag("ZONE", "DECK"),                                                         // a tag of no creation
        power("FULL_ENTITY - Creating ID=" + huge + " CardID=GAME_005"),
        tag("ZONE", "DECK"),
        tag("CONTROLLER", "x2"),  // not a number: no controller
        tag("CONTROLLER", "99999999999999999999"),
        tag("CONTROLLER", huge),
        power("FULL_ENTITY - Creating ID=7 CardID=EX1_002"),
        tag("CONTROLLER", "1"),
        tag("ZONE", "DECK"),
        tag("CONTROLLER", "-3"),
        tag("CONTROLLER", "12"),
        "",
        "garbage \xff\xfe",
        power("TAG_CHANGE Entity=GameEntity tag=STATE value=RUNNING "),
        power("SHOW_ENTITY - Updating Entity=" + entity("x", 123456789, "DECK", "", 77) + " CardID=EX1_003"),
        power("SHOW_ENTITY - Updating Entity=" + huge + " CardID=EX1_004"),
    };
    EntityOriginTracker origins;
    OpponentEvidenceCollector evidence;
    std::vector<Observation> out;
    for (const auto& line : lines) {
        // Here the vector keeps the observations of all lines, so the collector is given only the
        // part added since this mark; otherwise it would get the older ones again.
        const std::size_t before = out.size();
        origins.observe(*decode_power_line(line), out);
        // The span is built after the tracker has run, because appending may move the vector's
        // storage.
        evidence.observe(std::span(out).subspan(before));
    }
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Entity 7 is reported for controller 1 once its zone arrives, not for -3, and again for 12.
    // The largest id is reported when its third CONTROLLER value parses, and once more when it is
    // revealed as EX1_004 after the setup. The reveal of 123456789 yields nothing, since that
    // entity was never created.
    EXPECT_EQ(out, (std::vector<Observation>{
                       original(max, max, "GAME_005"),
                       original(7, 1, "EX1_002"),
                       original(7, 12, "EX1_002"),
                       original(max, max, "EX1_004"),
                   }));
    // The tracker follows the latest controller it accepted, unlike the collector, which keeps the
    // first player.
    EXPECT_TRUE(origins.is_original(7, 12));
    EXPECT_FALSE(origins.is_original(7, 1));
    // Entity 7 stays with the player it was first seen for.
    EXPECT_EQ(evidence.snapshot(1)->card_ids, std::vector<std::string>{"EX1_002"});
    // The later observation for player 12 does not move the entity or count it twice.
    EXPECT_TRUE(evidence.snapshot(12)->card_ids.empty());
    // The first card id stays as well: the later EX1_004 for the same entity is ignored.
    EXPECT_EQ(evidence.snapshot(max)->card_ids, std::vector<std::string>{"GAME_005"});
    // Four observations but two changes, one for each entity; the second sighting of either adds
    // nothing.
    EXPECT_EQ(evidence.revision(), 2);
}

// The class comes from a table of exact ids or, failing that, from the family number in an id of
// the form HERO_ and two digits.
TEST(StartingClass, Sides) {
    // Three entries are unusable on purpose: a number, a text that is no class key, and a class in
    // lower case. They must be passed over as if absent, so the search goes on.
    const Value table = parse_json(R"({"HERO_08bp": "WARLOCK", "HERO_07": "MAGE", "BAD": 3, "ODD": "NEUTRAL",
                                       "HERO_05": "hunter", "CS2_034": "MAGE"})");
    struct Case {
        std::string hero_power;
        std::string hero;
        std::string expected;
    };
    // The family is read from exactly two digits, and letters, digits or underscores may follow:
    // HERO_011 is family 01, a warrior, while HERO_1 has too few digits. A hyphen after the
    // digits, a lower-case prefix, or the numbers 00 and 12 give "Unknown". Table lookups take the
    // whole id, so HERO_08c misses the entry for HERO_08bp and falls to its family. A usable hero
    // power decides before the hero: HERO_04bp gives PALADIN although HERO_01 alone would give
    // WARRIOR.
    const std::vector<Case> cases = {
        {"", "HERO_08c", "MAGE"},
        {"", "HERO_12", "Unknown"},
        {"", "HERO_1", "Unknown"},
        {"", "HERO_00", "Unknown"},
        {"", "HERO_011", "WARRIOR"},
        {"", "HERO_11ex1", "DEATHKNIGHT"},
        {"", "HERO_10_x", "DEMONHUNTER"},
        {"", "HERO_02-c", "Unknown"},
        {"", "hero_02", "Unknown"},
        {"", "", "Unknown"},
        {"HERO_08bp", "HERO_01", "WARLOCK"},  // the table's hero power wins over the hero's family
        {"CS2_034", "HERO_01", "MAGE"},
        {"XYZ_001", "HERO_07", "MAGE"},       // the table before the family
        {"BAD", "HERO_06", "DRUID"},          // not text: passed over
        {"ODD", "HERO_06", "DRUID"},          // not a class key: passed over
        {"", "HERO_05", "HUNTER"},            // "hunter" is no class key; the family decides
        {"HERO_04bp", "HERO_01", "PALADIN"},  // a hero power of the family form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(starting_class(c.hero_power, c.hero, table), c.expected) << c.hero_power << " / " << c.hero;
    }

    // The empty and the null hero power both count as absent, so each side is decided by its hero
    // id.
    const Value game = parse_json(R"({"own_hero_power_id": "", "own_hero_id": "HERO_09", "opponent_hero_power_id": null,
                                      "opponent_hero_id": "HERO_08bp"})");
    EXPECT_EQ(starting_class(game, table), "PRIEST");
    // The last argument switches to the opponent's fields. HERO_08bp is found in the table as
    // WARLOCK; without a table, two lines below, its family gives MAGE.
    EXPECT_EQ(starting_class(game, table, true), "WARLOCK");
    EXPECT_EQ(starting_class(game, Value()), "PRIEST");
    EXPECT_EQ(starting_class(game, Value(), true), "MAGE");
    // Missing fields, a hero id that is not text and a game that is not an object all end in
    // "Unknown".
    EXPECT_EQ(starting_class(parse_json("{}"), table), "Unknown");
    EXPECT_EQ(starting_class(parse_json(R"({"own_hero_id": 8})"), table), "Unknown");
    EXPECT_EQ(starting_class(parse_json(R"(["HERO_08"])"), table), "Unknown");
}

}  // namespace
}  // namespace lorvane::capture
