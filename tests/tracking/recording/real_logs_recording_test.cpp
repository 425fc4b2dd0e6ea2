// Real saved log folders recorded end to end: session folders made of real
// Power.log files, the real Hearthstone.log and real Decks.log lines, the
// saved-log replay, the post-match processor and a real account database;
// expected values from the ground truth of the logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/logs/session_locator.h"
#include "capture/session/detected_match.h"
#include "capture/session/replay.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "store/records/record_identity.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;

// Runs saved game logs through the whole recording path and compares the stored records with a
// separate ground truth file. Helpers build a session folder from fixtures, replay it into
// detected games, and pass those that are not friendly matches to the post-match processor. The
// first test drives these classes directly on one database; the others run the command line tool
// and check its output, exit codes and the account folder it leaves. Folder names matter
// throughout, since a game key joins the folder name with the game's start time and the record id
// follows from that key.
constexpr const char* REAL_LOGS_RECORDING_SESSION = "session/Hearthstone_2026_04_23_08_43_35";
constexpr const char* PATCH = "35.2.0.0";
constexpr const char* REAL_LOGS_RECORDING_ORIGIN = "https://accounts.example.test";
constexpr const char* REAL_LOGS_RECORDING_USER = "42";

// Picks a block of four lines from the Decks.log fixture and the clock to stamp on them. The time
// must be as long as the original, HH:MM:SS.fffffff or 16 characters, because it is laid over the
// old one by length.
struct DecksLines {
    int first = 0;  // 1-based, four lines
    std::string time;
};

// Describes one session folder to build. Without decks no Decks.log is written, which is how a
// game without a queue deck code is made. The player name is handed to the replay as the local
// player and may be empty.
struct Folder {
    std::string name;
    std::string power_log;  // file of power-logs/
    std::optional<DecksLines> decks;
    std::string player;
    // Replaced in the copied Power.log, when not empty.
    std::string replace_from;
    std::string replace_to;
};

std::string real_logs_recording_read_text(const fs::path& path) { return test::read_file(path); }

// Binary mode keeps the line endings of the logs as they are on every platform. The stream closes
// when the function returns, so the file is complete for the next reader.
void real_logs_recording_write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The folder made below `root`: Power.log, Hearthstone.log and, when named,
// the four Decks.log lines with their clock replaced.
fs::path make_folder(const fs::path& root, const Folder& folder) {
    const fs::path path = root / folder.name;
    fs::create_directories(path);
    std::string power = real_logs_recording_read_text(test::shared_fixture("power-logs/" + folder.power_log + ".power.log"));
    // An empty search text matches at every position, so it has to mean that nothing is replaced.
    if (!folder.replace_from.empty()) {
        // The search goes on behind the inserted text, so a replacement that contains the search
        // text is not replaced again.
        for (std::size_t at = power.find(folder.replace_from); at != std::string::npos;
             at = power.find(folder.replace_from, at + folder.replace_to.size())) {
            power.replace(at, folder.replace_from.size(), folder.replace_to);
        }
    }
    real_logs_recording_write_text(path / "Power.log", power);
    // copy_file fails when the target exists, so a folder name can be used once below the same
    // root.
    fs::copy_file(test::shared_fixture(std::string(REAL_LOGS_RECORDING_SESSION) + "/Hearthstone.log"), path / "Hearthstone.log");
    if (folder.decks) {
        std::istringstream lines(real_logs_recording_read_text(test::shared_fixture(std::string(REAL_LOGS_RECORDING_SESSION) + "/Decks.log")));
        std::string line;
        std::string kept;
        for (int number = 1; std::getline(lines, line); ++number) {
            if (number < folder.decks->first || number >= folder.decks->first + 4) continue;
            // "I HH:MM:SS.fffffff text": the clock is the second field.
            kept += line.substr(0, 2) + folder.decks->time + line.substr(2 + folder.decks->time.size()) + "\n";
        }
        real_logs_recording_write_text(path / "Decks.log", kept);
    }
    return path;
}

