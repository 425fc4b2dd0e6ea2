// The replay as lorvane-test-tool runs it, a child process in the zone UTC,
// over every real Power.log of the shared fixtures, with and without the
// local player's name, checked line by line against ground-truth.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/session/detected_match.h"
#include "support/fixtures.h"
#include "support/process.h"

// The process environment of POSIX, an array ended by a null pointer. It is declared at global
// scope because inside the namespace it would be a different variable.
extern char** environ;

namespace lorvane::capture {
namespace {

// Log lines carry a time of day without a date, so the date in `played_at_utc` comes from this
// name. It is also the first half of every game's key.
const std::string REPLAY_GROUND_TRUTH_FOLDER = "Hearthstone_2020_01_01_00_00_00";
// The order counts as well as the names: the test compares this list as a vector with the keys in
// the order the tool printed them.
const std::vector<std::string> KEYS = {
    "key",           "started_at",       "completed",         "result",
    "game_type",     "format_type",      "route",             "build",
    "friendly",      "opponent",         "own_hero_id",       "opponent_hero_id",
    "own_hero_power_id", "opponent_hero_power_id", "turns",   "played_at_utc",
    "patch",         "deck",             "deck_code",         "queue_token",
    "opponent_cards", "opponent_card_ids",
};

// Our environment with TZ=UTC.
lorvane::test::ProcessOptions replay_ground_truth_in_utc() {
    std::vector<std::string> env;
    for (char** item = environ; *item != nullptr; ++item) {
        // An inherited TZ is left out before ours is added. With two entries, which one the child
        // sees would depend on its C library.
        if (!std::string_view(*item).starts_with("TZ=")) env.emplace_back(*item);
    }
    env.emplace_back("TZ=UTC");
    lorvane::test::ProcessOptions options;
    options.env = std::move(env);
    return options;
}

// Parses one JSON value per line. The newline that ends the output adds no extra entry, so the
// number of values can be checked against the number of games.
std::vector<Value> replay_ground_truth_json_lines(const std::string& out) {
    std::vector<Value> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(parse_json(line));
    return lines;
}

// Only null is replaced. Any other value passes through unchanged, so callers that go on to
// `as_string` still need a string there.
Value replay_ground_truth_text_or_empty(const Value& value) { return value.is_null() ? Value(std::string()) : value; }

// Completed games per file: with the friendly name, and without any.
const std::map<std::string, std::pair<std::size_t, std::size_t>> COMPLETED = {
    {"176014_friendly_sideboard.power.log", {1, 1}},
    {"176014_opponent_sideboard.power.log", {1, 1}},
    {"186852_hearthstone_access_eoe.power.log", {1, 1}},
    {"20457_new_format.power.log", {0, 0}},           // no player-name lines
    {"23576_debugprintgame.power.log", {2, 0}},        // the third game never ends; two names shown
    {"54613_shuffle_deck.power.log", {1, 1}},
    {"88998_async_player_name.power.log", {0, 0}},    // both announced as UNKNOWN HUMAN PLAYER
    {"93227_mercenaries_solo_pvp.power.log", {1, 0}},  // three named players
    {"upload_u4HUJnBGVpytdFVWgNumfU.power.log", {1, 0}},  // both names shown
};

// Borrowed pointers into the ground truth, valid while the game they were taken from lives. A side
// that was not found stays null.
struct Sides {
    const Value* friendly = nullptr;
    const Value* opponent = nullptr;
};

// The friendly player and the first other player by id.
Sides sides(const Value& game) {
    // Pointers are sorted rather than the players, which leaves the ground truth untouched. With
    // ids 1, 2 and 3 and friendly player 2, the opponent is player 1 and player 3 is passed over.
    std::vector<const Value*> players;
    for (const auto& p : game["players"].items()) players.push_back(&p);
    std::sort(players.begin(), players.end(), [](const Value* a, const Value* b) {
        return (*a)["player_id"].as_int() < (*b)["player_id"].as_int();
    });
    Sides found;
    for (const Value* p : players) {
        if ((*p)["player_id"].as_int() == game["friendly_player_id"].as_int()) {
            found.friendly = p;
        } else if (found.opponent == nullptr) {
            found.opponent = p;
        }
    }
    return found;
}

Value side(const Value& player, bool announced) {
    // The announced name is what the log showed for this player and can differ from the real one.
    // It is asked for on the opponent's side only; the friendly side always uses `name`.
    const Value& name = announced && player.contains("announced_name") ? player["announced_name"] : player["name"];
    return Value::map({{"player_id", player["player_id"]}, {"name", name}});
}

// The expected line of one game; only the fields the ground truth fixes
// (every field but the opponent's cards).
std::map<std::string, Value> expected_line(const std::string& file, const Value& game, bool completed, bool last,
                                           bool local_known) {
    // Keeps the HH:MM:SS part, such as 11:04:16, and drops any fraction. The same text serves as
    // start time and as the second half of the key.
    const std::string start = game["create_time"].as_string().substr(0, 8);
    std::map<std::string, Value> want = {
        {"key", REPLAY_GROUND_TRUTH_FOLDER + "|" + start}, {"started_at", start}, {"completed", completed}, {"result", std::string()},
        {"deck", std::string()},       {"queue_token", std::string()},
    };
    // A game that did not complete and has another after it. With three games and none completed,
    // games 0 and 1 are replaced, while game 2 is the last one and is still reported in full.
    const bool replaced = !completed && !last;
    // These fields start as null, meaning not reported, which differs from the empty string,
    // meaning reported but without a value. A replaced game keeps all these nulls.
    for (const char* field : {"game_type", "format_type", "route", "build", "friendly", "opponent", "own_hero_id",
                              "opponent_hero_id", "own_hero_power_id", "opponent_hero_power_id", "turns", "played_at_utc",
                              "patch", "deck_code"}) {
        want[field] = Value();
    }
    if (replaced) return want;

    const std::string type = replay_ground_truth_text_or_empty(game["game_type"]).as_string();
    const std::string format = replay_ground_truth_text_or_empty(game["format_type"]).as_string();
    want["game_type"] = type;
    want["format_type"] = format;
    want["route"] = std::string(game_route(type, format));
    want["build"] = game["build"];
    want["turns"] = game["turns"];
    if (file == "23576_debugprintgame.power.log" && game["index"].as_int() == 0) {
        // Its only turn line names the game entity by id.
        want["turns"] = std::int64_t{1};
    }
    // Holds only because the child runs in UTC. In another zone the same local time would give a
    // different moment.
    want["played_at_utc"] = "2020-01-01T" + start + "+00:00";
    want["patch"] = std::string(UNKNOWN_PATCH);
    want["deck_code"] = std::string();
    // Facts of the game itself do not depend on who is local, but names, heroes and hero powers
    // do, so without a known local player those stay null.
    if (!local_known) return want;

    const Sides players = sides(game);
    want["friendly"] = side(*players.friendly, false);
    want["opponent"] = side(*players.opponent, true);
    // With the sides known, a hero missing from the truth is expected as an empty string, not as
    // the null used when the sides are unknown.
    want["own_hero_id"] = replay_ground_truth_text_or_empty((*players.friendly)["hero_card_id"]);
    want["opponent_hero_id"] = replay_ground_truth_text_or_empty((*players.opponent)["hero_card_id"]);
    // The hero powers are checked apart: the ground truth has none.
    want.erase("own_hero_power_id");
    // Erased rather than left null because the caller compares every field still in the map, and a
    // null here would demand a null in the output.
    want.erase("opponent_hero_power_id");
    // An unfinished game keeps the empty result set at the top, even where the sides are known.
    if (completed) {
        for (const auto& p : game["players"].items()) {
            if (p["player_id"].as_int() == game["friendly_player_id"].as_int()) want["result"] = p["result"];
        }
    }
    return want;
}

// Runs the tool twice over each file of the ground truth. A failed run or a wrong number of lines
// stops the test, while differing fields are gathered and shown together.
TEST(ReplayGroundTruth, EveryRealLogWithAndWithoutTheName) {
    const Value truth = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/ground-truth.json")));
    std::vector<std::string> disagreements;
    std::size_t games = 0;
    for (const auto& file : truth["files"].items()) {
        const std::string name = file["path"].as_string();
        // A log added to the ground truth needs its own entry in COMPLETED, or the test stops
        // here.
        const auto counts = COMPLETED.find(name);
        ASSERT_NE(counts, COMPLETED.end()) << name;
        const auto& expected_games = file["games"].items();
        const std::string friendly_name = [&] {
            for (const auto& p : expected_games.at(0)["players"].items()) {
                if (p["player_id"].as_int() == expected_games.at(0)["friendly_player_id"].as_int()) return p["name"].as_string();
            }
            return std::string();
        }();
        for (const bool named : {true, false}) {
            const std::string mode = named ? "named" : "no name";
            std::vector<std::string> args = {"capture", "replay", lorvane::test::shared_fixture("power-logs/" + name).string(),
                                             "--folder", REPLAY_GROUND_TRUTH_FOLDER};
            // Without a name the option is left out altogether, not passed with an empty value.
            if (named) {
                args.emplace_back("--player");
                args.push_back(friendly_name);
            }
            const auto run = lorvane::test::run_test_tool(args, replay_ground_truth_in_utc());
            ASSERT_EQ(run.exit_code, 0) << name << " " << mode << ": " << run.err;
            const auto lines = replay_ground_truth_json_lines(run.out);
            const std::size_t completed = named ? counts->second.first : counts->second.second;
            // One line per game and a closing summary line. The check also makes `lines.back()`
            // and `lines[g]` valid below.
            ASSERT_EQ(lines.size(), expected_games.size() + 1) << name << " " << mode;
            EXPECT_EQ(lines.back(), Value::map({{"games", static_cast<std::int64_t>(expected_games.size())},
                                                {"completed", static_cast<std::int64_t>(completed)}}))
                << name << " " << mode;
            for (std::size_t g = 0; g < expected_games.size(); ++g) {
                ++games;
                const Value& got = lines[g];
                std::vector<std::string> got_keys;
                for (const auto& [key, value] : got.as_map()) got_keys.push_back(key);
                EXPECT_EQ(got_keys, KEYS) << name << " game " << g << " " << mode;
                const bool last = g + 1 == expected_games.size();
                // Whether the local player is known is read off the expected count for this mode
                // and holds for the whole log. A log with 0 completed games is expected to have
                // null sides even when the name was passed.
                const bool local_known = completed > 0;
                // Completed games are taken to come first in the log. With 2 of 3 completed, games
                // 0 and 1 are completed, and game 2 is unfinished but last, so it is filled in.
                const auto want = expected_line(name, expected_games[g], g < completed, last, local_known);
                // Walks the expected fields, not the printed ones, so whatever `expected_line`
                // leaves out, such as the opponent's cards, is checked for its key only.
                for (const auto& [field, value] : want) {
                    if (got[field] != value) {
                        disagreements.push_back(name + " game " + std::to_string(g) + " " + mode + " " + field +
                                                ": expected " + write_json(value) + ", got " + write_json(got[field]));
                    }
                }
                // Both hero powers while the local player is known (none in
                // Mercenaries); null otherwise, as checked above.
                const bool mercenaries = expected_games[g]["game_type"] == Value("GT_MERCENARIES_PVP");
                // The same games for which `expected_line` erased the hero powers: the sides are
                // known and the game was not replaced.
                if (local_known && (g < completed || last)) {
                    for (const char* field : {"own_hero_power_id", "opponent_hero_power_id"}) {
                        // The type is tested first, so `as_string` is never called on a null.
                        // After that the id must be empty in Mercenaries and filled in elsewhere.
                        if (!got[field].is_string() || got[field].as_string().empty() != mercenaries) {
                            disagreements.push_back(name + " game " + std::to_string(g) + " " + mode + " " + field +
                                                    (mercenaries ? ": expected none" : ": expected a hero power") +
                                                    ", got " + write_json(got[field]));
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(games, 22U);  // 11 games, two modes
    std::string all;
    for (const auto& line : disagreements) all += line + "\n";
    EXPECT_TRUE(disagreements.empty()) << all;
}

// Adds the session's Decks.log to the replay, to check which games get a deck. The folder name has
// to be that of the session, since it supplies the date on which game times and queue times are
// compared.
TEST(ReplayGroundTruth, DeckBindingOnTheRealSession) {
    const std::string folder = "Hearthstone_2026_04_23_08_43_35";
    // The name is needed for this log: COMPLETED expects two finished games with it and none
    // without.
    const auto run = lorvane::test::run_test_tool(
        {"capture", "replay", lorvane::test::shared_fixture("power-logs/23576_debugprintgame.power.log").string(), "--decks",
         lorvane::test::shared_fixture("session/" + folder + "/Decks.log").string(), "--folder", folder, "--player",
         "Epix#2966"},
        replay_ground_truth_in_utc());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = replay_ground_truth_json_lines(run.out);
    // Three games and the summary.
    ASSERT_EQ(lines.size(), 4U);
    // 1722 s after the last queue of the folder: bound.
    EXPECT_EQ(lines[0]["key"], Value(folder + "|11:04:16"));
    EXPECT_EQ(lines[0]["completed"], Value(true));
    EXPECT_EQ(lines[0]["deck"], Value("兆灌贼"));
    EXPECT_EQ(lines[0]["deck_code"],
              Value("AAECAfahBwzDgwfBlwfRnQfspQeGqAeHqAeIqAfHrgfQvweK1Aeb1AeI2QcJ958E94EHkIMHjK0H2a8HmrMHtMEHncUH1cUHAAA="));
    // The token holds the folder and the time of the queue. From 10:35:34 to the game's start at
    // 11:04:16 is 28 min 42 s, the 1722 s given above.
    EXPECT_EQ(lines[0]["queue_token"], Value(folder + "|queue|2026-04-23T10:35:34|9"));
    EXPECT_EQ(lines[0]["played_at_utc"], Value("2026-04-23T11:04:16+00:00"));
    // 2028 s after it: the selection is taken, and no other is near enough.
    EXPECT_EQ(lines[1]["completed"], Value(true));
    // An unbound game has empty strings here, not nulls, because it was completed and so reported
    // in full.
    for (const char* field : {"deck", "deck_code", "queue_token"}) EXPECT_EQ(lines[1][field], Value(std::string())) << field;
    EXPECT_EQ(lines[2]["completed"], Value(false));
    EXPECT_EQ(lines[3], Value::map({{"games", 3}, {"completed", 2}}));
}

// The name passed in carries a tag that the result lines lack, so the result can be found only if
// the two forms are matched to the same player.
TEST(ReplayGroundTruth, ResultLinesWithoutThePlayersTags) {
    // A real ranked game cut down to its setup, names and results, the
    // result lines written with the display names alone.
    const auto run = lorvane::test::run_test_tool(
        {"capture", "replay", lorvane::test::test_fixture("capture/untagged_results.power.log").string(), "--folder",
         REPLAY_GROUND_TRUTH_FOLDER, "--player", "Buzzkill#1234"},
        replay_ground_truth_in_utc());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = replay_ground_truth_json_lines(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    const Value& game = lines[0];
    // Adds the whole printed game to the message of every check that fails below.
    SCOPED_TRACE(write_json(game));
    EXPECT_EQ(game["key"], Value(REPLAY_GROUND_TRUTH_FOLDER + "|23:16:53"));
    EXPECT_EQ(game["completed"], Value(true));
    // The result is told from the local player's side, here player 1.
    EXPECT_EQ(game["result"], Value("LOST"));
    EXPECT_EQ(game["route"], Value("standard"));
    // The build is a JSON number, so a string with the same digits would not be equal.
    EXPECT_EQ(game["build"], Value(25770));
    EXPECT_EQ(game["friendly"], Value::map({{"player_id", 1}, {"name", "Buzzkill#1234"}}));
    EXPECT_EQ(game["opponent"], Value::map({{"player_id", 2}, {"name", "FizzyDougong#1234"}}));
    EXPECT_EQ(game["own_hero_id"], Value("HERO_06"));
    EXPECT_EQ(game["opponent_hero_id"], Value("HERO_01"));
    EXPECT_EQ(game["own_hero_power_id"], Value("CS2_017"));
    EXPECT_EQ(game["opponent_hero_power_id"], Value("CS2_102"));
    EXPECT_EQ(lines[1], Value::map({{"games", 1}, {"completed", 1}}));
}

// Two kinds of failure have their own exit codes: 2 with the usage text for wrong arguments, 1
// with a message for a log that cannot be read.
TEST(ReplayGroundTruth, ToolArgumentsAndErrors) {
    const std::string power = lorvane::test::shared_fixture("power-logs/23576_debugprintgame.power.log").string();
    // In turn: no log path, an option but no log path, an option without its value, and an unknown
    // option.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"capture", "replay"}, {"capture", "replay", "--player", "x"}, {"capture", "replay", power, "--player"},
             {"capture", "replay", power, "--bogus", "x"}}) {
        const auto run = lorvane::test::run_test_tool(args);
        // The number of arguments tells the cases apart in a failure message, except that 4 stands
        // for both the second and the third.
        EXPECT_EQ(run.exit_code, 2) << args.size();
        EXPECT_TRUE(run.err.starts_with("usage: lorvane-test-tool capture replay")) << run.err;
    }
    const auto missing = lorvane::test::run_test_tool({"capture", "replay", "/nonexistent/Power.log"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.starts_with("Cannot read /nonexistent/Power.log")) << missing.err;
    // The error goes to the error stream alone, so a reader of the JSON lines gets nothing to
    // parse.
    EXPECT_EQ(missing.out, "");
    // The folder's name only; a patch for every game.
    const auto patched = lorvane::test::run_test_tool(
        {"capture", "replay", power, "--folder", "/some/where/Hearthstone_2020_01_01_00_00_00", "--patch", "9.1.0", "--player",
         "Epix#2966"},
        replay_ground_truth_in_utc());
    ASSERT_EQ(patched.exit_code, 0) << patched.err;
    const auto lines = replay_ground_truth_json_lines(patched.out);
    ASSERT_EQ(lines.size(), 4U);
    // A full path was passed as the folder, yet the key holds only its last part.
    EXPECT_EQ(lines[0]["key"], Value(REPLAY_GROUND_TRUTH_FOLDER + "|11:04:16"));
    EXPECT_EQ(lines[0]["patch"], Value("9.1.0"));
    // Game 2 never finishes, so together with game 0 this shows that the given patch replaces
    // UNKNOWN_PATCH in completed and unfinished games alike.
    EXPECT_EQ(lines[2]["patch"], Value("9.1.0"));
}

}  // namespace
}  // namespace lorvane::capture
