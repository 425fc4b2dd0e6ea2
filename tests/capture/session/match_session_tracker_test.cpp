/*
 * Feeds small written logs to a MatchSessionTracker line by line and compares the transitions that
 * come out with expected text. A block of lines gets its time stamps first, then Harness decodes
 * each line, resolves its time and applies it to the queue tracker or the match tracker. Harness
 * keeps its queue, tracker and clock between calls, so the steps of a case build on each other and
 * their order matters. The later tests read the tracker's state directly, check local times
 * against their UTC form, and check how a detected match is routed, parsed and given a class.
 */
#include "capture/session/match_session_tracker.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "capture/logs/decks_log.h"
#include "capture/logs/log_clock.h"
#include "capture/logs/power_log.h"
#include "capture/session/detected_match.h"
#include "contract/timestamps.h"

namespace lorvane::capture {
namespace {

using std::chrono::local_seconds;
using namespace std::chrono_literals;

// The log lines carry a time of day without a date, and the date comes from this folder name. A
// line at 20:16:40 therefore becomes 2025-03-01T20:16:40 in the expected texts below.
const std::string MATCH_SESSION_TRACKER_FOLDER = "Hearthstone_2025_03_01_18_02_11";
const std::string MATCH_SESSION_TRACKER_CODE = "AAECAR8GxwPJBLsFmQfZB";

// With UTC as the zone, the time in a log line and the time in the expected UTC text have the same
// digits, so a case can be read without any conversion. PlayedAtInTheZone covers the other zones.
const date::time_zone* utc() { return contract::time_zone_named("Etc/UTC"); }

// Player entities 2 (player 1, Alice) and 3 (player 2, Bob) and their names.
const std::string HEADER =
    "GameEntity EntityID=1\n"
    "Player EntityID=2 PlayerID=1 GameAccountId=[hi=1 lo=1]\n"
    "Player EntityID=3 PlayerID=2 GameAccountId=[hi=1 lo=2]\n"
    "@game GameType=GT_RANKED\n"
    "@game FormatType=FT_STANDARD\n"
    "@game PlayerID=1, PlayerName=Alice\n"
    "@game PlayerID=2, PlayerName=Bob";

// The lines of a block, each stamped with the time: "@game " lines on the
// game-facts stream, "@decks " lines are Decks.log lines, the rest on the
// game-state stream.
std::vector<std::string> stamped(const std::string& time, const std::string& block) {
    // Each line of the block gets the same time and the same fraction, so a step stands for a
    // single moment. Lines that must differ in time belong in separate steps.
    std::vector<std::string> lines;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        // The marker is 7 characters long, hence substr(7). It is put back in front of the result
        // because Harness::feed uses it to tell a deck line from a power line and cuts it off
        // again before decoding.
        if (line.starts_with("@decks ")) {
            lines.push_back("@decks I " + time + ".1234567 " + line.substr(7));
        } else if (line.starts_with("@game ")) {
            lines.push_back("D " + time + ".1234567 GameState.DebugPrintGame() - " + line.substr(6));
        } else {
            // The text is appended as it stands, so leading blanks survive. The indented "
            // tag=ZONE value=PLAY" lines in the later scripts depend on that to reach the decoder
            // still indented under their entity line.
            lines.push_back("D " + time + ".1234567 GameState.DebugPrintPower() - " + line);
        }
    }
    return lines;
}

// Turns a transition into one line of text, so that a whole step can be compared as a string and a
// failure shows what differs. An empty field stays visible: a start without a queue reads "started
// <key> deck= token=".
std::string match_session_tracker_describe(const MatchTransition& transition) {
    return std::visit(
        [](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            // The branch is chosen at compile time for each alternative of the variant. The last
            // branch has no test of its own and reads t.match, so a further alternative without
            // such a member would stop the build here until it gets its own branch.
            if constexpr (std::is_same_v<T, MatchStarted>) {
                return "started " + t.key + " deck=" + t.deck + " token=" + t.queue_token;
            } else if constexpr (std::is_same_v<T, MatchEnded>) {
                return "ended " + t.key;
            } else {
                return "finalized " + t.match->key + " " + t.match->result + " at=" + t.match->played_at_utc +
                       " deck=" + t.match->deck + " code=" + t.match->deck_code;
            }
        },
        transition);
}

// What the capture coordinator does with each line, with the trackers alone.
struct Harness {
    // The name is the configured local player, and an empty one leaves the tracker with nobody to
    // recognise. The queue and the clock start in their default state.
    explicit Harness(std::string name, const date::time_zone* zone = utc()) : tracker(std::move(name), zone) {}