// The registry the card-registry command prints for the real card list.
const std::string& registry_json() {
    static const std::string json = [] {
        // The universe number 1 given here is the card_universe_version that the records are
        // checked for later.
        const auto result = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "u-1", "--patch", PATCH});
        if (result.exit_code != 0) throw std::runtime_error("card-registry failed: " + result.err);
        return result.out;
    }();
    return json;
}

// The ground truth of a Power.log: its games.
const Value& truth_games(const std::string& power_log) {
    static const Value truth = parse_json(real_logs_recording_read_text(test::shared_fixture("power-logs/ground-truth.json")));
    for (const Value& file : truth["files"].items()) {
        if (file["path"] == Value(power_log + ".power.log")) return file["games"];
    }
    throw std::runtime_error("no ground truth for " + power_log);
}

// Finds the friendly or the opposing player by flag, not by position. The reference points into
// the given game and must not outlive it.
const Value& player(const Value& game, bool friendly) {
    for (const Value& p : game["players"].items()) {
        if (p["friendly"] == Value(friendly)) return p;
    }
    throw std::runtime_error("no player");
}

// What one replayed game should leave in the store. An empty capture_error marks a complete match
// record and selects the checks in check_record.
struct Expected {
    std::size_t game;  // index in the ground truth
    std::string source;
    std::string capture_error;  // empty for a match record
    std::string format;
};

// Replays a folder as the live capture would and records each game; the
// outcome lines in the record-log command's form.
std::vector<Value> record_folder(PostMatchProcessor& processor, const fs::path& folder, const std::string& player) {
    capture::ReplaySource source;
    source.folder = folder;
    // Decks.log is optional in these folders, so it is added when present, whereas Power.log is
    // required.
    if (fs::exists(folder / "Decks.log")) source.decks.push_back(capture::ReplayFile::freeze(folder / "Decks.log"));
    source.powers.push_back(capture::ReplayFile::freeze(folder / "Power.log"));
    source.patch = capture::LogSessionLocator().read_patch(folder);
    capture::ReplayOptions options;
    options.local_player_name = player;
    capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source, options);
    std::vector<Value> lines;
    while (const auto game = run.next()) {
        // Friendly matches are sorted out before the processor sees them, so they leave a line
        // with the skip text but no record.
        if (capture::game_route(game->game_type, game->format_type) == capture::ROUTE_FRIENDLY) {
            lines.push_back(Value::map({{"game_key", Value(game->key)}, {"skipped", Value(FRIENDLY_MATCH_SKIPPED)}}));
            continue;
        }
        const CaptureOutcome outcome = processor.process(*game, {});
        lines.push_back(Value::map({{"game_key", Value(game->key)}, {"saved", Value(outcome.saved)}}));
    }
    return lines;
}

// Cuts the start time to its first eight characters, HH:MM:SS, and drops the fraction. A create
// time of 15:03:14.5 in folder F would give F|15:03:14.
std::string game_key(const std::string& folder, const Value& game) {
    return folder + "|" + game["create_time"].as_string().substr(0, 8);
}

// Compares one stored record with the ground truth of its game. Identity, result, patch and format
// are checked for every record; the rest depends on whether the game was encoded.
void check_record(const Value& record, const Folder& folder, const Expected& expected) {
    const Value& game = truth_games(folder.power_log).at(expected.game);
    const std::string key = game_key(folder.name, game);
    SCOPED_TRACE(key);
    const Value& own = player(game, true);
    const Value& opponent = player(game, false);
    EXPECT_EQ(record["game_key"], Value(key));
    EXPECT_EQ(record["id"], Value(store::MatchIdentityResolver::hearthstone(key).record_id));
    EXPECT_EQ(record["source"], Value(expected.source));
    EXPECT_EQ(record["result"], own["result"]);
    // Both flags are false for any other result, so such a game must count zero wins and zero
    // losses.
    const bool won = own["result"] == Value("WON");
    const bool lost = own["result"] == Value("LOST");
    EXPECT_EQ(record["wins"], Value(won ? 1 : 0));
    EXPECT_EQ(record["losses"], Value(lost ? 1 : 0));
    EXPECT_EQ(record["patch"], Value(PATCH));
    EXPECT_EQ(record["format"], Value(expected.format));
    // A match record carries the hero ids at its top level. A capture error is checked through the
    // snapshot in capture_data instead, which has to keep what the log said.
    if (expected.capture_error.empty()) {
        EXPECT_EQ(record["capture_error"], Value(""));
        EXPECT_EQ(record["own_hero_id"], own["hero_card_id"]);
        EXPECT_EQ(record["opponent_hero_id"], opponent["hero_card_id"]);
        return;
    }
    EXPECT_EQ(record["capture_error"], Value(expected.capture_error));
    const Value& data = record["capture_data"];
    EXPECT_EQ(data["key"], Value(key));
    EXPECT_EQ(data["result"], own["result"]);
    EXPECT_EQ(data["game_type"], game["game_type"]);
    EXPECT_EQ(data["format_type"], game["format_type"]);
    EXPECT_EQ(data["own_hero_id"], own["hero_card_id"]);
    EXPECT_EQ(data["opponent_hero_id"], opponent["hero_card_id"]);
    EXPECT_EQ(data["patch"], Value(PATCH));
}

