/*
 * Runs HearthstoneReader and LogCaptureCoordinator against temporary installations and checks what
 * each poll reports. The tests change log files between polls, then compare the batch's events as
 * text together with the state it carries. Timing matters: content already present when a session
 * is first seen is startup content, from which only a game still running is reported, while lines
 * appended after that poll are reported in full. A poll reads Decks.log before Power.log, which
 * lets a deck choice bind to a game found in the same poll. The last two tests use the coordinator
 * directly, with callbacks in place of batches.
 */
#include "capture/session/capture_coordinator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "capture/logs/log_files.h"
#include "capture/session/hearthstone_reader.h"
#include "capture/session/session_logs.h"
#include "contract/timestamps.h"
#include "support/fixtures.h"

namespace lorvane::capture {
namespace {

using test::decks_line;
using test::power_line;

// The date in this name supplies the day for log lines that carry only a time, as in the queue
// tokens below, and the name itself prefixes each game key and token.
const std::string SESSION = "Hearthstone_2025_03_01_18_02_11";
const std::string CODE = "AAECAR8GxwPJBLsFmQfZB";

// The kinds of a batch's events, and their keys or tokens: "queued TOKEN",
// "started KEY DECK", "ended KEY", "match KEY RESULT".
std::vector<std::string> capture_coordinator_describe(const CaptureReadBatch& batch) {
    std::vector<std::string> said;
    for (const auto& event : batch.events) {
        // The payload holds one alternative at a time, so at most one of the branches below adds
        // to the text. An event with any other payload is described by its kind alone.
        std::string text(event.kind);
        if (const auto* queued = std::get_if<QueuedPayload>(&event.payload)) text += " " + queued->queue_token;
        // An unknown deck is an empty string, which leaves a blank at the end of the text. The
        // expected strings that end in a space depend on it.
        if (const auto* started = std::get_if<StartedPayload>(&event.payload)) text += " " + started->key + " " + started->deck;
        if (const auto* ended = std::get_if<EndedPayload>(&event.payload)) text += " " + ended->key;
        if (const auto* match = std::get_if<std::shared_ptr<const DetectedMatchSnapshot>>(&event.payload)) {
            text += " " + (*match)->key + " " + (*match)->result;
        }
        said.push_back(text);
    }
    return said;
}

// Polls until nothing is left to read; the events of every poll.
std::vector<std::string> capture_coordinator_drain(HearthstoneReader& reader) {
    std::vector<std::string> said;
    while (true) {
        const auto batch = reader.poll();
        for (auto& item : capture_coordinator_describe(batch)) said.push_back(std::move(item));
        // Checked after the batch has been described, so the events of the last poll are kept too.
        if (!batch.state->catching_up) return said;
    }
}

// The steps build on one another: they share one reader and one session folder, and each makes a
// single change followed by a single poll. They cannot be reordered or run alone.
TEST(CaptureCoordinator, StatusesInOrder) {
    test::InstallFolder install;
    const auto folder = install.session(SESSION);
    // Session name, the word queue, the full date and time of the queue line, and a number. The
    // game key below has only the session name and the time of the game's start.
    const std::string token = SESSION + "|queue|2025-03-01T20:10:00|1";
    const std::string key = SESSION + "|20:16:40";
    struct Step {
        std::string name;
        std::function<void()> act;
        std::string status;
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {"no Logs folder", [] {}, "Waiting for Hearthstone logs", {}},
        {"a session folder without Decks.log",
         [&] {
             // The folder is created only in this step, so the step before it still polls an
             // installation without one.
             std::filesystem::create_directories(folder);
             test::write_bytes(folder / "Power.log", "");
         },
         "Power.log or Decks.log is missing",
         {}},
        {"both logs", [&] { test::write_bytes(folder / "Decks.log", ""); }, "Watching " + SESSION, {}},
        {"a queue start", [&] { test::append_bytes(folder / "Decks.log", decks_line("20:10:00", "Finding Game With Deck:")); },
         "Watching " + SESSION,
         {"queued " + token}},
        {"its deck name and code",
         [&] {
             // The name, ID and code complete the queue entry already reported, so the status
             // changes but no second queued event appears.
             test::append_bytes(folder / "Decks.log", decks_line("20:10:00", "### Aggro Paladin") +
                                                          decks_line("20:10:00", "# Deck ID: 1") + decks_line("20:10:00", CODE));
         },
         "Detected deck: Aggro Paladin",
         {}},
        {"a game created", [&] { test::append_bytes(folder / "Power.log", test::game_start("20:16:40")); },
         "Game detected with Aggro Paladin",
         {"started " + key + " Aggro Paladin"}},
        {"its results", [&] { test::append_bytes(folder / "Power.log", test::game_end("20:30:00")); },
         "Completed game detected: WON",
         {"ended " + key, "match " + key + " WON"}},
    };

    HearthstoneReader reader(install.root(), "Alice");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // One poll per step must be enough; catching_up is checked below to make sure nothing was
        // left for a later one.
        const auto batch = reader.poll();
        EXPECT_EQ(batch.state->status, step.status);
        EXPECT_EQ(capture_coordinator_describe(batch), step.events);
        EXPECT_FALSE(batch.state->catching_up);
    }