    // What one block of lines did: its transitions and the lines whose time
    // the tracker refused ("noclock"), joined by "; ".
    std::string feed(const std::vector<std::string>& lines, const std::string& folder) {
        std::vector<std::string> said;
        for (const auto& line : lines) {
            // Deck lines change the queue and produce no text, so a step made of deck lines alone
            // expects an empty string. Their effect shows later, when CREATE_GAME reports the deck
            // and the token.
            if (line.starts_with("@decks ")) {
                const std::string text = line.substr(7);
                (void)queue.apply(*decode_deck_line(text), clock.resolve(text, DECKS_STREAM, folder), folder);
                continue;
            }
            const auto event = decode_power_line(line);
            // Ignored events are dropped before the clock is asked, so they cannot add a "noclock"
            // or reach the tracker.
            if (event->ignored) continue;
            std::optional<local_seconds> time;
            // The tracker is asked before the line's time is resolved. For a refused line the
            // clock is never called, so a repeated old line cannot influence how later times are
            // read. The event itself is still applied below, with an empty time, and it is the
            // tracker that decides what to make of it.
            if (tracker.accepts_clock(*event, folder)) {
                time = clock.resolve(line, POWER_STREAM, folder);
            } else {
                said.push_back("noclock");
            }
            for (const auto& transition : tracker.apply(*event, time, folder, queue)) {
                said.push_back(match_session_tracker_describe(transition));
                // The finished game gives up the queue token here, after its transition has been
                // described. Without this call the token of the old queue would still be current
                // when the next CREATE_GAME arrives.
                if (std::holds_alternative<MatchFinalized>(transition)) queue.finish();
            }
        }
        std::string joined;
        // The separator goes in front of every item but the first, so two items read "ended K;
        // finalized K ..." and no items give an empty string.
        for (const auto& item : said) joined += (joined.empty() ? "" : "; ") + item;
        return joined;
    }