// The folder that gives a complete match record. Both the direct test and the command test use it,
// so the two paths are held to the same expectations.
const Folder MASK_FOLDER{"Hearthstone_2023_05_15_14_00_00", "176014_opponent_sideboard",
                         DecksLines{18, "14:55:00.0000000"}, "", "", ""};

class RealLogsRecording : public testing::Test {
protected:
    // Writes the registry to a file because the command line tool takes a path. The account folder
    // is worked out from origin and user but not created here: the direct test creates it, while
    // the command test leaves that to the tool.
    void SetUp() override {
        const fs::path registry = dir.path() / "registry.json";
        real_logs_recording_write_text(registry, registry_json());
        account_folder = runtime::resolve_profile_paths(profile()).account(REAL_LOGS_RECORDING_ORIGIN, Value(REAL_LOGS_RECORDING_USER)).root();
    }

    [[nodiscard]] fs::path profile() const { return dir.path() / "profile"; }
    [[nodiscard]] fs::path registry_file() const { return dir.path() / "registry.json"; }

    test::TempDir dir;
    fs::path account_folder;
};

// Runs seven folders into one database. Together they leave seven records, one complete match and
// six capture errors, because one log holds two games and the friendly folder adds none.
TEST_F(RealLogsRecording, EveryFolderGivesItsRecords) {
    // The first folder has a usable deck. The others fail for a missing deck code, a deck card
    // outside the universe, or a format other than ranked Standard. The last reuses an earlier log
    // under a new folder name with its game type rewritten, so the same game is now routed as
    // friendly.
    const std::vector<std::pair<Folder, std::vector<Expected>>> folders{
        {MASK_FOLDER, {{0, "mask-v2", "", "Standard"}}},
        {{"Hearthstone_2023_05_16_22_00_00", "upload_u4HUJnBGVpytdFVWgNumfU", std::nullopt, "Buzzkill#1234", "", ""},
         {{0, "capture-error", "No queue deck code was observed for this match", "Standard"}}},
        {{"Hearthstone_2023_05_17_17_00_00", "54613_shuffle_deck", DecksLines{26, "17:15:00.0000000"}, "", "", ""},
         {{0, "capture-error", "Card dbfId 119815 is not in active card universe", "Standard"}}},
        {{"Hearthstone_2023_05_18_10_00_00", "176014_friendly_sideboard", std::nullopt, "", "", ""},
         {{0, "capture-error", "The mask dictionary supports ranked Standard matches", "Unknown"}}},
        {{"Hearthstone_2023_05_19_16_00_00", "186852_hearthstone_access_eoe", std::nullopt, "", "", ""},
         {{0, "capture-error", "The mask dictionary supports ranked Standard matches", "Unknown"}}},
        {{"Hearthstone_2023_05_20_11_00_00", "23576_debugprintgame", std::nullopt, "Epix#2966", "", ""},
         {{0, "capture-error", "The mask dictionary supports ranked Standard matches", "Unknown"},
          {1, "capture-error", "The mask dictionary supports ranked Standard matches", "Unknown"}}},
        {{"Hearthstone_2023_05_21_22_00_00", "upload_u4HUJnBGVpytdFVWgNumfU", std::nullopt, "Buzzkill#1234",
          "GameType=GT_RANKED", "GameType=GT_VS_FRIEND"},
         {}},
    };

    fs::create_directories(account_folder);
    // The database sits in the resolved account folder, and the registry is cached before the
    // first game so that the processor can build an encoder.
    auto store = std::make_shared<store::PersistentDataManager>(account_folder / "matches.sqlite3");
    store->cache(CARD_UNIVERSE_REGISTRY, parse_json(registry_json()));
    PostMatchProcessor processor(store, profile());

    std::size_t expected_total = 0;
    for (const auto& [folder, expected] : folders) {
        SCOPED_TRACE(folder.name);
        const fs::path path = make_folder(dir.path() / "logs", folder);
        const std::vector<Value> lines = record_folder(processor, path, folder.player);
        // An empty list of expectations stands for the friendly folder, which still has to give
        // one line, the skip notice.
        if (expected.empty()) {
            // The friendly game is skipped as the live capture skips it.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0]["skipped"], Value("Friendly match skipped."));
            EXPECT_EQ(lines[0]["game_key"], Value(game_key(folder.name, truth_games(folder.power_log).at(0))));
            continue;
        }
        // The sizes must match before the loop indexes both lists, and a surplus game in a log
        // fails here too.
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Value& game = truth_games(folder.power_log).at(expected[i].game);
            const std::string key = game_key(folder.name, game);
            EXPECT_EQ(lines[i]["game_key"], Value(key));
            EXPECT_EQ(lines[i]["saved"], Value(true));
            const std::string id = store::MatchIdentityResolver::hearthstone(key).record_id;
            const std::vector<Value> records = store->records_by_ids(std::vector<std::string>{id});
            ASSERT_EQ(records.size(), 1u) << key;
            check_record(records[0], folder, expected[i]);
        }
        expected_total += expected.size();
    }
    EXPECT_EQ(store->records().size(), expected_total);
    // One of the seven records is complete, and it alone has a mask waiting to be sent.
    EXPECT_EQ(store->pending_masks().size(), 1u);

    // The match record in full.
    const Value& game = truth_games(MASK_FOLDER.power_log).at(0);
    const std::string id =
        store::MatchIdentityResolver::hearthstone(game_key(MASK_FOLDER.name, game)).record_id;
    const Value record = store->records_by_ids(std::vector<std::string>{id}).at(0);
    EXPECT_EQ(record["played_at_utc"], Value("2023-05-15T15:03:14+00:00"));
    EXPECT_EQ(record["played_at"], Value("2023-05-15"));
    // The mask width is a property of the card universe, so the game without a deck code further
    // down has the same value.
    EXPECT_EQ(record["mask_bits"], Value(15796));
    EXPECT_EQ(record["card_universe_version"], Value(1));
    EXPECT_EQ(record["player_deck_copies"], Value(30));

    // The deckless game keeps its partial evidence.
    const Value& deckless = truth_games("upload_u4HUJnBGVpytdFVWgNumfU").at(0);
    const Value partial = store->records_by_ids(std::vector<std::string>{
        store::MatchIdentityResolver::hearthstone(game_key("Hearthstone_2023_05_16_22_00_00", deckless)).record_id})
                              .at(0);
    EXPECT_EQ(partial["mask_bits"], Value(15796));
    // 15796 bits round up to (15796 + 7) / 8 = 1975 bytes, and two hex digits per byte make 3950
    // zeros. The own mask is full width but empty of cards.
    EXPECT_EQ(partial["own_mask"], Value(std::string(2 * ((15796 + 7) / 8), '0')));
    EXPECT_FALSE(partial["opponent_mask"].as_string().empty());
    EXPECT_EQ(partial["card_universe_version"], Value(1));
}