    // The finished game: the bound selection's deck and code, the queue over.
    const auto last = reader.poll();
    EXPECT_EQ(last.state->game, (GameReadState{key, true}));
    EXPECT_EQ(last.state->queue_token, "");
    EXPECT_EQ(last.state->overlay->key, key);
    EXPECT_TRUE(last.state->overlay->completed);
    EXPECT_EQ(last.state->overlay->deck, "Aggro Paladin");
    EXPECT_EQ(last.state->overlay->deck_code, CODE);
    EXPECT_EQ(last.state->log_dir, folder);
    EXPECT_EQ(last.state->power_path, folder / "Power.log");
    EXPECT_EQ(last.state->decks_path, folder / "Decks.log");
    // Both logs were empty when the session was first found, so there was no startup content.
    // Everything since was appended.
    EXPECT_EQ(last.state->session_startup_size, 0);

    // A configured folder that does not exist; a game without a queue.
    HearthstoneReader missing(install.root() / "absent");
    EXPECT_EQ(missing.poll().state->status, "Hearthstone installation not found");
    test::InstallFolder other;
    const auto plain = other.add_session(SESSION);
    // Hearthstone.log is in place before the first poll, whose state already carries the patch.
    // The finished match is expected to carry the same one.
    test::write_bytes(plain / "Hearthstone.log", "I 08:43:55.9116768 *** BattleNet version: Product = 35.2.0.0, Data = 35200\n");
    HearthstoneReader fresh(other.root(), "Alice");
    const auto watching = fresh.poll();
    EXPECT_EQ(watching.state->status, "Watching " + SESSION);
    EXPECT_EQ(watching.state->patch, "35.2.0.0");
    test::append_bytes(plain / "Power.log", test::whole_game("21:00:00", "21:10:00"));
    const auto batch = fresh.poll();
    // The start and the end arrive in one append, so one poll gives started, ended and match. The
    // size is asserted because the lines below index into the events.
    ASSERT_EQ(batch.events.size(), 3U);
    // Each event carries the state as it was at that event, not at the end of the batch, so the
    // first still shows the game running while the last shows it completed.
    EXPECT_EQ(batch.events[0].state->status, "Game detected with unknown deck");
    EXPECT_EQ(std::get<std::shared_ptr<const DetectedMatchSnapshot>>(batch.events[2].payload)->patch, "35.2.0.0");
    EXPECT_EQ(batch.events[2].state->status, "Completed game detected: WON");
}

TEST(CaptureCoordinator, GameInProgressWhenDetectionStarts) {
    test::InstallFolder install;
    const auto folder = install.add_session("Hearthstone_2020_01_01_00_00_00");
    const std::string bytes = lorvane::test::read_file(lorvane::test::shared_fixture("power-logs/23576_debugprintgame.power.log"));
    // The log is complete before the reader exists, so its whole size counts as startup content.
    // The game in it has no end, and one started event is expected from it.
    test::write_bytes(folder / "Power.log", bytes);

    HearthstoneReader reader(install.root(), "Epix#2966");
    const auto first = reader.poll();
    // Asserted because front() on an empty vector is undefined.
    ASSERT_FALSE(first.events.empty());
    EXPECT_EQ(capture_coordinator_describe(first).front(), "started Hearthstone_2020_01_01_00_00_00|11:13:23 ");
    EXPECT_EQ(first.state->session_startup_size, static_cast<std::int64_t>(bytes.size()));
    std::vector<std::string> said = capture_coordinator_describe(first);
    // Reading the fixture may take more than one poll. The events are joined so that the final
    // check also catches a second start reported by a later poll.
    if (first.state->catching_up) {
        for (auto& item : capture_coordinator_drain(reader)) said.push_back(std::move(item));
    }
    EXPECT_EQ(said, (std::vector<std::string>{"started Hearthstone_2020_01_01_00_00_00|11:13:23 "}));
}

TEST(CaptureCoordinator, NewerSessionFolderStartsOver) {
    test::InstallFolder install;
    const auto old_folder = install.add_session("Hearthstone_2025_03_01_18_02_11", std::chrono::seconds{3600});
    HearthstoneReader reader(install.root(), "Alice");
    test::append_bytes(old_folder / "Power.log", test::game_start("20:16:40"));
    EXPECT_EQ(capture_coordinator_drain(reader), (std::vector<std::string>{"started Hearthstone_2025_03_01_18_02_11|20:16:40 "}));

    // The new folder's Decks.log is read from its first byte, its Power.log
    // from the game still running in it.
    const std::string name = "Hearthstone_2025_03_02_09_00_00";
    const auto new_folder = install.session(name);
    std::filesystem::create_directories(new_folder);
    test::write_bytes(new_folder / "Decks.log", test::queue_lines("09:05:00", "Aggro Paladin", CODE));
    // A finished game followed by one still running. Only the second may be reported, because the
    // first was already over when the folder was first seen.
    test::write_bytes(new_folder / "Power.log", test::whole_game("09:06:00", "09:10:00") + test::game_start("09:20:00"));
    // The startup size covers the whole file, including the finished game that is skipped.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(new_folder / "Power.log"));

    // One poll both switches folders and reads the new logs. The queued event comes first, so the
    // deck is known by the time the game starts and its name appears in the started event.
    const auto batch = reader.poll();
    EXPECT_EQ(capture_coordinator_describe(batch), (std::vector<std::string>{"queued " + name + "|queue|2025-03-02T09:05:00|1",
                                                         "started " + name + "|09:20:00 Aggro Paladin"}));
    EXPECT_EQ(batch.state->log_dir, new_folder);
    EXPECT_EQ(batch.state->session_startup_size, size);
    EXPECT_EQ(batch.state->game.key, name + "|09:20:00");
    // The selection was made 15 minutes before the game and binds to it.
    EXPECT_EQ(batch.state->overlay->deck_code, CODE);
}

// A failing Decks.log must hold back the Power log as well. If the game were read without its
// queue, it would be reported without its deck.
TEST(CaptureCoordinator, OverLongDecksLineBlocksThePoll) {
    test::InstallFolder install;
    const auto folder = install.add_session(SESSION);
    HearthstoneReader reader(install.root(), "Alice");
    EXPECT_EQ(reader.poll().state->status, "Watching " + SESSION);

    const std::string error =
        "Tracker read error: Log line exceeds 8388608 bytes in Decks.log; increase max_line_bytes or start a new log session";
    // The reader takes at most 4 MiB per poll: the line is found too long
    // once more than 8 MiB of it are held.
    const auto block = [&](char fill) {
        // 9 MiB plus a line break is 9437185 bytes. Two polls hold exactly 8388608, which is not
        // yet over the limit; the third passes it, so four polls leave one to spare.
        test::write_bytes(folder / "Decks.log", std::string(9U << 20, fill) + "\n");
        for (int poll = 0; poll < 4; ++poll) {
            if (reader.poll().state->status == error) return true;
        }
        return false;
    };
    ASSERT_TRUE(block('x'));
    // This game waits unread in the Power log while the error lasts. It is the one reported after
    // the recovery below.
    test::append_bytes(folder / "Power.log", test::game_start("20:16:40"));
    for (int poll = 0; poll < 2; ++poll) {
        const auto blocked = reader.poll();
        EXPECT_EQ(blocked.state->status, error);
        EXPECT_TRUE(blocked.events.empty()) << "the Power log is not read while Decks.log fails";
        // Retried on the timer, not at once.
        EXPECT_FALSE(blocked.state->catching_up);
    }

    // The game rewrites its log: the next poll reads both logs again.
    test::write_bytes(folder / "Decks.log", test::queue_lines("20:10:00", "Aggro Paladin", CODE));
    const auto recovered = reader.poll();
    // The order of the two events shows that the game was held back, not lost: it is reported
    // once, after the queue, and with the right deck.
    EXPECT_EQ(capture_coordinator_describe(recovered), (std::vector<std::string>{"queued " + SESSION + "|queue|2025-03-01T20:10:00|1",
                                                             "started " + SESSION + "|20:16:40 Aggro Paladin"}));
    EXPECT_EQ(recovered.state->status, "Game detected with Aggro Paladin");

    // A read error after a game: the next good poll shows the folder again.
    ASSERT_TRUE(block('y'));
    test::write_bytes(folder / "Decks.log", "");
    // The status goes back to the watched folder, not to the earlier "Game detected" text, and the
    // game already reported is not announced again.
    const auto watching = reader.poll();
    EXPECT_EQ(watching.state->status, "Watching " + SESSION);
    EXPECT_TRUE(watching.events.empty());
}

TEST(CaptureCoordinator, UnreadableDecksLog) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
    test::InstallFolder install;
    const auto folder = install.add_session(SESSION);
    HearthstoneReader reader(install.root(), "Alice");
    (void)reader.poll();
    // Asserted, because if the mode did not change the poll would succeed and the check below
    // would fail for the wrong reason. The session was already found while the file was readable.
    ASSERT_EQ(::chmod((folder / "Decks.log").c_str(), 0), 0);
    const auto failed = reader.poll();
    // Only the start is compared, since the rest of the message holds the temporary path.
    EXPECT_TRUE(failed.state->status.starts_with("Tracker read error: Cannot read ")) << failed.state->status;
    ASSERT_EQ(::chmod((folder / "Decks.log").c_str(), 0644), 0);
    EXPECT_EQ(reader.poll().state->status, "Watching " + SESSION);
}