    // These three outlive a single feed() call. A deck queued in one step can therefore be bound
    // by a CREATE_GAME in the next one.
    QueueSessionTracker queue;
    MatchSessionTracker tracker;
    LogClockResolver clock;
};

// One call of Harness::feed. The expected text is the joined result of the whole block, and an
// empty one claims that no transition came out and no line's time was refused.
struct MatchSessionTrackerStep {
    std::string time;
    std::string block;
    std::string expect;
};

// The steps run in order against one Harness built from the configured name. The folder is passed
// with every step and becomes the first part of each match key.
struct MatchSessionTrackerCase {
    std::string name;
    std::string configured;
    std::string folder;
    std::vector<MatchSessionTrackerStep> steps;
};

// The first result line after a start ends the match, whoever it names, and the local player's
// result finalizes it. In the first case Bob's WON at 20:30:00 gives "ended", Alice's LOST gives
// "finalized ... LOST", and her WON one second later gives nothing because the match is already
// final. With no configured name, a match ends but is never finalized, and the next CREATE_GAME
// still starts a new one.
TEST(MatchSessionTracker, Lifecycles) {
    // A match key is the folder name, a bar and the time of day of the CREATE_GAME line. It needs
    // no date, which is why the folder "Hearthstone_logs" still gives a key while its played-at
    // time stays empty.
    const std::string key = MATCH_SESSION_TRACKER_FOLDER + "|20:16:40";
    // The played-at time is that of the creation line at 20:16:40, not that of the result at
    // 20:30:00.
    const std::string at = "2025-03-01T20:16:40+00:00";
    // The closing 1 is the serial of the first queue start in a new QueueSessionTracker. It holds
    // in each case because each case has its own Harness.
    const std::string queue_token = MATCH_SESSION_TRACKER_FOLDER + "|queue|2025-03-01T20:10:00|1";
    // An entity number means something only once a Player line has tied it to a player. In the
    // third case the first "Entity=2 ... WON" comes before those lines, so it ends the match
    // without finalizing it. After the Player lines, results for entity 3 (the opponent) and 99
    // (unknown) change nothing, and a repeated result for entity 2 finalizes. In the fourth case a
    // second CREATE_GAME in the same second, or a replay of 20:16:40 after the final result, is
    // refused a time and starts nothing.
    const std::vector<MatchSessionTrackerCase> cases = {
        {"the opponent's result, then the local player's", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", "started " + key + " deck= token="},
             {"20:16:41", HEADER, ""},
             {"20:30:00", "TAG_CHANGE Entity=Bob tag=PLAYSTATE value=WON", "ended " + key},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=LOST",
              "finalized " + key + " LOST at=" + at + " deck= code="},
             {"20:30:01", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON", ""},
         }},
        {"a local player never resolved", "", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", "started " + key + " deck= token="},
             {"20:16:41", HEADER, ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=LOST", "ended " + key},
             {"20:30:00", "TAG_CHANGE Entity=Bob tag=PLAYSTATE value=WON", ""},
             {"20:40:00", "CREATE_GAME", "started " + MATCH_SESSION_TRACKER_FOLDER + "|20:40:00 deck= token="},
         }},
        {"a result naming the local player's entity id", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", "started " + key + " deck= token="},
             {"20:16:41", "@game PlayerID=1, PlayerName=Alice\n@game PlayerID=2, PlayerName=Bob", ""},
             {"20:30:00", "TAG_CHANGE Entity=2 tag=PLAYSTATE value=WON", "ended " + key},
             {"20:30:00",
              "Player EntityID=2 PlayerID=1 GameAccountId=[hi=1 lo=1]\nPlayer EntityID=3 PlayerID=2 GameAccountId=[hi=1 lo=2]",
              ""},
             {"20:30:00", "TAG_CHANGE Entity=3 tag=PLAYSTATE value=LOST", ""},
             {"20:30:00", "TAG_CHANGE Entity=99 tag=PLAYSTATE value=WON", ""},
             {"20:30:00", "TAG_CHANGE Entity=2 tag=PLAYSTATE value=WON", "finalized " + key + " WON at=" + at + " deck= code="},
         }},
        {"two creation lines in one second", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", "started " + key + " deck= token="},
             {"20:16:40", HEADER + "\nCREATE_GAME", "noclock"},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON",
              "ended " + key + "; finalized " + key + " WON at=" + at + " deck= code="},
             {"20:16:40", "CREATE_GAME\nTAG_CHANGE Entity=Alice tag=PLAYSTATE value=LOST", "noclock; noclock"},
             {"20:40:00", "CREATE_GAME\nTAG_CHANGE Entity=Bob tag=PLAYSTATE value=LOST",
              "started " + MATCH_SESSION_TRACKER_FOLDER + "|20:40:00 deck= token=; ended " + MATCH_SESSION_TRACKER_FOLDER + "|20:40:00"},
         }},
        {"events before a creation line", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:10:00", HEADER + "\nTAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON", ""},
             {"20:16:40", "CREATE_GAME", "started " + key + " deck= token="},
         }},
        {"a game without a usable time", "Alice", "Hearthstone_logs",
         {
             {"20:16:40", "CREATE_GAME", "started Hearthstone_logs|20:16:40 deck= token="},
             {"20:16:41", HEADER, ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON",
              "ended Hearthstone_logs|20:16:40; finalized Hearthstone_logs|20:16:40 WON at= deck= code="},
         }},
        {"a bound queue selection", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:10:00", "@decks Finding Game With Deck:\n@decks ### Aggro Paladin\n@decks " + MATCH_SESSION_TRACKER_CODE, ""},
             {"20:16:40", "CREATE_GAME", "started " + key + " deck=Aggro Paladin token=" + queue_token},
             {"20:16:41", HEADER, ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON",
              "ended " + key + "; finalized " + key + " WON at=" + at + " deck=Aggro Paladin code=" + MATCH_SESSION_TRACKER_CODE},
         }},
        {"a pending queue without a selection", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:10:00", "@decks Finding Game With Deck:\n@decks ### Aggro Paladin", ""},
             {"20:16:40", "CREATE_GAME", "started " + key + " deck=Aggro Paladin token=" + queue_token},
             {"20:16:41", HEADER, ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON",
              "ended " + key + "; finalized " + key + " WON at=" + at + " deck=Aggro Paladin code="},
         }},
        {"a selection older than the bind window", "Alice", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"19:40:00", "@decks Finding Game With Deck:\n@decks ### Aggro Paladin\n@decks " + MATCH_SESSION_TRACKER_CODE, ""},
             {"20:16:40", "CREATE_GAME", "started " + key + " deck=Aggro Paladin token="},
         }},
    };
    // The last three cases differ in what the queue can offer. A selection made at 20:10:00 is 400
    // s old at 20:16:40 and gives deck, token and code. Without a code line the pending queue
    // still gives deck and token. A selection from 19:40:00 is 2200 s old, past the 1800 s window,
    // so the token is empty, yet the deck name is still reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(c.configured);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // SCOPED_TRACE names the case and the message names the step. EXPECT lets the
            // remaining steps run, so one wrong step can bring further failures behind it; look at
            // the first.
            EXPECT_EQ(harness.feed(stamped(c.steps[i].time, c.steps[i].block), c.folder), c.steps[i].expect) << "step " << i;
        }
    }
}

