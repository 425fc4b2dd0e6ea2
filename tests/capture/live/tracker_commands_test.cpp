// `lorvane-test-tool capture deck-string` and `capture presentation` run as
// child processes over the real deck codes and Power.logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "support/fixtures.h"
#include "support/process.h"

// POSIX leaves it to the program to declare this null-terminated array. It must be declared at
// global scope, because inside the namespace it would name a different variable.
extern char** environ;

namespace lorvane::capture {
namespace {

using Triple = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Each row needs at least three whole numbers. The order of the rows is kept, so comparing the
// result with a sorted list also checks the order in which the command prints them.
std::vector<Triple> triples(const Value& rows) {
    std::vector<Triple> out;
    for (const Value& row : rows.items()) out.emplace_back(row.at(0).as_int(), row.at(1).as_int(), row.at(2).as_int());
    return out;
}

TEST(DeckStringCommand, SideboardsOfEveryRealCode) {
    const Value fixture = parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("deckstrings/deckstrings.json")));
    // Codes whose sideboard the reader refuses although the fixture lists
    // rows, with the rule: none among these codes.
    const std::set<std::string> refused;
    // Both counters are compared with exact totals after the loops, so a group or deck code that
    // drops out of the fixture does not go unnoticed.
    std::size_t with_sideboards = 0;
    std::size_t runs = 0;
    for (const char* group : {"cases", "real_deck_codes", "invalid_or_nonstandard"}) {
        for (const Value& c : fixture[group].items()) {
            const std::string& code = c["deckstring"].as_string();
            // The groups label their codes differently, so the name used in failure messages is
            // the first one present of id, deck_name and expected.
            const std::string name = c.contains("id")          ? c["id"].as_string()
                                     : c.contains("deck_name") ? c["deck_name"].as_string()
                                                               : c["expected"].as_string();
            SCOPED_TRACE(std::string(group) + " " + name);
            const auto run = lorvane::test::run_test_tool({"capture", "deck-string", code});
            // Codes of the invalid group must exit with 0 as well; what marks them is an empty
            // main deck, checked below.
            ASSERT_EQ(run.exit_code, 0) << run.err;
            ++runs;
            const Value out = parse_json(run.out);
            const auto sideboards = triples(out["sideboards"]);

            std::vector<Triple> expected;
            // A code without this field leaves the expected list empty, so the command must then
            // print no sideboard rows.
            if (const Value* stated = c.find("sideboards")) {
                for (const Value& row : stated->items()) {  // [card, count, owner]
                    // The fixture's order is turned into owner, card, count: a row [10, 1, 20]
                    // becomes (20, 10, 1).
                    expected.emplace_back(row.at(2).as_int(), row.at(0).as_int(), row.at(1).as_int());
                }
            }
            // Tuples compare field by field, so this sorts by owner first, then card, then count.
            std::sort(expected.begin(), expected.end());
            const bool no_main = out["main"].size() == 0;
            if (std::string_view(group) == "invalid_or_nonstandard" || name == "python-hearthstone/empty_deck") {
                EXPECT_TRUE(no_main);
            }
            // Where there is no main deck, the name is refused, or the fixture says the code has
            // no sideboard section, the output must hold no sideboards, whatever rows the fixture
            // states. These codes skip the comparison and the sideboard count.
            if (no_main || refused.contains(name) || (c.contains("has_sideboard_section") &&
                                                      !c["has_sideboard_section"].as_bool())) {
                EXPECT_TRUE(sideboards.empty());
                continue;
            }
            EXPECT_EQ(sideboards, expected);
            if (!expected.empty()) ++with_sideboards;
            // The main deck is printed sorted by dbf id.
            const auto main = out["main"].items();
            // Equal neighbours pass this check, since it fails only when an id is smaller than the
            // one before it.
            EXPECT_TRUE(std::is_sorted(main.begin(), main.end(), [](const Value& a, const Value& b) {
                return a.at(0).as_int() < b.at(0).as_int();
            }));
        }
    }
    EXPECT_EQ(runs, 44U);
    EXPECT_EQ(with_sideboards, 9U);
}


