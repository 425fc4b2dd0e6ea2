/*
 * Writes Power.log and Decks.log text into a temporary session folder, replays it and checks which
 * games come out, in which order and with which error. ReplayFile::freeze fixes the byte range of
 * a file at one moment, source() bundles the frozen files with their folder and a patch, and
 * replay() drains the reader into an Outcome that can be compared as plain strings. A change to a
 * file after freezing or during reading is thus a step of its own in a test.
 */
#include "capture/session/replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/logs/log_files.h"
#include "capture/session/session_logs.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

using test::power_line;

const std::string REPLAY_FOLDER = "Hearthstone_2025_03_01_18_02_11";
const std::string CODE_A = "AAECAR8GxwPJBLsFmQfZB";
const std::string CODE_B = "AAECAZICBPoOrqsCmdMCoIAD";

struct Outcome {
    std::vector<std::string> games;  // "key deck code"
    std::string error;
};

// Runs a replay to its end. A LogFileError is kept as text beside the games found before it, while
// any other exception passes on and fails the test. Alice is one of the two players in the
// generated games.
Outcome replay(const ReplaySource& source, ReplayOptions options = {}) {
    Outcome outcome;
    if (options.local_player_name.empty()) options.local_player_name = "Alice";
    auto run = HearthstoneHistoryReplayReader().games(source, std::move(options));
    try {
        while (const auto game = run.next()) {
            // Joined with single spaces, so a game without a deck and code reads as its key
            // followed by two spaces.
            outcome.games.push_back(game->key + " " + game->deck + " " + game->deck_code);
            // Between calls the coordinator shows the game just handed out.
            EXPECT_EQ(run.coordinator().game().key, game->key);
            EXPECT_TRUE(run.coordinator().game().completed);
        }
    } catch (const LogFileError& error) {
        outcome.error = error.what();
    }
    // Reached after a normal end, a cancelled one and an error alike. It stands outside the try,
    // so a second throw from next() would fail the test.
    EXPECT_EQ(run.next(), std::nullopt) << "a replay that ended stays ended";
    return outcome;
}

std::string key(const std::string& time) { return REPLAY_FOLDER + "|" + time; }

class ReplayFiles : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir_.path() / REPLAY_FOLDER / name;
        std::filesystem::create_directories(path.parent_path());
        test::write_bytes(path, bytes);
        return path;
    }
    [[nodiscard]] ReplaySource source(std::vector<ReplayFile> powers, std::vector<ReplayFile> decks = {}) const {
        return ReplaySource{dir_.path() / REPLAY_FOLDER, std::move(decks), std::move(powers), "31.0.0"};
    }

    lorvane::test::TempDir dir_;
};