// A result line may finalize on the display name in any letter case, provided it points to one
// player. "Sam" fits both Sam#1 and Sam#2, so it ends the match and finalizes nothing. "Alice#2"
// carries a different tag and "Ali" is just the start of a name, so neither counts as Alice#11111.
TEST(MatchSessionTracker, ResultLinesThatDropTheTag) {
    // Older clients name the players with their tag and write the result
    // lines with the display name alone.
    const std::string key = MATCH_SESSION_TRACKER_FOLDER + "|20:16:40";
    const std::string at = "2025-03-01T20:16:40+00:00";
    // Builds the same facts as HEADER but with free names. The first name goes to player 1, who is
    // entity 2, and the second to player 2, who is entity 3; the case with bare entity digits
    // relies on that pairing.
    const auto tagged = [](const std::string& first, const std::string& second) {
        return "Player EntityID=2 PlayerID=1 GameAccountId=[hi=1 lo=1]\n"
               "Player EntityID=3 PlayerID=2 GameAccountId=[hi=1 lo=2]\n"
               "@game GameType=GT_RANKED\n@game FormatType=FT_STANDARD\n"
               "@game PlayerID=1, PlayerName=" +
               first + "\n@game PlayerID=2, PlayerName=" + second;
    };
    const std::string started = "started " + key + " deck= token=";
    const std::string ended = "ended " + key;
    // Takes key and at by reference from the test, so it must not outlive them. The result word is
    // the one part that varies, since no case here has a queue and deck and code stay empty.
    const auto finalized = [&](const std::string& result) {
        return "finalized " + key + " " + result + " at=" + at + " deck= code=";
    };
    // When both players are logged as UNKNOWN HUMAN PLAYER, the configured name is never
    // confirmed, so even "Entity=Alice" ends the match without finalizing it. Entity digits need
    // no name: 3 is the opponent and ends it, 2 is the local player and finalizes it.
    const std::vector<MatchSessionTrackerCase> cases = {
        {"the display name alone", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON", ended + "; " + finalized("WON")},
         }},
        {"the display name in another case", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=alice tag=PLAYSTATE value=WON", ended + "; " + finalized("WON")},
         }},
        {"the opponent's display name alone", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Bob tag=PLAYSTATE value=LOST", ended},
         }},
        {"the opponent's result, then the local player's display name", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Bob tag=PLAYSTATE value=WON", ended},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=LOST", finalized("LOST")},
         }},
        {"two players of one display name", "Sam#1", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Sam#1", "Sam#2"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Sam tag=PLAYSTATE value=WON", ended},
             {"20:30:00", "TAG_CHANGE Entity=sam tag=PLAYSTATE value=LOST", ""},
         }},
        {"the full name still first", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice#11111 tag=PLAYSTATE value=WON", ended + "; " + finalized("WON")},
         }},
        {"a text that keeps a tag of its own", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice#2 tag=PLAYSTATE value=WON", ended},
             {"20:30:00", "TAG_CHANGE Entity=Ali tag=PLAYSTATE value=WON", ""},
         }},
        {"a local player never confirmed", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("UNKNOWN HUMAN PLAYER", "UNKNOWN HUMAN PLAYER"), ""},
             {"20:30:00", "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON", ended},
             {"20:30:00", "TAG_CHANGE Entity=UNKNOWN HUMAN PLAYER tag=PLAYSTATE value=WON", ""},
         }},
        {"digits naming the opponent's entity", "Alice#11111", MATCH_SESSION_TRACKER_FOLDER,
         {
             {"20:16:40", "CREATE_GAME", started},
             {"20:16:41", tagged("Alice#11111", "Bob#22222"), ""},
             {"20:30:00", "TAG_CHANGE Entity=3 tag=PLAYSTATE value=LOST", ended},
             {"20:30:00", "TAG_CHANGE Entity=2 tag=PLAYSTATE value=WON", finalized("WON")},
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(c.configured);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(harness.feed(stamped(c.steps[i].time, c.steps[i].block), c.folder), c.steps[i].expect) << "step " << i;
        }
    }
}

