// Crash safety of capture recovery: `tracking capture-recovery` runs as a
// real child process over a seeded account database and five saved log
// folders of real games. For every store change N of an uninterrupted run
// the child is stopped on its recovery thread right after the N-th commit,
// killed with SIGKILL, and run again to its end: the database stays whole,
// every game is stored once, and the end state is the uninterrupted one.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "runtime/profile/profile_paths.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The origin and user are passed to every tracking child and also resolve the account folder in
// account_dir, so the children and the checks open the same database.
constexpr const char* CAPTURE_RECOVERY_KILL_ORIGIN = "https://api.example.test";
constexpr const char* CAPTURE_RECOVERY_KILL_USER = "recovery-user";
constexpr const char* CAPTURE_RECOVERY_KILL_PATCH = "24.6.0.200000";
// Passed as --now, so recovery does not depend on the day the test runs. It is the last second of
// 2024-06-01, the date in the names of the log folders.
constexpr const char* CAPTURE_RECOVERY_KILL_NOW = "2024-06-01T23:59:59+00:00";
constexpr const char* THREAD_NAME = "Lorvane capture";  // the OS keeps 15 bytes
// The real 2026 Standard deck of the real session's Decks.log.
constexpr const char* DECK_CODE = "AAECAYwWAougBMODBw7j5gaq/Aar/AbohwfSlwe3rQePsQfQsgfssgeEvQe1wAeVwgebwgecwgcAAA==";
// Written as escaped bytes, so the non-ASCII name in Decks.log does not depend on the encoding of
// this source.
constexpr const char* DECK_NAME = "\xe9\xbe\x99\xe6\x88\x98";
constexpr const char* DECK_ID = "9373637536";
// Fixes the time zone of the children that read or write a profile, so their results do not vary
// with the machine's zone.
const std::vector<std::string> CAPTURE_RECOVERY_KILL_CHILD_ENV{"TZ=UTC"};

// One saved log and what the test expects of it. The order in GAMES matters: the folder number,
// folders_, keys_ and the special cases in checked_end_state all follow from it.
struct Game {
    // Fixture name without ".power.log"; truth_game adds the suffix to find the same log in the
    // ground truth.
    const char* log;
    // True expects a recovered mask row in the end state; false expects the seeded row back
    // unchanged. Folders 2 and 4 are exempt, since they end without a row.
    bool standard;
    bool seeded;  // recorded as a capture-error row before recovery runs
};

// Folder K (1 to 5) of the installation holds GAMES[K - 1].
const std::vector<Game> GAMES{
    {"176014_opponent_sideboard", true, true},
    {"88998_async_player_name", true, true},
    {"54613_shuffle_deck", true, false},
    {"upload_u4HUJnBGVpytdFVWgNumfU", true, false},
    {"186852_hearthstone_access_eoe", false, true},
};

void capture_recovery_kill_write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps the bytes as given, with no newline translation.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> kill_lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline adds no empty line after a final newline, and empty text gives no lines at all, so
    // callers may parse each line as JSON.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const Value& truth_game(const std::string& log) {
    // Parsed once and kept for the whole run, because callers receive references into it.
    static const Value truth = parse_json(test::read_file(test::shared_fixture("power-logs/ground-truth.json")));
    for (const Value& file : truth["files"].items()) {
        // Only the first game of a log counts; its creation time gives the folder's game key.
        if (file["path"].as_string() == log + ".power.log") return file["games"].at(0);
    }
    throw std::runtime_error("no ground truth for " + log);
}

std::string friendly_name(const Value& game) {
    for (const Value& player : game["players"].items()) {
        if (player["friendly"] == Value(true)) return player["name"].as_string();
    }
    // Empty when no player is marked friendly.
    return {};
}