TEST(CaptureCoordinator, LineBudgetPerPoll) {
    test::InstallFolder install;
    const auto folder = install.add_session(SESSION);
    HearthstoneReader reader(install.root(), "Alice");
    (void)reader.poll();
    // 5000 creation lines, one second apart: each line is one game.
    std::string lines;
    // Distinct times give each game its own key. The last, i = 4999, is 11:23:19: 4999 / 3600 is
    // 1, 4999 / 60 % 60 is 23 and 4999 % 60 is 19.
    for (int i = 0; i < 5000; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + i / 3600, i / 60 % 60, i % 60);
        lines += power_line(time, "CREATE_GAME");
    }
    test::append_bytes(folder / "Power.log", lines);
    const auto first = reader.poll();
    // By default a poll takes 4096 lines. Each line here starts a game and gives one event, so 904
    // of the 5000 are left for the second poll. Starting a game over an unfinished one adds no
    // ended event, or the counts would be higher.
    EXPECT_EQ(first.events.size(), 4096U);
    EXPECT_TRUE(first.state->catching_up);
    const auto second = reader.poll();
    EXPECT_EQ(second.events.size(), 904U);
    EXPECT_FALSE(second.state->catching_up);
    EXPECT_EQ(second.state->game.key, SESSION + "|11:23:19");

    // A budget of zero lines could make no progress, so the constructor refuses it.
    EXPECT_THROW(HearthstoneReader(install.root(), "Alice", 0), ValueError);
}