TEST(MatchSessionTracker, SnapshotOfAFinishedGame) {
    // The configured name is in lower case while the log says "Alice". The game is still
    // recognised as hers, and the spelling from the log replaces the configured one, as the check
    // after reset() shows.
    Harness harness("alice");
    // The tag lines belong to the FULL_ENTITY line above them, so their order matters. CONTROLLER
    // ties HERO_08 to player 1 and HERO_03 to player 2, which is how the overlay can tell the
    // local hero from the opponent's. TIED is a final result just like WON and LOST.
    const std::string script = std::string("CREATE_GAME\n") + HEADER +
                               "\nFULL_ENTITY - Creating ID=64 CardID=HERO_08\n"
                               "    tag=ZONE value=PLAY\n    tag=CONTROLLER value=1\n    tag=CARDTYPE value=HERO\n"
                               "FULL_ENTITY - Creating ID=66 CardID=HERO_03\n"
                               "    tag=ZONE value=PLAY\n    tag=CONTROLLER value=2\n    tag=CARDTYPE value=HERO\n"
                               "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=TIED";
    (void)harness.feed(stamped("20:16:40", script), MATCH_SESSION_TRACKER_FOLDER);
    const MatchState& state = harness.tracker.state();
    // ASSERT ends the test here if the script did not complete the game, because the checks below
    // would then just repeat the same failure.
    ASSERT_TRUE(state.completed);
    EXPECT_EQ(state.overlay_result, "TIED");
    EXPECT_EQ(opponent_player_id(state), std::optional<std::int64_t>(2));
    const auto overlay = state.overlay_snapshot();
    EXPECT_TRUE(overlay->completed);
    EXPECT_EQ(overlay->result, "TIED");
    EXPECT_EQ(overlay->key, MATCH_SESSION_TRACKER_FOLDER + "|20:16:40");
    EXPECT_EQ(overlay->local_player, 1);
    EXPECT_EQ(overlay->local_hero_id, "HERO_08");
    EXPECT_EQ(overlay->opponent_hero_id, "HERO_03");
    EXPECT_EQ(overlay->format, "FT_STANDARD");

    // A new session folder: no game, the name learned kept.
    harness.tracker.reset();
    EXPECT_TRUE(harness.tracker.state().key.empty());
    EXPECT_EQ(harness.tracker.state().identity.configured_name(), "Alice");
    EXPECT_EQ(harness.tracker.state().overlay_snapshot(), OverlaySnapshot::empty());
}

