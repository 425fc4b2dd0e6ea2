// lorvane-test-tool import hearthstone over saved-log folders built from the
// real logs, run as a child process in UTC and checked against the ground
// truth of the shared logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "saved_log_kit.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

namespace kit = saved_log_kit;

// The friendly player's hero and result and the opponent's hero of a log's
// first game.
Value truth_of(const std::string& log) {
    // The file is parsed again on each call, and only the first game listed for a log is used, so
    // the answer fits a record only when that record comes from the log's first game.
    const Value all = parse_json(test::read_file(test::shared_fixture("power-logs/ground-truth.json")));
    for (const Value& file : all["files"].items()) {
        if (file["path"].as_string() != log) continue;
        Value own;
        Value other;
        // The friendly flag picks the variable that is assigned, so the order of the two players
        // in the file does not matter.
        for (const Value& player : file["games"].at(0)["players"].items()) {
            (player["friendly"].as_bool() ? own : other) = player;
        }
        return Value::map({{"result", own["result"]},
                           {"own_hero_id", own["hero_card_id"]},
                           {"opponent_hero_id", other["hero_card_id"]},
                           {"create_time", file["games"].at(0)["create_time"]}});
    }
    // ADD_FAILURE records the failure without leaving the function, so a value still has to be
    // returned.
    ADD_FAILURE() << "no ground truth for " << log;
    return Value::map({});
}

// The zone is fixed because the expected times join the log's wall clock directly with +00:00. In
// a zone eight hours ahead, 15:03:14 in the log would be 07:03:14 in UTC and the comparison would
// fail.
test::ProcessResult run_tool(const std::vector<std::string>& args) {
    test::ProcessOptions options;
    options.env = std::vector<std::string>{"TZ=UTC"};
    return test::run_test_tool(args, options);
}

TEST(SavedLogTool, PrintsTheReportOfTheRealSessions) {
    const test::TempDir dir;
    const auto install = kit::build_install(dir.path());
    const test::ProcessResult result = run_tool({"import", "hearthstone", install.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // One newline in the whole output means the report is a single JSON line, so all of stdout can
    // go to the parser.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const Value line = parse_json(result.out);

    // The keys are compared as a list in iteration order, so a moved key fails the test just as a
    // missing or added one does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"files", "scanned_games", "skipped_before_bootstrap",
                                              "incomplete_games", "errors", "records"}));
    const auto logs = install / "Logs";
    // The 2026 session is in the install too but has no Power log, so it adds no entry. The list
    // follows the order of the session folders.
    EXPECT_EQ(line["files"], Value::list({(logs / kit::SESSION_2019 / "Power_old.log").string(),
                                          (logs / kit::SESSION_2020 / "Power.log").string(),
                                          (logs / kit::SESSION_2021 / "Power.log").string(),
                                          (logs / kit::SESSION_2023 / "Power.log").string()}));
    // The two games are the 2023 one, which becomes the record, and the 2020 one, which becomes
    // the error below.
    EXPECT_EQ(line["scanned_games"], Value(2));
    EXPECT_EQ(line["skipped_before_bootstrap"], Value(0));
    EXPECT_EQ(line["incomplete_games"], Value(4));
    // The kit writes no Decks.log into the 2020 session, so that game has no deck code. Its error
    // starts with the game key, which is the folder name, a bar and the clock time.
    EXPECT_EQ(line["errors"],
              Value::list({std::string(kit::KEY_2020) + ": No queue deck code was recorded for this match"}));

    const struct {
        std::string log;
        std::string folder;
        std::string date;
        std::string own_class;
        std::string opponent_class;
        std::string patch;
        std::string region;
    } expected[] = {
        {"176014_opponent_sideboard.power.log", std::string(kit::SESSION_2023), "2023-05-23", "PRIEST", "DEATHKNIGHT",
         "Hearthstone 35.2.0.0", "CN"},
    };
    const Value& records = line["records"];
    // This must stay fatal: the loop indexes the expected rows by record number, and a second
    // record would read past the end of the array.
    ASSERT_EQ(records.size(), 1U);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.log);
        const Value& record = records.at(i);
        std::vector<std::string> fields;
        for (const auto& [key, value] : record.as_map()) fields.push_back(key);
        EXPECT_EQ(fields, (std::vector<std::string>{"id", "game_key", "played_at_utc", "result", "own_class",
                                                    "opponent_class", "own_hero_id", "opponent_hero_id", "deck",
                                                    "region", "patch", "player_deckstring", "opponent_cards"}));
        const Value truth = truth_of(e.log);
        // The first eight characters are HH:MM:SS without the fraction. For the 2023 game that is
        // 15:03:14, which gives the key Hearthstone_2023_05_23_14_50_00|15:03:14.
        const std::string clock = truth["create_time"].as_string().substr(0, 8);
        EXPECT_EQ(record["game_key"], Value(e.folder + "|" + clock));
        EXPECT_EQ(record["id"], Value(kit::ID_2023));
        EXPECT_EQ(record["played_at_utc"], Value(e.date + "T" + clock + "+00:00"));
        EXPECT_EQ(record["result"], truth["result"]);
        EXPECT_EQ(record["own_hero_id"], truth["own_hero_id"]);
        EXPECT_EQ(record["opponent_hero_id"], truth["opponent_hero_id"]);
        EXPECT_EQ(record["own_class"], Value(e.own_class));
        EXPECT_EQ(record["opponent_class"], Value(e.opponent_class));
        // Name and code come from the queue block that the kit stamps 15:01:14, two minutes before
        // the game starts.
        EXPECT_EQ(record["deck"], Value(std::string(kit::DECK_NAME)));
        EXPECT_EQ(record["region"], Value(e.region));
        EXPECT_EQ(record["patch"], Value(e.patch));
        EXPECT_EQ(record["player_deckstring"], Value(std::string(kit::DECK_CODE)));
        ASSERT_TRUE(record["opponent_cards"].is_sequence());
        for (const Value& pair : record["opponent_cards"].items()) {
            ASSERT_EQ(pair.size(), 2U);
            EXPECT_TRUE(pair.at(1).as_int() == 1 || pair.at(1).as_int() == 2);
        }
    }

    // The cutoff lies after the 2020 game, which is now counted as skipped and no longer reported
    // as an error, so the error list is empty while the 2023 record stays.
    const test::ProcessResult since =
        run_tool({"import", "hearthstone", install.string(), "--since", "2022-01-01T00:00:00+00:00"});
    ASSERT_EQ(since.exit_code, 0) << since.err;
    const Value later = parse_json(since.out);
    EXPECT_EQ(later["skipped_before_bootstrap"], Value(1));
    EXPECT_EQ(later["errors"], Value::list({}));
    ASSERT_EQ(later["records"].size(), 1U);
    EXPECT_EQ(later["records"].at(0)["game_key"], Value(std::string(kit::KEY_2023)));
}

// A failed read leaves stdout empty, so a caller never has to tell a partial report from a whole
// one.
TEST(SavedLogTool, AFailedReadExitsWithItsText) {
    const test::TempDir dir;
    const test::ProcessResult result = run_tool({"import", "hearthstone", (dir.path() / "missing").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Hearthstone log folder not found\n");
    EXPECT_TRUE(result.out.empty());
}

}  // namespace
}  // namespace lorvane::store
