// The saved-log history reader over log sessions built from the real logs of
// the shared fixtures, and the session information of Hearthstone.log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/value.h"
#include "capture/session/replay.h"
#include "saved_log_kit.h"
#include "store/imports/history_sources.h"
#include "store/imports/saved_logs/hearthstone_history.h"
#include "store/imports/saved_logs/session_info.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;
namespace kit = saved_log_kit;

// The friendly and the opposing player of a log's first game in the ground
// truth of the shared logs.
struct TruthSide {
    // Both fields hold the ground truth's own text, so they can be compared directly with the hero
    // id and result of a history record.
    std::string hero;
    std::string result;
};

// Finds the log by its exact path entry and reads its first game; later games in the same log are
// ignored. The pair is the friendly side first, then the opposing one.
std::pair<TruthSide, TruthSide> truth(const std::string& log) {
    const Value all = parse_json(test::read_file(test::shared_fixture("power-logs/ground-truth.json")));
    for (const Value& file : all["files"].items()) {
        if (file["path"].as_string() != log) continue;
        TruthSide own;
        TruthSide other;
        for (const Value& player : file["games"].at(0)["players"].items()) {
            TruthSide side{player["hero_card_id"].as_string(), player["result"].as_string()};
            (player["friendly"].as_bool() ? own : other) = side;
        }
        return {own, other};
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so an empty pair is still
    // returned and the caller goes on to compare against empty texts.
    ADD_FAILURE() << "no ground truth for " << log;
    return {};
}

// Keeps the order of the report, so a comparison with a list checks the order and number of
// records as well as their ids.
std::vector<std::string> saved_log_history_ids_of(const SavedLogSourceReport& report) {
    std::vector<std::string> ids;
    for (const Value& record : report.records) ids.push_back(record["id"].as_string());
    return ids;
}

// GoogleTest creates a new fixture object for each test, and SetUp builds a new install in that
// object's own temporary directory. The tests can therefore append to, remove or replace log files
// without affecting each other.
class SavedLogHistory : public ::testing::Test {
protected:
    void SetUp() override { install_ = kit::build_install(dir_.path()); }
    fs::path logs() const { return install_ / "Logs"; }

    test::TempDir dir_;
    fs::path install_;
};

// Without a configured player name the capture knows the local player only
// when exactly one of two players shows a name: the 2019 games (both names
// shown) and the 2021 game (neither shown) never finish.
TEST_F(SavedLogHistory, ReadsTheRealSessionsFromEveryEntryPath) {
    // The install root and its Logs folder must lead to the same report, down to the file paths,
    // which are built from logs() in both rounds.
    for (const fs::path& path : {install_, logs()}) {
        SCOPED_TRACE(path.string());
        const SavedLogSourceReport report = read_hearthstone_history(path.string());
        // Sessions are listed from the oldest to the newest. The 2019 and 2021 logs are listed
        // too, although none of their games finishes.
        EXPECT_EQ(report.files, (std::vector<std::string>{
                                    (logs() / kit::SESSION_2019 / "Power_old.log").string(),
                                    (logs() / kit::SESSION_2020 / "Power.log").string(),
                                    (logs() / kit::SESSION_2021 / "Power.log").string(),
                                    (logs() / kit::SESSION_2023 / "Power.log").string(),
                                }));
        // The two finished games are those of 2020 and 2023. The four incomplete ones are three
        // from 2019 and one from 2021.
        EXPECT_EQ(report.scanned_games, 2);
        EXPECT_EQ(report.incomplete_games, 4);
        EXPECT_EQ(report.skipped_before_bootstrap, 0);
        // The 2020 game counts as scanned but lacks a deck code, so it yields an error line and no
        // record. That is why two scanned games leave one record.
        EXPECT_EQ(report.errors,
                  std::vector<std::string>{std::string(kit::KEY_2020) + ": No queue deck code was recorded for this match"});
        // An ASSERT, because the code below reads records[0] and would go out of range on an empty
        // list.
        ASSERT_EQ(report.records.size(), 1U);

        const Value& record = report.records[0];
        EXPECT_EQ(record["game_key"], Value(std::string(kit::KEY_2023)));
        EXPECT_EQ(record["id"], Value(kit::ID_2023));  // UUIDv5(URL, "hearthstone-real-history:" + key)
        EXPECT_EQ(record["played_at_utc"], Value("2023-05-23T15:03:14+00:00"));
        EXPECT_EQ(record["played_at"], Value("2023-05-23"));
        EXPECT_EQ(record["deck"], Value(std::string(kit::DECK_NAME)));
        EXPECT_EQ(record["opponent"], Value("Unknown"));
        // Patch and region match what read_session_info returns for kit::real_session() in the
        // last test of this file.
        EXPECT_EQ(record["patch"], Value("Hearthstone 35.2.0.0"));
        EXPECT_EQ(record["format"], Value("Standard"));
        EXPECT_EQ(record["rank"], Value("Unknown"));
        EXPECT_EQ(record["source"], Value("hearthstone-local"));
        EXPECT_EQ(record["import_provider"], Value("hearthstone"));
        EXPECT_EQ(record["classification_status"], Value("local-import"));
        // The record is marked incomplete although its game finished, so this flag is separate
        // from the incomplete_games counter, which leaves this game out.
        EXPECT_EQ(record["incomplete"], Value(true));
        EXPECT_EQ(record["import_data"]["region"], Value("CN"));
        EXPECT_EQ(record["import_data"]["game_id"], Value(std::string(kit::KEY_2023)));
        EXPECT_EQ(record["import_data"]["game_mode"], Value("Ranked"));
        EXPECT_EQ(record["import_data"]["player_deckstring"], Value(std::string(kit::DECK_CODE)));

        // The expected result and heroes come from the ground truth and are not written out here,
        // so this check follows the shared fixture if that changes.
        const auto [own, other] = truth("176014_opponent_sideboard.power.log");
        EXPECT_EQ(record["result"], Value(own.result));
        // A win gives 1 and 0, a loss 0 and 1, and any other result 0 and 0.
        EXPECT_EQ(record["wins"], Value(own.result == "WON" ? 1 : 0));
        EXPECT_EQ(record["losses"], Value(own.result == "LOST" ? 1 : 0));
        EXPECT_EQ(record["own_hero_id"], Value(own.hero));
        EXPECT_EQ(record["opponent_hero_id"], Value(other.hero));
        EXPECT_EQ(record["own_class"], Value("PRIEST"));         // HERO_09r
        EXPECT_EQ(record["opponent_class"], Value("DEATHKNIGHT"));  // HERO_11e
        // One entry per distinct opponent card, at most two copies each.
        const Value& cards = record["import_data"]["opponent_cards"];
        ASSERT_TRUE(cards.is_sequence());
        // Without this check an empty list would pass, as the loop below would have nothing to
        // test.
        EXPECT_FALSE(cards.items().empty());
        std::set<std::string> seen;
        for (const Value& card : cards.items()) {
            // insert reports false in second when the id is already in the set, so a repeated card
            // fails here.
            EXPECT_TRUE(seen.insert(card["id"].as_string()).second);
            EXPECT_GE(card["count"].as_int(), 1);
            EXPECT_LE(card["count"].as_int(), 2);
        }
    }
}

// Reading a single session shows how the totals of the full read are made up: one finished game
// from 2023 and three unfinished ones from 2019.
TEST_F(SavedLogHistory, OneSessionFolderReadsOnlyItsGames) {
    const SavedLogSourceReport newest = read_hearthstone_history((logs() / kit::SESSION_2023).string());
    EXPECT_EQ(newest.files, std::vector<std::string>{(logs() / kit::SESSION_2023 / "Power.log").string()});
    EXPECT_EQ(newest.scanned_games, 1);
    EXPECT_EQ(newest.incomplete_games, 0);
    EXPECT_TRUE(newest.errors.empty());
    EXPECT_EQ(saved_log_history_ids_of(newest), std::vector<std::string>{kit::ID_2023});

    const SavedLogSourceReport unnamed = read_hearthstone_history((logs() / kit::SESSION_2019).string());
    EXPECT_EQ(unnamed.scanned_games, 0);
    EXPECT_EQ(unnamed.incomplete_games, 3);
    EXPECT_TRUE(unnamed.records.empty());
    // Unfinished games are counted but are not errors, so a folder with nothing else gives an
    // empty record list and an empty error list.
    EXPECT_TRUE(unnamed.errors.empty());
}

TEST_F(SavedLogHistory, TheCutoffSkipsEarlierGames) {
    // The cutoff lies between the 2020 and 2023 games. A skipped game is still counted as scanned,
    // so scanned_games stays at 2, of which one is skipped and one becomes a record.
    const SavedLogSourceReport report = read_hearthstone_history(install_.string(), "2022-01-01T00:00:00+00:00");
    EXPECT_EQ(report.scanned_games, 2);
    EXPECT_EQ(report.skipped_before_bootstrap, 1);  // the 2020 game, before its deck check
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(saved_log_history_ids_of(report), std::vector<std::string>{kit::ID_2023});

    const Value value = report.to_value();
    std::vector<std::string> keys;
    for (const auto& [key, item] : value.as_map()) keys.push_back(key);
    // The keys are compared in sequence, so reordering the fields in to_value() fails this test
    // even if the contents stay the same.
    EXPECT_EQ(keys, (std::vector<std::string>{"records", "errors", "files", "scanned_games",
                                              "skipped_before_bootstrap", "incomplete_games"}));
    EXPECT_EQ(value["skipped_before_bootstrap"], Value(1));
}

// These failures concern the input as a whole, so they are thrown as a ValueError and not
// collected as error lines in a report.
TEST_F(SavedLogHistory, WholeReadFailures) {
    // This folder exists and holds a copied session, but the reader finds no Power log in it. That
    // is a different failure from a path that is not a folder, which the second case covers.
    const fs::path only_real = dir_.path() / "only-real";
    fs::create_directories(only_real);
    fs::copy(kit::real_session(), only_real / kit::REAL_SESSION, fs::copy_options::recursive);
    // Nothing is ever written at this path, so the operating system's own "No such file or
    // directory" ends the expected message.
    const fs::path missing_table = dir_.path() / "no-such-hero-classes.json";
    const struct {
        std::string name;
        std::string path;
        SavedLogOptions options;
        std::string error;
    } cases[] = {
        {"no Power log", only_real.string(), {}, "No readable Hearthstone Power logs found"},
        {"a file", (logs() / kit::SESSION_2023 / "Power.log").string(), {}, "Hearthstone log folder not found"},
        {"missing hero table", install_.string(), {missing_table},
         "Cannot read hero class table: " + missing_table.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_error<ValueError>([&] { (void)read_hearthstone_history(c.path, std::nullopt, c.options); },
                                       c.error);
    }
    // The case above spells the text out, so this ties the public constant to the same words.
    EXPECT_EQ(NO_READABLE_POWER_LOGS, "No readable Hearthstone Power logs found");
}

TEST_F(SavedLogHistory, AHeroTableThatIsNoMapFailsBeforeAnyLogIsRead) {
    const fs::path table = dir_.path() / "hero_classes.json";
    // This is well-formed JSON but an array, so it gets past parsing and must be refused for its
    // shape.
    kit::write_text(table, "[1, 2]");
    try {
        (void)read_hearthstone_history(install_.string(), std::nullopt, {table});
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The words after the path and colon are left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read hero class table: " + table.string() + ": ", 0), 0U)
            << e.what();
    }
}

TEST_F(SavedLogHistory, ARotatedCopyOfTheSameGameCountsOnce) {
    const fs::path folder = logs() / kit::SESSION_2023;
    // The copy holds the same bytes under the name of a rotated log, so the same game can be read
    // twice from one folder.
    fs::copy_file(folder / "Power.log", folder / "Power_old.log");
    const SavedLogSourceReport report = read_hearthstone_history(folder.string());
    // Both files are reported, the rotated one first, while the counts and records below treat the
    // game as one.
    EXPECT_EQ(report.files,
              (std::vector<std::string>{(folder / "Power_old.log").string(), (folder / "Power.log").string()}));
    EXPECT_EQ(report.scanned_games, 1);
    EXPECT_EQ(report.incomplete_games, 0);
    EXPECT_EQ(saved_log_history_ids_of(report), std::vector<std::string>{kit::ID_2023});
}

TEST_F(SavedLogHistory, ACopiedLogsFolderGivesTheSameKeysAndIds) {
    const fs::path copy = dir_.path() / "elsewhere" / "Logs";
    // Just the parent is created; fs::copy makes the Logs folder itself.
    fs::create_directories(copy.parent_path());
    fs::copy(logs(), copy, fs::copy_options::recursive);
    const SavedLogSourceReport original = read_hearthstone_history(logs().string());
    const SavedLogSourceReport copied = read_hearthstone_history(copy.string());
    ASSERT_EQ(copied.records.size(), 1U);
    // The keys and ids may depend on the session folder's name and contents, but not on where the
    // Logs folder lies. Otherwise importing a moved copy would give the same games new identities.
    EXPECT_EQ(saved_log_history_ids_of(copied), saved_log_history_ids_of(original));
    for (std::size_t i = 0; i < copied.records.size(); ++i) {
        EXPECT_EQ(copied.records[i]["game_key"], original.records[i]["game_key"]);
    }
}

TEST_F(SavedLogHistory, AnOverlongLineEndsOnlyItsFolder) {
    // One line of 8,388,609 bytes, its line feed counted, at the end of the
    // 2020 session's log.
    {
        // The inner block closes the stream, which flushes the long line to disk before the
        // history is read.
        std::ofstream out(logs() / kit::SESSION_2020 / "Power.log", std::ios::binary | std::ios::app);
        // REPLAY_MAX_LINE_BYTES characters plus the line feed make a line one byte over the limit.
        // One character fewer would fit exactly.
        out << std::string(static_cast<std::size_t>(capture::REPLAY_MAX_LINE_BYTES), 'x') << '\n';
    }
    const SavedLogSourceReport report = read_hearthstone_history(logs().string());
    // The 2020 game was read before the long line was reached, so its own error comes first. The
    // second error belongs to the folder and therefore starts with the session name, not a game
    // key.
    EXPECT_EQ(report.errors, (std::vector<std::string>{
                                 std::string(kit::KEY_2020) + ": No queue deck code was recorded for this match",
                                 std::string(kit::SESSION_2020) + ": Replay line exceeds the configured byte limit",
                             }));
    // All four files stay listed, the one with the long line included, and the later 2023 session
    // still gives its record.
    EXPECT_EQ(report.files.size(), 4U);
    EXPECT_EQ(saved_log_history_ids_of(report), std::vector<std::string>{kit::ID_2023});
}

TEST_F(SavedLogHistory, AGameWithoutATimeEndsTheWholeRead) {
    // A session folder whose name carries no date gives its games no time.
    const fs::path undated = dir_.path() / "undated" / "Hearthstone_saved";
    fs::create_directories(undated.parent_path());
    fs::copy(logs() / kit::SESSION_2023, undated, fs::copy_options::recursive);
    // Unlike an overlong line or an unreadable Hearthstone.log, this error is not turned into a
    // line of the report; it leaves read_hearthstone_history as an exception.
    test::expect_error<ValueError>([&] { (void)read_hearthstone_history(undated.string()); },
                                   "Invalid ISO 8601 time text");
}

// A Hearthstone.log that is there but cannot be read is an error of its
// folder: the folder ends with an error line, the others are read.
TEST_F(SavedLogHistory, AnUnreadableSessionLogEndsItsFolder) {
    const fs::path session = logs() / kit::SESSION_2023;
    fs::remove(session / "Hearthstone.log");
    // A directory under the log's name exists but cannot be read as a file. Unlike removed
    // permissions, this also fails for a test run as root.
    fs::create_directories(session / "Hearthstone.log");
    // Called directly, read_session_info throws a FileError. The history reader below turns the
    // same text into an error line that starts with the session name.
    test::expect_error<FileError>([&] { (void)read_session_info(session); },
                                  "Cannot read " + (session / "Hearthstone.log").string() + ": Is a directory");

    const SavedLogSourceReport report = read_hearthstone_history(install_.string());
    EXPECT_EQ(report.errors, (std::vector<std::string>{
                                 std::string(kit::KEY_2020) + ": No queue deck code was recorded for this match",
                                 std::string(kit::SESSION_2023) + ": Cannot read " +
                                     (session / "Hearthstone.log").string() + ": Is a directory",
                             }));
    // The 2023 session gave the one record of the full read, so nothing remains once its folder
    // fails.
    EXPECT_TRUE(report.records.empty());
    // The 2023 Power.log is missing from the list, unlike the 2020 log with the overlong line:
    // this folder fails before its log is listed.
    EXPECT_EQ(report.files, (std::vector<std::string>{
                                (logs() / kit::SESSION_2019 / "Power_old.log").string(),
                                (logs() / kit::SESSION_2020 / "Power.log").string(),
                                (logs() / kit::SESSION_2021 / "Power.log").string(),
                            }));
}

// The scan goes on until both a version and a region are known, and until then a later match
// replaces an earlier one. With EU, US, version the region is US; with EU, version, US the scan
// has already ended and it stays EU.
TEST(SessionInfo, ReadsVersionAndRegion) {
    const struct {
        std::string name;
        std::string text;
        SessionInfo expected;
    } cases[] = {
        {"no version line", "I 08:43:55.9 Something else\n", {"Hearthstone logs", "UNKNOWN"}},
        {"region", "I 08:43:57.6 Region: EU\n", {"Hearthstone logs", "EU"}},
        {"blanks after the colon", "Region:   ASIA\n", {"Hearthstone logs", "ASIA"}},
        {"no word boundary before", "XRegion: EU\n", {"Hearthstone logs", "UNKNOWN"}},
        {"no word boundary after", "Region: EUROPE\n", {"Hearthstone logs", "UNKNOWN"}},
        {"version", "*** BattleNet version: Product = 31.0.2.12345, Data = 1\n",
         {"Hearthstone 31.0.2.12345", "UNKNOWN"}},
        {"a later match replaces", "Region: EU\nRegion: US\nBattleNet version: Product = 1.2\n",
         {"Hearthstone 1.2", "US"}},
        {"nothing read after both are found", "Region: EU\nBattleNet version: Product = 1.2\nRegion: US\n",
         {"Hearthstone 1.2", "EU"}},
        {"invalid bytes replaced", "\xff\xfe Region: CN\r\n", {"Hearthstone logs", "CN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that the log holds this case's text and nothing else.
        const test::TempDir dir;
        kit::write_text(dir.path() / "Hearthstone.log", c.text);
        EXPECT_EQ(read_session_info(dir.path()), c.expected);
    }
    // A missing Hearthstone.log is no error and gives the two default texts, whereas one that
    // exists but cannot be read throws.
    const test::TempDir empty;
    EXPECT_EQ(read_session_info(empty.path()), (SessionInfo{"Hearthstone logs", "UNKNOWN"}));
    EXPECT_EQ(read_session_info(kit::real_session()), (SessionInfo{"Hearthstone 35.2.0.0", "CN"}));
}

}  // namespace
}  // namespace lorvane::store