TEST(MatchSessionTracker, OpponentRule) {
    // The resolver's first other player; without one, the first named
    // evidence player other than the local one.
    Harness harness("Alice");
    (void)harness.feed(stamped("20:16:40", "CREATE_GAME\n@game PlayerID=2, PlayerName=Alice"), MATCH_SESSION_TRACKER_FOLDER);
    EXPECT_EQ(opponent_player_id(harness.tracker.state()), std::nullopt);
    (void)harness.feed(stamped("20:16:41",
                               "FULL_ENTITY - Creating ID=10 CardID=\n    tag=ZONE value=DECK\n    tag=CONTROLLER value=1\n"
                               "    tag=CARDTYPE value=MINION\n"
                               "SHOW_ENTITY - Updating Entity=[entityName=UNKNOWN ENTITY [cardType=INVALID] id=10 zone=DECK "
                               "zonePos=0 cardId= player=1] CardID=CS2_231\n"
                               "TAG_CHANGE Entity=[entityName=Wisp id=10 zone=HAND zonePos=1 cardId=CS2_231 player=1] "
                               "tag=ZONE value=PLAY"),
                       MATCH_SESSION_TRACKER_FOLDER);
    // The lines fed above give entity 10 to player 1, reveal its card and then name it on its way
    // into play. That makes player 1 a named evidence player, and since the local player is 2, the
    // opponent becomes 1.
    EXPECT_EQ(harness.tracker.state().evidence.named_players(), std::vector<std::int64_t>{1});
    EXPECT_EQ(opponent_player_id(harness.tracker.state()), std::optional<std::int64_t>(1));
    (void)harness.feed(stamped("20:16:42", "@game PlayerID=3, PlayerName=Carol"), MATCH_SESSION_TRACKER_FOLDER);
    // Carol is named by the game facts as player 3, and that outranks the evidence for player 1.
    // The answer can therefore change in the middle of a game.
    EXPECT_EQ(opponent_player_id(harness.tracker.state()), std::optional<std::int64_t>(3));
}