// Our environment with TZ=UTC.
lorvane::test::ProcessOptions in_utc() {
    std::vector<std::string> env;
    for (char** item = environ; *item != nullptr; ++item) {
        // The inherited value is dropped before ours is added, so the child does not get two TZ
        // entries.
        if (!std::string_view(*item).starts_with("TZ=")) env.emplace_back(*item);
    }
    env.emplace_back("TZ=UTC");
    lorvane::test::ProcessOptions options;
    options.env = std::move(env);
    return options;
}

std::vector<Value> json_lines(const std::string& out) {
    std::vector<Value> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(parse_json(line));
    return lines;
}

// The insights that show one reported counter, by key.
const std::map<std::string, std::string> COUNTER_INSIGHTS = {
    {"corpses", "CORPSES"},
    {"corpses_spent", "CORPSES_SPENT_THIS_GAME"},
    {"imbue", "IMBUES_THIS_GAME"},
    {"plays_turn", "NUM_CARDS_PLAYED_THIS_TURN"},
    {"draws_turn", "NUM_CARDS_DRAWN_THIS_TURN"},
    {"spells_turn", "SPELLS_PLAYED_THIS_TURN"},
};

// Tag to the last value that a "TAG_CHANGE Entity=NAME tag=TAG value=N" line
// of the power-log printer sets, over the lines of one game.
std::map<std::string, std::int64_t> last_tag_values(const std::vector<std::string>& lines, const std::string& name) {
    std::map<std::string, std::int64_t> values;
    // The mark ends in " tag=", so a player whose name merely begins with this name does not
    // match.
    const std::string mark = "TAG_CHANGE Entity=" + name + " tag=";
    for (const auto& line : lines) {
        // Other printers in the log are ignored, so a change counts only where GameState reports
        // it.
        if (line.find("GameState.DebugPrintPower()") == std::string::npos) continue;
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const std::size_t tag_start = at + mark.size();
        const std::size_t tag_end = line.find(' ', tag_start);
        // The 7 is the length of " value=", which must follow the tag name directly. The same 7 is
        // added below to reach the first character of the number.
        if (tag_end == std::string::npos || line.compare(tag_end, 7, " value=") != 0) continue;
        std::int64_t value = 0;
        const char* begin = line.data() + tag_end + 7;
        const char* end = line.data() + line.size();
        // Reading stops at the first character that is not part of the number, so trailing blanks
        // do no harm.
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || stop == begin) continue;  // a tag whose value is a name
        // Assignment overwrites, so after the last line the map holds the final value of each tag.
        values[line.substr(tag_start, tag_end - tag_start)] = value;
    }
    return values;
}

// The lines of each game: from one creation line of the power-log printer to the next.
std::vector<std::vector<std::string>> game_lines(const std::filesystem::path& file) {
    std::vector<std::vector<std::string>> games;
    std::istringstream in(lorvane::test::read_file(file));
    for (std::string line; std::getline(in, line);) {
        // A creation line opens a new list and is then stored in it by the next statement. Lines
        // before the first creation line belong to no game and are dropped.
        if (line.find("GameState.DebugPrintPower() - CREATE_GAME") != std::string::npos) games.emplace_back();
        if (!games.empty()) games.back().push_back(line);
    }
    return games;
}