TEST_F(ReplayFiles, FrozenBoundaries) {
    const std::string first = test::whole_game("20:00:00", "20:10:00");
    const std::string second = test::whole_game("20:20:00", "20:30:00");
    const std::string both = first + second;
    const auto size = static_cast<std::int64_t>(both.size());
    // The length of the first game is also the offset at which the second one starts, so a tail of
    // size - at_second bytes begins exactly on its CREATE_GAME line.
    const auto at_second = static_cast<std::int64_t>(first.size());
    struct Case {
        std::string name;
        std::string bytes;
        std::function<ReplayFile(const std::filesystem::path&)> freeze;
        std::function<void(const std::filesystem::path&)> after_freeze;
        std::vector<std::string> games;
        std::string error;
    };
    const auto nothing = [](const std::filesystem::path&) {};
    // A tail 3 bytes shorter starts inside the CREATE_GAME line; that line is dropped, and the
    // rest of the second game has no game to belong to. An end at size - 1 leaves the last result
    // line without its line feed, so it does not count and the second game stays unfinished. The
    // line limit includes the line feed: 8388607 + 1 bytes pass, 8388608 + 1 do not, and a game
    // before the long line is still handed out.
    const std::vector<Case> cases = {
        {"the whole file", both, [](const auto& p) { return ReplayFile::freeze(p); }, nothing,
         {key("20:00:00") + "  ", key("20:20:00") + "  "}, ""},
        {"a tail from the start of a line", both,
         [&](const auto& p) { return ReplayFile::freeze(p, std::nullopt, size - at_second); }, nothing,
         {key("20:20:00") + "  "}, ""},
        {"a tail from the middle of a line drops it", both,
         [&](const auto& p) { return ReplayFile::freeze(p, std::nullopt, size - at_second - 3); }, nothing, {}, ""},
        {"a tail longer than the file", both, [](const auto& p) { return ReplayFile::freeze(p, std::nullopt, 1 << 30); },
         nothing, {key("20:00:00") + "  ", key("20:20:00") + "  "}, ""},
        {"an end before the last line feed", both, [&](const auto& p) { return ReplayFile::freeze(p, size - 1); }, nothing,
         {key("20:00:00") + "  "}, ""},
        {"the last line without a line feed", both.substr(0, both.size() - 1),
         [](const auto& p) { return ReplayFile::freeze(p); }, nothing, {key("20:00:00") + "  "}, ""},
        {"an end at the first game's last line feed", both, [&](const auto& p) { return ReplayFile::freeze(p, at_second); },
         [&](const auto& p) { test::append_bytes(p, "appended later\n"); }, {key("20:00:00") + "  "}, ""},
        {"renamed over after freezing", both, [](const auto& p) { return ReplayFile::freeze(p); },
         [&](const auto& p) {
             // The new file holds the same bytes, so neither length nor text tells it apart from
             // the frozen one. The replay must still refuse it, before any game is handed out.
             test::write_bytes(p.string() + ".new", both);
             std::filesystem::rename(p.string() + ".new", p);
         },
         {}, std::string(REPLAY_CHANGED_AFTER_FREEZE)},
        {"cut below its end after freezing", both, [](const auto& p) { return ReplayFile::freeze(p); },
         [&](const auto& p) { std::filesystem::resize_file(p, static_cast<std::uintmax_t>(at_second)); }, {},
         std::string(REPLAY_CHANGED_AFTER_FREEZE)},
        {"a line of 8388608 bytes with its line feed", std::string(8388607, 'a') + "\n" + first,
         [](const auto& p) { return ReplayFile::freeze(p); }, nothing, {key("20:00:00") + "  "}, ""},
        {"a line of 8388609 bytes with its line feed", first + std::string(8388608, 'a') + "\n" + second,
         [](const auto& p) { return ReplayFile::freeze(p); }, nothing, {key("20:00:00") + "  "},
         std::string(REPLAY_LINE_TOO_LONG)},
        {"an over-long last line cut by the boundary", first + std::string(9U << 20, 'a'),
         [](const auto& p) { return ReplayFile::freeze(p); }, nothing, {key("20:00:00") + "  "},
         std::string(REPLAY_LINE_TOO_LONG)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("Power.log", c.bytes);
        // The order write, freeze, change, replay matters: the frozen value keeps the boundaries
        // of the file as it was, and text appended past them afterwards is neither read nor an
        // error.
        const ReplayFile frozen = c.freeze(path);
        c.after_freeze(path);
        const Outcome outcome = replay(source({frozen}));
        EXPECT_EQ(outcome.games, c.games);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST_F(ReplayFiles, FreezeRefusesBoundariesOutsideTheFile) {
    const auto path = file("Power.log", "0123456789");
    const ReplayFile whole = ReplayFile::freeze(path);
    EXPECT_EQ(whole.end, 10);
    EXPECT_EQ(whole.start, 0);
    EXPECT_EQ(ReplayFile::freeze(path, 8, 3).start, 5);
    EXPECT_EQ(ReplayFile::freeze(path, 10, 0).start, 10);
    // One byte past the 10-byte file and a negative end are both refused, instead of being pulled
    // back into range as a tail longer than the file is.
    for (const std::int64_t end : {std::int64_t{11}, std::int64_t{-1}}) {
        lorvane::test::expect_error<ReplaySourceChanged>([&] { (void)ReplayFile::freeze(path, end); },
                                                         REPLAY_TRUNCATED_BEFORE_BOUNDARY);
    }
    try {
        (void)ReplayFile::freeze(path, 11);
    } catch (const LogFileError& error) {
        EXPECT_EQ(error.kind(), "ReplaySourceChanged");
    }
    EXPECT_THROW((void)ReplayFile::freeze(dir_.path() / "absent.log"), LogFileError);
}

TEST_F(ReplayFiles, ShrunkWhileBeingRead) {
    // More than one read of the file: its start is read before it shrinks.
    std::string filler;
    while (filler.size() < (3U << 20)) filler += power_line("19:00:00", "TAG_CHANGE Entity=1 tag=TURN value=1");
    // At least 3 MiB of lines outside any game come first, so the one game lies far beyond the 100
    // bytes that remain after the cut.
    const auto path = file("Power.log", filler + test::whole_game("20:00:00", "20:10:00"));
    ReplayOptions options;
    int asked = 0;
    options.cancelled = [&] {
        // The cancel callback serves as a hook into the running replay: its second call cuts the
        // file, and returning false lets the reading go on into the missing bytes. The equality
        // makes the cut happen once.
        if (++asked == 2) std::filesystem::resize_file(path, 100);
        return false;
    };
    const Outcome outcome = replay(source({ReplayFile::freeze(path)}), std::move(options));
    EXPECT_TRUE(outcome.games.empty());
    EXPECT_EQ(outcome.error, REPLAY_TRUNCATED_DURING_READING);
}

TEST_F(ReplayFiles, QueueChoicesBindByTime) {
    const std::string decks = test::queue_lines("20:00:00", "Deck A", CODE_A) + test::queue_lines("20:10:00", "Deck B", CODE_B);
    const std::string games = test::whole_game("20:05:00", "20:08:00") + test::whole_game("20:15:00", "20:18:00") +
                              test::whole_game("20:20:00", "20:25:00") + test::whole_game("21:00:00", "21:05:00");
    const auto decks_path = file("Decks.log", decks);
    const auto power_path = file("Power.log", games);
    // The 20:05 game takes the choice of 20:00 and the 20:15 game that of 20:10. Deck B is not
    // carried over to the games of 20:20 and 21:00, which have no queue start after the 20:15
    // game.
    const std::vector<std::string> bound = {key("20:05:00") + " Deck A " + CODE_A, key("20:15:00") + " Deck B " + CODE_B,
                                            key("20:20:00") + "  ", key("21:00:00") + "  "};
    EXPECT_EQ(replay(source({ReplayFile::freeze(power_path)}, {ReplayFile::freeze(decks_path)})).games, bound);
    // Without Decks.log files every deck is empty.
    EXPECT_EQ(replay(source({ReplayFile::freeze(power_path)})).games,
              (std::vector<std::string>{key("20:05:00") + "  ", key("20:15:00") + "  ", key("20:20:00") + "  ",
                                        key("21:00:00") + "  "}));
}

TEST_F(ReplayFiles, CallbacksAndRepeatedFiles) {
    const std::string bytes = test::whole_game("20:00:00", "20:10:00") + test::game_start("20:20:00");
    const auto first = file("Power.log", bytes);
    const auto copy = file("Power_old.log", bytes);
    // The callbacks write to this by reference, and the copy of options made below shares it, so
    // the entries show the true order of file and game events.
    std::vector<std::string> said;
    ReplayOptions options;
    options.on_power_file = [&](const std::string& path) { said.push_back("file " + std::filesystem::path(path).filename().string()); };
    options.on_game_start = [&](std::string_view key, std::string_view deck, std::string_view token) {
        said.push_back("start " + std::string(key) + " " + std::string(deck) + " " + std::string(token));
    };
    auto run = HearthstoneHistoryReplayReader().games(source({ReplayFile::freeze(first), ReplayFile::freeze(copy)}),
                                                        [&] {
                                                            options.local_player_name = "Alice";
                                                            return options;
                                                        }());
    EXPECT_TRUE(said.empty()) << "nothing is read before the first call";
    const auto game = run.next();
    ASSERT_TRUE(game);
    EXPECT_EQ(game->key, key("20:00:00"));
    EXPECT_EQ(game->patch, "31.0.0");
    EXPECT_EQ(game->opponent_name, "Bob");
    EXPECT_EQ(game->played_at_utc.size(), 25U);
    // The same finished game in the second file is not handed out again.
    EXPECT_EQ(run.next(), std::nullopt);
    // Both starts are reported from the first file, the second one although that game never
    // finishes. The second file adds its file event alone: neither key is announced twice.
    EXPECT_EQ(said, (std::vector<std::string>{"file Power.log", "start " + key("20:00:00") + "  ",
                                              "start " + key("20:20:00") + "  ", "file Power_old.log"}));
    // After the end, the last game.
    EXPECT_EQ(run.coordinator().game().key, key("20:20:00"));
    EXPECT_FALSE(run.coordinator().game().completed);
    EXPECT_EQ(run.coordinator().log_dir(), dir_.path() / REPLAY_FOLDER);
}

TEST_F(ReplayFiles, CancelledEndsWithoutAnError) {
    const auto path = file("Power.log", test::whole_game("20:00:00", "20:10:00") + test::whole_game("20:20:00", "20:30:00"));
    // whole_game writes 9 + 2 = 11 lines. Eleven false answers therefore let the first game
    // through, while 0 and 5 stop before its results are read. A line added to game_start or
    // game_end would change what this table has to say.
    for (const int lines : {0, 5, 11}) {
        SCOPED_TRACE(lines);
        ReplayOptions options;
        int asked = 0;
        options.cancelled = [&] { return asked++ >= lines; };
        const Outcome outcome = replay(source({ReplayFile::freeze(path)}), std::move(options));
        EXPECT_EQ(outcome.games, lines == 11 ? std::vector<std::string>{key("20:00:00") + "  "} : std::vector<std::string>{});
        EXPECT_EQ(outcome.error, "");
    }
}

}  // namespace
}  // namespace lorvane::capture