TEST(MatchSessionTracker, PlayedAtInTheZone) {
    // The folder gives the date, the time gives the time of day, and the zone says how to read the
    // two together.
    struct ZoneCase {
        std::string zone;
        std::string folder;
        std::string time;
        std::string played_at;
    };
    // Berlin's 02:30 occurs twice on 2025-10-26, and the first pass, at UTC+2, is taken: 00:30
    // UTC. On 2025-03-30 that time is skipped, and UTC+2 is applied again, which also gives 00:30.
    // New York in July is four hours behind, so 23:59:59 falls on the next day in UTC. The last
    // two cases land before year 1 and after year 9999.
    const std::vector<ZoneCase> cases = {
        {"Europe/Berlin", "Hearthstone_2025_03_01_18_02_11", "20:16:40", "2025-03-01T19:16:40+00:00"},
        {"Europe/Berlin", "Hearthstone_2025_10_26_01_00_00", "02:30:00", "2025-10-26T00:30:00+00:00"},  // passed twice
        {"Europe/Berlin", "Hearthstone_2025_03_30_01_00_00", "02:30:00", "2025-03-30T00:30:00+00:00"},  // skipped
        {"Etc/UTC", "Hearthstone_2025_03_30_01_00_00", "02:30:00", "2025-03-30T02:30:00+00:00"},
        {"America/New_York", "Hearthstone_2025_07_04_12_00_00", "23:59:59", "2025-07-05T03:59:59+00:00"},
        // Instants the UTC form cannot write leave the time empty.
        {"Europe/Berlin", "Hearthstone_0001_01_01_00_00_00", "00:10:00", ""},
        {"America/New_York", "Hearthstone_9999_12_31_00_00_00", "23:00:00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone + " " + c.folder + " " + c.time);
        Harness harness("Alice", contract::time_zone_named(c.zone));
        (void)harness.feed(stamped(c.time, "CREATE_GAME"), c.folder);
        // Feeding CREATE_GAME is enough, as the played-at time is set when the match starts and
        // not when it ends.
        EXPECT_EQ(harness.tracker.state().played_at_utc, c.played_at);
    }
}

// Every 7.5 minutes over three days around each of the zone's changes, in
// both directions, as the one naive-time rule converts them.
TEST(LocalStampConverter, AgreesWithTheNaiveTimeRule) {
    // Each span begins the day before the clocks change, so the change falls inside the three
    // days. Etc/UTC has no change and serves as the plain case.
    const std::vector<std::pair<std::string, std::chrono::local_days>> spans = {
        {"Europe/Berlin", std::chrono::local_days{std::chrono::year{2025} / 3 / 29}},
        {"Europe/Berlin", std::chrono::local_days{std::chrono::year{2025} / 10 / 25}},
        {"Europe/Berlin", std::chrono::local_days{std::chrono::year{2041} / 3 / 30}},  // past the zone file
        {"Europe/Berlin", std::chrono::local_days{std::chrono::year{2041} / 10 / 26}},
        {"America/New_York", std::chrono::local_days{std::chrono::year{2025} / 11 / 1}},
        {"Australia/Lord_Howe", std::chrono::local_days{std::chrono::year{2025} / 4 / 5}},  // half-hour change
        {"Etc/UTC", std::chrono::local_days{std::chrono::year{2025} / 1 / 1}},
    };
    for (const auto& [name, first_day] : spans) {
        SCOPED_TRACE(name);
        const date::time_zone* zone = contract::time_zone_named(name);
        // Each direction has its own converter, so whatever one keeps from earlier calls cannot
        // help or disturb the other. One meets the change from before, the other from after.
        LocalStampConverter forward(zone);
        LocalStampConverter backward(zone);
        const local_seconds begin = first_day;
        // 576 steps of 450 s make exactly three days, and the loop includes both ends. The grid
        // also hits the awkward times: from 2025-03-29 00:00, step 212 is 95400 s later, which is
        // the skipped 02:30 of the next day in Berlin.
        const int steps = 3 * 24 * 8;
        for (int i = 0; i <= steps; ++i) {
            const local_seconds up = begin + std::chrono::seconds{i * 450};
            const local_seconds down = begin + std::chrono::seconds{(steps - i) * 450};
            ASSERT_EQ(forward.to_utc(up), contract::instant_in_zone(LocalTime{up.time_since_epoch()}, zone)) << i;
            ASSERT_EQ(backward.to_utc(down), contract::instant_in_zone(LocalTime{down.time_since_epoch()}, zone)) << i;
        }
    }
}

TEST(DetectedMatch, GameRoute) {
    // A friendly game keeps its route whatever the format, even an empty one. Ranked games are
    // routed in the standard format but ignored in wild, and casual or unnamed types are ignored.
    const std::vector<std::tuple<std::string, std::string, std::string_view>> cases = {
        {"GT_RANKED", "FT_STANDARD", ROUTE_STANDARD}, {"GT_VS_FRIEND", "FT_WILD", ROUTE_FRIENDLY},
        {"GT_VS_FRIEND", "", ROUTE_FRIENDLY},        {"GT_RANKED", "FT_WILD", ROUTE_IGNORE},
        {"GT_CASUAL", "FT_STANDARD", ROUTE_IGNORE},   {"", "", ROUTE_IGNORE},
    };
    for (const auto& [type, format, route] : cases) EXPECT_EQ(game_route(type, format), route) << type << " " << format;
}

TEST(DetectedMatch, FromValue) {
    // Inside the raw string MATCH_SESSION_TRACKER_CODE is plain text, not the constant above, and
    // the expected value spells it the same way. The "extra" key has no field and is skipped, and
    // the repeated "X" must survive, as the list is not reduced to distinct ids.
    const Value full = parse_json(R"({"key":"F|20:16:40","started_at":"20:16:40","deck":"Aggro","result":"WON",
        "opponent_cards":["A","B"],"opponent_name":"Bob","opponent_class":"MAGE","game_type":"GT_RANKED",
        "format_type":"FT_STANDARD","deck_code":"MATCH_SESSION_TRACKER_CODE","opponent_card_ids":["X","X"],"opponent_hero_id":"HERO_08",
        "played_at_utc":"2025-03-01T19:16:40+00:00","patch":"31.0.0","own_hero_id":"HERO_04",
        "own_hero_power_id":"HERO_04bp","opponent_hero_power_id":"HERO_08bp","extra":1})");
    // The values are matched to the members by position. Reordering members of the same type would
    // still compile and put values into the wrong fields.
    const DetectedMatchSnapshot expected{"F|20:16:40", "20:16:40", "Aggro", "WON", {"A", "B"}, "Bob", "MAGE", "GT_RANKED",
                                         "FT_STANDARD", "MATCH_SESSION_TRACKER_CODE", {"X", "X"}, "HERO_08", "2025-03-01T19:16:40+00:00",
                                         "31.0.0", "HERO_04", "HERO_04bp", "HERO_08bp"};
    EXPECT_EQ(detected_match_from_value(full), expected);

    // Missing and mistyped fields take their defaults.
    const DetectedMatchSnapshot defaults;
    EXPECT_EQ(defaults.patch, "Unknown");
    EXPECT_EQ(detected_match_from_value(Value::map({})), defaults);
    EXPECT_EQ(detected_match_from_value(Value("not a map")), defaults);
    // A field of the wrong type falls back to its default without spoiling the others. The number
    // in "key" and the null in "patch" are dropped, and one number among "opponent_cards" discards
    // the whole list, "A" included. The result is valid and is kept.
    const Value odd = parse_json(R"({"key":7,"patch":null,"opponent_cards":["A",1],"opponent_card_ids":"X",
        "result":"LOST"})");
    DetectedMatchSnapshot partial;
    partial.result = "LOST";
    EXPECT_EQ(detected_match_from_value(odd), partial);
}

TEST(DetectedMatch, StartingClassOfEachSide) {
    DetectedMatchSnapshot game;
    game.own_hero_id = "HERO_08c";
    game.opponent_hero_power_id = "SPECIAL_BP";
    game.opponent_hero_id = "HERO_01";
    // The table maps a hero power to a class and is used ahead of the hero id: the opponent's
    // SPECIAL_BP gives PRIEST although HERO_01 is set too. The own side has no hero power, so
    // HERO_08c is used and gives MAGE despite its suffix. With neither id the class is "Unknown".
    const Value table = Value::map({{"SPECIAL_BP", "PRIEST"}});
    EXPECT_EQ(starting_class(game, table), "MAGE");
    EXPECT_EQ(starting_class(game, table, true), "PRIEST");
    EXPECT_EQ(starting_class(DetectedMatchSnapshot{}, table), "Unknown");
}

}  // namespace
}  // namespace lorvane::capture