// "HH:MM:SS.fffffff" one minute earlier (the games start after 00:01).
std::string minute_before(const std::string& time) {
    const int hours = std::stoi(time.substr(0, 2));
    // Counts in minutes since midnight so that the hour borrows correctly: "01:00:30" gives 0 + 60
    // - 1 = 59 and returns "00:59:30". A time in the first minute of the day would give -1 and no
    // valid text.
    const int minutes = std::stoi(time.substr(3, 2)) + hours * 60 - 1;
    const auto two = [](int value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    // The tail from index 5 starts at the colon before the seconds, so seconds and fraction are
    // carried over untouched.
    return two(minutes / 60) + ":" + two(minutes % 60) + time.substr(5);
}

// The fields of a stored row that recovery decides, its display
// classification included.
Value projection(const Value& row) {
    std::vector<Value::Entry> kept;
    for (const char* name : {"id", "game_key", "source", "classification_status", "own_mask", "opponent_mask",
                             "mask_index", "result", "played_at_utc", "rank", "region", "local_classification"}) {
        // A row field left out of this list is not compared between the killed and the
        // uninterrupted run.
        kept.emplace_back(name, row[name]);
    }
    return Value::map(std::move(kept));
}

// SetUp builds the registry, the five log folders and a seeded profile once per test. Each run
// then works on a copy of that profile: recovery is started through the test tool, and the
// database is read back only through separate "store" commands after the recovery process has
// ended. The end state of the uninterrupted run is the measure for every killed one.
class CaptureRecoveryKill : public testing::Test {
protected:
    void SetUp() override {
        // The registry the window applies.
        const auto printed = test::run_test_tool({"card-registry",
                                                  test::shared_fixture("cards/build-240397/cards.collectible.json").string(),
                                                  "--universe", "1", "--uid", "u-1", "--patch", CAPTURE_RECOVERY_KILL_PATCH});
        // A fatal failure in SetUp keeps the test body from running, so recovery never starts
        // without its registry.
        ASSERT_EQ(printed.exit_code, 0) << printed.err;
        capture_recovery_kill_write_text(registry_file(), printed.out);

        for (std::size_t k = 1; k <= GAMES.size(); ++k) {
            const Game& game = GAMES[k - 1];
            const fs::path folder = dir_.path() / "game" / "Logs" / ("Hearthstone_2024_06_01_00_00_0" + std::to_string(k));
            fs::create_directories(folder);
            fs::copy_file(test::shared_fixture(std::string("power-logs/") + game.log + ".power.log"),
                          folder / "Power.log");
            // The deck is logged one minute before the game is created, so the deck choice
            // precedes the game it belongs to. All four Decks.log lines share this stamp.
            const std::string at = "I " + minute_before(truth_game(game.log)["create_time"].as_string()) + " ";
            capture_recovery_kill_write_text(folder / "Decks.log", at + "Finding Game With Deck:\n" + at + "### " + DECK_NAME + "\n" + at +
                                                 "# Deck ID: " + DECK_ID + "\n" + at + DECK_CODE + "\n");
            folders_.push_back(folder);
            // The key joins the folder name and the creation time cut to whole seconds. For a game
            // created at 10:05:07.1234567 in folder 1 it is
            // "Hearthstone_2024_06_01_00_00_01|10:05:07".
            keys_.push_back(folder.filename().string() + "|" +
                            truth_game(game.log)["create_time"].as_string().substr(0, 8));
        }

        // Capture-error rows, as a live capture without a card universe
        // leaves them.
        for (std::size_t k = 1; k <= GAMES.size(); ++k) {
            const Game& game = GAMES[k - 1];
            if (!game.seeded) continue;
            // The player's name is given here but not to recovery. No registry is passed either.
            const auto recorded = test::run_test_tool(
                {"tracking", "record-log", "--profile", seeded().string(), "--origin", CAPTURE_RECOVERY_KILL_ORIGIN, "--user", CAPTURE_RECOVERY_KILL_USER,
                 "--folder", folders_[k - 1].string(), "--patch", CAPTURE_RECOVERY_KILL_PATCH, "--player", friendly_name(truth_game(game.log))},
                {.env = CAPTURE_RECOVERY_KILL_CHILD_ENV});
            ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
            // A log that yields no output passes this loop; the size and key checks below decide
            // which rows must exist.
            for (const std::string& line : kill_lines_of(recorded.out)) {
                EXPECT_EQ(parse_json(line)["source"], Value("capture-error")) << line;
            }
        }
        for (const Value& row : dump(seeded())) seeded_rows_.emplace(row["game_key"].as_string(), row);
        // The replay never sees the game of folder 2: both of its players are
        // announced as "UNKNOWN HUMAN PLAYER".
        ASSERT_EQ(seeded_rows_.size(), 2u);
        ASSERT_TRUE(seeded_rows_.contains(keys_[0]));
        ASSERT_TRUE(seeded_rows_.contains(keys_[4]));
    }

    // Filled by SetUp and afterwards only copied or dumped, so each run starts from the same rows.
    [[nodiscard]] fs::path seeded() const { return dir_.path() / "seeded"; }
    [[nodiscard]] fs::path registry_file() const { return dir_.path() / "registry.json"; }
    [[nodiscard]] static fs::path account_dir(const fs::path& profile) {
        return runtime::resolve_profile_paths(profile).account(CAPTURE_RECOVERY_KILL_ORIGIN, Value(CAPTURE_RECOVERY_KILL_USER)).root();
    }

    // A fresh copy of the seeded profile.
    fs::path fresh_copy(const std::string& name) {
        const fs::path copy = dir_.path() / name;
        // The name "run" is used again for every change. Without the removal, the copy would meet
        // the files of the previous round and fail.
        fs::remove_all(copy);
        fs::copy(seeded(), copy, fs::copy_options::recursive);
        return copy;
    }

    // Builds the full command line, tool path first, as SpawnedProcess needs it. A batch size of 0
    // and an empty hold each leave their flag out.
    [[nodiscard]] std::vector<std::string> recovery(const fs::path& profile, std::size_t batch_size,
                                                    std::optional<int> hold) const {
        std::vector<std::string> argv{test::test_tool_path(), "tracking", "capture-recovery", "--profile",
                                      profile.string(), "--origin", CAPTURE_RECOVERY_KILL_ORIGIN, "--user", CAPTURE_RECOVERY_KILL_USER, "--registry",
                                      registry_file().string(), "--now", CAPTURE_RECOVERY_KILL_NOW, "--patch", CAPTURE_RECOVERY_KILL_PATCH};
        for (const fs::path& folder : folders_) {
            argv.push_back("--folder");
            argv.push_back(folder.string());
        }
        if (batch_size != 0) {
            argv.push_back("--batch-size");
            argv.push_back(std::to_string(batch_size));
        }
        if (hold) {
            argv.push_back("--hold-after-changes");
            argv.push_back(std::to_string(*hold));
        }
        return argv;
    }

    // Runs recovery to its end; answers its lines.
    std::vector<std::string> run_to_end(const fs::path& profile, std::size_t batch_size) const {
        std::vector<std::string> argv = recovery(profile, batch_size, std::nullopt);
        // run_test_tool takes only the arguments, so the tool path at the front is dropped.
        argv.erase(argv.begin());
        const auto ran = test::run_test_tool(argv, {.env = CAPTURE_RECOVERY_KILL_CHILD_ENV});
        EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
        const std::vector<std::string> lines = kill_lines_of(ran.out);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            // The closing line shows that recovery reached its end, which the exit code alone
            // would not.
            EXPECT_EQ(lines.back(), R"({"done":true})");
        }
        return lines;
    }

    static std::vector<Value> dump(const fs::path& profile) {
        const auto dumped = test::run_test_tool({"store", "dump", account_dir(profile).string()}, {.env = CAPTURE_RECOVERY_KILL_CHILD_ENV});
        EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
        std::vector<Value> rows;
        for (const std::string& line : kill_lines_of(dumped.out)) rows.push_back(parse_json(line));
        return rows;
    }

    // The database is whole, its outbox empty and every game stored at most
    // once; answers the rows by game key.
    static std::map<std::string, Value> checked_rows(const fs::path& profile) {
        const auto checked = test::run_test_tool({"store", "check", account_dir(profile).string()}, {.env = CAPTURE_RECOVERY_KILL_CHILD_ENV});
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        const Value report = parse_json(checked.out);
        EXPECT_EQ(report["integrity"], Value("ok"));
        EXPECT_EQ(report["outbox"], Value(0));
        std::map<std::string, Value> rows;
        for (const Value& row : dump(profile)) {
            const std::string key = row["game_key"].as_string();
            // The map would silently keep the first of two rows with one key, so duplicates must
            // be caught before the insert.
            EXPECT_FALSE(rows.contains(key)) << key << " stored twice";
            rows.emplace(key, row);
        }
        return rows;
    }

    // The end state every run must reach; answers its projection.
    std::vector<Value> checked_end_state(const fs::path& profile) {
        const std::map<std::string, Value> rows = checked_rows(profile);
        std::vector<Value> projected;
        for (std::size_t k = 1; k <= GAMES.size(); ++k) {
            SCOPED_TRACE(GAMES[k - 1].log);
            const auto row = rows.find(keys_[k - 1]);
            if (k == 2 || k == 4) {
                // The replay sees no game in these logs without the player's
                // name, and recovery replays without one.
                EXPECT_EQ(row, rows.end());
                continue;
            }
            // Reports the missing row and moves on, as the iterator must not be dereferenced.
            if (row == rows.end()) {
                ADD_FAILURE() << "no row for " << keys_[k - 1];
                continue;
            }
            if (GAMES[k - 1].standard) {
                EXPECT_EQ(row->second["source"], Value("mask-v2"));
                EXPECT_EQ(row->second["classification_status"], Value("local-recovered"));
            } else {
                // Compares the whole row, not just the projection, so any touched field shows.
                EXPECT_EQ(row->second, seeded_rows_.at(keys_[k - 1]));  // still its capture-error row
            }
        }
        // Folders 1, 3 and 5 remain. The total also catches a row under a key that belongs to no
        // folder.
        EXPECT_EQ(rows.size(), 3u);
        // The map is sorted by game key, so two runs with the same rows give equal vectors,
        // whatever order the rows were stored in.
        for (const auto& [key, row] : rows) projected.push_back(projection(row));
        return projected;
    }

    // How many threads of the process have the name.
    static int threads_named(pid_t pid, const std::string& name) {
        int count = 0;
        // Linux lists one entry per thread under /proc/<pid>/task; the comm file holds the
        // thread's name followed by a newline. The process must still be alive.
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
            std::string comm = test::read_file(task.path() / "comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (comm == name) ++count;
        }
        return count;
    }

    // Runs once uninterrupted to count the changes and fix the expected end state, then does one
    // round per change: fresh copy, hold, kill, check, rerun, compare. If the first run reports 3
    // changes, the rounds hold after 1, 2 and 3.
    void kill_after_every_change(std::size_t batch_size) {
        // Uninterrupted.
        const fs::path whole = fresh_copy("whole");
        int changes = 0;
        std::int64_t recovered = 0;
        for (const std::string& line : run_to_end(whole, batch_size)) {
            const Value parsed = parse_json(line);
            if (parsed.find("changes") != nullptr) {
                // Changes must be reported as 1, 2, 3 without gaps, since the loop below uses
                // these numbers as hold points.
                EXPECT_EQ(parsed["changes"], Value(++changes)) << line;
            } else if (parsed.find("kind") != nullptr) {
                EXPECT_EQ(parsed["error"], Value("")) << line;
                recovered += parsed["report"]["recovered"].as_int();
            }
        }
        EXPECT_EQ(recovered, 2);  // folder 1 healed, folder 3 added
        const std::vector<Value> expected = checked_end_state(whole);
        // With no changes the loop below would not run and the test would pass without a single
        // kill.
        ASSERT_GT(changes, 0);
        // A faulty first run gives no usable expectation, so the kills are not started.
        ASSERT_FALSE(HasFailure());
        RecordProperty("changes_batch_" + std::to_string(batch_size), changes);
        // The 32 serves this printout only; for size 0 the child gets no batch size.
        std::cout << "batch size " << (batch_size == 0 ? 32 : batch_size) << ": T = " << changes << '\n';

        for (int n = 1; n <= changes; ++n) {
            SCOPED_TRACE("killed after change " + std::to_string(n) + " of " + std::to_string(changes));
            const fs::path profile = fresh_copy("run");
            {
                test::SpawnedProcess child(recovery(profile, batch_size, n), {.env = CAPTURE_RECOVERY_KILL_CHILD_ENV});
                // Compared as exact text, so the child must print this line in just this form.
                const std::string wanted = R"({"changes":)" + std::to_string(n) + "}";
                std::vector<std::string> seen;
                bool held = false;
                // Ends when no further line is delivered; the lines seen so far then appear in the
                // failure message.
                while (const auto line = child.read_line(60s)) {
                    seen.push_back(*line);
                    if (*line == wanted) {
                        held = true;
                        break;
                    }
                }
                ASSERT_TRUE(held) << testing::PrintToString(seen);
                // Exactly one thread of that name must exist at this moment, which shows that the
                // kill hits a recovery thread still in place.
                EXPECT_EQ(threads_named(child.pid(), THREAD_NAME), 1);
                ASSERT_TRUE(child.kill(SIGKILL));
                // Waiting makes sure the process is gone before the database is opened again. The
                // signal proves that it was killed and did not finish by itself.
                EXPECT_EQ(child.wait().signal, SIGKILL);
            }
            (void)checked_rows(profile);  // whole, each game at most once
            (void)run_to_end(profile, batch_size);
            // The second run starts from whatever the killed one had committed and must still
            // arrive at the same projections.
            EXPECT_EQ(checked_end_state(profile), expected);
            // Stops at the first failing change, which the trace names, and leaves its profile as
            // the last one used.
            if (HasFailure()) break;
        }
    }

    test::TempDir dir_;
    // Index k - 1 belongs to folder k, here and in keys_.
    std::vector<fs::path> folders_;
    std::vector<std::string> keys_;  // the game key of each folder's game
    // Rows as they were before any recovery, by game key; the untouched row of folder 5 is
    // compared with them.
    std::map<std::string, Value> seeded_rows_;
};

TEST_F(CaptureRecoveryKill, EveryChangeOfSingleRowBatchesSurvivesAKill) { kill_after_every_change(1); }

// Size 0 leaves the choice to the child. Its number of changes may differ from the single-row run,
// so it is counted anew.
TEST_F(CaptureRecoveryKill, EveryChangeOfDefaultBatchesSurvivesAKill) { kill_after_every_change(0); }

}  // namespace
}  // namespace lorvane::tracking