// An exception from a callback must reach the caller of poll. The LogFileError case matters most:
// the same type raised while reading a log becomes a "Tracker read error" status, and a callback's
// error must not be mistaken for that.
TEST(CaptureCoordinator, CallbackErrorsLeavePoll) {
    const std::vector<std::pair<std::string, std::function<void()>>> throws = {
        {"runtime error", [] { throw std::runtime_error("defect"); }},
        {"file error of a callback", [] { throw LogFileError("Cannot read elsewhere"); }},
    };
    for (const auto& [name, fail] : throws) {
        SCOPED_TRACE(name);
        test::InstallFolder install;
        const auto folder = install.add_session(SESSION);
        CaptureCallbacks callbacks;
        callbacks.on_game = [](const DetectedMatchSnapshot&) {};
        callbacks.on_game_start = [&](std::string_view, std::string_view, std::string_view) { fail(); };
        LogCaptureCoordinator coordinator(callbacks, install.root(), "Alice");
        // Finds the session while its logs are empty, so the game appended next is read as new
        // content.
        coordinator.poll(4096);
        test::append_bytes(folder / "Power.log", test::game_start("20:16:40"));
        EXPECT_ANY_THROW(coordinator.poll(4096));
        // The game is recorded before the callback is called, so the coordinator still knows it
        // after the throw.
        EXPECT_EQ(coordinator.game().key, SESSION + "|20:16:40");
    }
    EXPECT_THROW(LogCaptureCoordinator(CaptureCallbacks{}), ValueError);
}