// Splits the tool's output at line ends. A final newline adds no empty entry, so the number of
// entries is the number of lines printed.
std::vector<std::string> output_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Takes the same game through the command line: first recording, dump and check of the store, a
// repeated run, and a run without a registry in a new profile.
TEST_F(RealLogsRecording, RecordLogCommandAndDump) {
    const fs::path folder = make_folder(dir.path() / "logs", MASK_FOLDER);
    const std::vector<std::string> command{"tracking",       "record-log", "--profile", profile().string(),
                                           "--origin",       REAL_LOGS_RECORDING_ORIGIN,       "--user",    REAL_LOGS_RECORDING_USER,
                                           "--folder",       folder.string(), "--registry",
                                           registry_file().string()};
    const std::string key = game_key(MASK_FOLDER.name, truth_games(MASK_FOLDER.power_log).at(0));
    const std::string id = store::MatchIdentityResolver::hearthstone(key).record_id;
    const auto first = test::run_test_tool(command);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // The line is compared as text, so the compact ASCII form is part of the check. The command
    // prints null for a missing capture error, whereas the stored record holds an empty string.
    const std::string line = write_json(Value::map({{"game_key", Value(key)},
                                                    {"saved", Value(true)},
                                                    {"id", Value(id)},
                                                    {"source", Value("mask-v2")},
                                                    {"capture_error", Value()}}),
                                        JsonFormat::compact_ascii());
    EXPECT_EQ(output_lines(first.out), std::vector<std::string>{line});

    const auto dump = test::run_test_tool({"store", "dump", account_folder.string()});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    const std::vector<std::string> dumped = output_lines(dump.out);
    ASSERT_EQ(dumped.size(), 1u);
    const Value record = parse_json(dumped[0]);
    // The dumped record has to pass the same checks as one written through the classes directly.
    check_record(record, MASK_FOLDER, {0, "mask-v2", "", "Standard"});
    EXPECT_EQ(record["played_at_utc"], Value("2023-05-15T15:03:14+00:00"));

    const auto check = test::run_test_tool({"store", "check", account_folder.string()});
    ASSERT_EQ(check.exit_code, 0) << check.err;
    const Value counts = parse_json(check.out);
    EXPECT_EQ(counts["records"], Value(1));
    EXPECT_EQ(counts["outbox"], Value(1));

    // The same command again writes nothing.
    const auto second = test::run_test_tool(command);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const std::vector<std::string> again = output_lines(second.out);
    ASSERT_EQ(again.size(), 1u);
    // The repeated run still exits with 0 and prints its line; the duplicate shows only in saved
    // being false and in the unchanged store counts.
    EXPECT_EQ(parse_json(again[0])["saved"], Value(false));
    EXPECT_EQ(parse_json(test::run_test_tool({"store", "check", account_folder.string()}).out), counts);

    // Without a registry, in a fresh profile, the game waits for a universe.
    std::vector<std::string> bare(command.begin(), command.end() - 2);
    bare[3] = (dir.path() / "fresh").string();
    const auto fresh = test::run_test_tool(bare);
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    const std::vector<std::string> waiting = output_lines(fresh.out);
    ASSERT_EQ(waiting.size(), 1u);
    const Value outcome = parse_json(waiting[0]);
    EXPECT_EQ(outcome["source"], Value("capture-error"));
    EXPECT_EQ(outcome["capture_error"], Value(CAPTURE_NEEDS_UNIVERSE));
    // The game counts as saved even though it is a capture error, just as when the processor is
    // called directly without a registry.
    EXPECT_EQ(outcome["saved"], Value(true));
}

// The two kinds of failure have different exit codes: 1 when the replay cannot run, here because
// the folder does not exist, and 2 when required arguments are missing.
TEST_F(RealLogsRecording, ReplayErrorsExitWithTheirText) {
    const auto result = test::run_test_tool({"tracking", "record-log", "--profile", profile().string(), "--origin",
                                             REAL_LOGS_RECORDING_ORIGIN, "--user", REAL_LOGS_RECORDING_USER, "--folder",
                                             (dir.path() / "missing").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(result.err.empty());
    // The error text belongs on the error stream; standard output stays empty, so a reader of the
    // result lines gets no stray text.
    EXPECT_EQ(result.out, "");
    const auto usage = test::run_test_tool({"tracking", "record-log", "--profile", profile().string()});
    EXPECT_EQ(usage.exit_code, 2);
}

}  // namespace
}  // namespace lorvane::tracking