// Checks the command against a second, simpler reading of the same log: last_tag_values scans the
// raw lines for the final counters, and the insights must show those numbers.
TEST(PresentationCommand, RealLogsAgreeWithTheReportedCounters) {
    const auto folder = lorvane::test::shared_fixture("power-logs");
    const std::string cards = lorvane::test::shared_fixture("cards/build-240397/cards.collectible.json").string();
    const Value truth = parse_json(lorvane::test::read_file(folder / "ground-truth.json"));
    const std::set<std::string> wild = {"176014_friendly_sideboard.power.log", "186852_hearthstone_access_eoe.power.log",
                                        "23576_debugprintgame.power.log"};
    std::size_t standard_games = 0;
    std::size_t checked_counters = 0;
    for (const Value& file : truth["files"].items()) {
        const std::string& name = file["path"].as_string();
        SCOPED_TRACE(name);
        const Value& first = file["games"].at(0);
        std::string player;
        for (const Value& p : first["players"].items()) {
            // The type is tested first because the field need not hold a boolean for every player.
            if (p["friendly"].is_bool() && p["friendly"].as_bool()) player = p["name"].as_string();
        }
        const auto run = lorvane::test::run_test_tool(
            {"capture", "presentation", (folder / name).string(), "--cards", cards, "--player", player, "--today",
             "2026-04-23"},
            in_utc());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto games = json_lines(run.out);
        const auto lines = game_lines(folder / name);
        for (const Value& game : games) {
            // The index printed by the command selects both the game in the ground truth and the
            // matching entry of game_lines, so all three must number the games alike, starting at
            // 0.
            const std::int64_t index = game["game"].as_int();
            SCOPED_TRACE("game " + std::to_string(index));
            std::int64_t deck_sum = 0;
            for (const Value& section : game["own_sections"].items()) {
                if (section["key"].as_string() != "deck") continue;
                // The second column of a row is its number of copies, and together the rows must
                // add up to the deck count.
                for (const Value& row : section["rows"].items()) deck_sum += row.at(1).as_int();
            }
            EXPECT_EQ(deck_sum, game["deck_count"].as_int());
            if (wild.contains(name)) {
                EXPECT_EQ(game["format"].as_string(), "FT_WILD");
                EXPECT_EQ(game["insights"].size(), 0U);
                continue;
            }
            if (game["format"].as_string() != "FT_STANDARD") {
                // Games outside Standard get no insights, so there are no counters to compare.
                EXPECT_EQ(game["insights"].size(), 0U);
                continue;
            }
            // Counted before the log with unknown players is skipped, so the total of 4 at the end
            // includes its Standard games.
            ++standard_games;
            const Value& truth_game = file["games"].at(static_cast<std::size_t>(index));
            const std::int64_t local = truth_game["friendly_player_id"].as_int();
            if (name == "88998_async_player_name.power.log") {
                // Both players are announced as "UNKNOWN HUMAN PLAYER": the
                // local player stays unknown, and no counter names a player.
                EXPECT_EQ(game["local_player"].as_int(), 0);
                EXPECT_EQ(game["counter_tags"].size(), 0U);
                continue;
            }
            EXPECT_EQ(game["local_player"].as_int(), local);
            // Guards the index used in the next statement; reading past the end of the vector
            // would be undefined.
            ASSERT_LT(static_cast<std::size_t>(index), lines.size());
            const auto reported = last_tag_values(lines[static_cast<std::size_t>(index)], player);
            std::map<std::string, std::int64_t> counters;
            for (const Value& c : game["counter_tags"].items()) {
                // Rows are player, tag, value. The map is keyed by tag alone, so the other
                // player's rows must stay out or they would overwrite these.
                if (c.at(0).as_int() == local) counters[c.at(1).as_string()] = c.at(2).as_int();
            }
            std::set<std::string> shown;
            for (const Value& insight : game["insights"].items()) {
                if (insight["player"].as_int() != local) continue;
                const std::string& key = insight["key"].as_string();
                std::string tag;
                if (const auto found = COUNTER_INSIGHTS.find(key); found != COUNTER_INSIGHTS.end()) {
                    tag = found->second;
                } else if (key == "spells" && counters.contains("NUM_SPELLS_PLAYED_THIS_GAME")) {
                    tag = "NUM_SPELLS_PLAYED_THIS_GAME";
                } else {
                    continue;
                }
                shown.insert(tag);
                // Stops the test here, because reported.at would throw on a missing tag.
                ASSERT_TRUE(reported.contains(tag)) << key << ": a counter the game did not report";
                EXPECT_EQ(insight["value"].as_string(), std::to_string(reported.at(tag))) << key;
                ++checked_counters;
            }
            // Every reported counter that an insight shows is there.
            for (const auto& [key, tag] : COUNTER_INSIGHTS) {
                // The reverse check: a counter found in the raw log must have been shown as an
                // insight. The spells key is not in the table, so it is checked in one direction
                // only.
                if (reported.contains(tag)) {
                    EXPECT_TRUE(shown.contains(tag)) << key;
                }
            }
        }
        if (wild.contains(name)) {
            EXPECT_EQ(games.size(), static_cast<std::size_t>(file["game_count"].as_int()));
        }
    }
    EXPECT_EQ(standard_games, 4U);
    // A lower bound, unlike the exact game count above; it ensures that the comparison did run on
    // some counters.
    EXPECT_GE(checked_counters, 6U);
}

}  // namespace
}  // namespace lorvane::capture