// A game finished across midnight, then the log replaced by itself and a
// second game: the first is not finalized again, and its skipped lines move
// no clock, so the second is dated the day after the folder's date.
TEST(CaptureCoordinator, ReadAgainAfterReset) {
    test::InstallFolder install;
    const auto folder = install.add_session(SESSION);
    std::vector<std::shared_ptr<const DetectedMatchSnapshot>> games;
    CaptureCallbacks callbacks;
    callbacks.on_game = [&](const DetectedMatchSnapshot& game) {
        // The callback receives a reference, so the snapshot is copied to be checked after poll
        // returns.
        games.push_back(std::make_shared<const DetectedMatchSnapshot>(game));
    };
    // The zone is fixed to UTC so that the expected times do not depend on the machine that runs
    // the test.
    LogCaptureCoordinator coordinator(callbacks, install.root(), "Alice", DEFAULT_QUEUE_HISTORY_LIMIT,
                                      contract::time_zone_named("Etc/UTC"));
    coordinator.poll();
    // The step from 23:59:59 back to 00:05:00 is what shows that midnight has passed. The game
    // keeps the date of its start, 1 March, although it ends on 2 March.
    const std::string first = test::game_start("23:50:00") + power_line("23:59:59", "TAG_CHANGE Entity=1 tag=TURN value=3") +
                              power_line("00:05:00", "TAG_CHANGE Entity=1 tag=TURN value=4") + test::game_end("00:10:00");
    test::append_bytes(folder / "Power.log", first);
    coordinator.poll();
    ASSERT_EQ(games.size(), 1U);
    EXPECT_EQ(games[0]->played_at_utc, "2025-03-01T23:50:00+00:00");

    // Written beside the log and then renamed over it, so the change is a new file and not an
    // append. It begins with the same bytes and is longer than the old one, so neither a smaller
    // size nor a different beginning gives the replacement away.
    const auto replacement = folder / "Power.log.new";
    test::write_bytes(replacement, first + test::whole_game("00:20:00", "00:30:00"));
    std::filesystem::rename(replacement, folder / "Power.log");
    coordinator.poll();
    // Two in total means that the poll added only the second game, although the first was in the
    // replaced file again.
    ASSERT_EQ(games.size(), 2U);
    EXPECT_EQ(games[1]->key, SESSION + "|00:20:00");
    EXPECT_EQ(games[1]->played_at_utc, "2025-03-02T00:20:00+00:00");
}

}  // namespace
}  // namespace lorvane::capture
