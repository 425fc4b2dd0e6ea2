/*
 * Drives a QueueSessionTracker with deck log lines and checks the queue token, the pending name
 * and the recorded selections after each one. A queue start, a deck name and a deck code together
 * make one selection, which bind() can later hand to a game by time. The tests go from the
 * line-by-line state, through the history limit and the binding rules, to the test tool's output
 * for a recorded log. Bindings and serials live in the tracker, so the order of the calls within a
 * case matters.
 */
#include "capture/session/queue_sessions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "capture/logs/decks_log.h"
#include "capture/logs/log_clock.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::capture {
namespace {

using std::chrono::local_seconds;
using namespace std::chrono_literals;

const std::string QUEUE_SESSIONS_FOLDER = "Hearthstone_2025_03_01_18_02_11";
const std::string QUEUE_SESSIONS_CODE = "AAECAR8GxwPJBLsFmQfZB";  // 21 characters
// Differs from the first code, so a script can show which of two code lines was kept.
const std::string OTHER_CODE = "AAECAR8GxwPJBLsFmQfZB/gIDI0B2AGoArUDhwSSBe0G6wfbCe0JgQr+DAA=";

// Builds the expected token: folder, the word "queue", the stamp of the queue start and a serial.
// The stamp is "unknown" when the start had no usable time, so the serial is then what tells two
// such queues apart.
std::string token(const std::string& stamp, int serial) { return QUEUE_SESSIONS_FOLDER + "|queue|" + stamp + "|" + std::to_string(serial); }

std::string queue_sessions_line(const std::string& time, const std::string& text) { return "I " + time + ".4711000 " + text; }

// Cuts the digits at fixed positions, so the time must be written as HH:MM:SS with leading zeros.
// For example, 20:15:07 gives 72000 + 900 + 7 = 72907 seconds after midnight.
local_seconds queue_sessions_at(const std::string& time) {
    // 2025-03-01 and the time of day.
    const auto hms = std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
    return std::chrono::local_days{std::chrono::year{2025} / 3 / 1} + std::chrono::seconds{hms};
}

// The fields after the line are the state expected once that line has been applied. The selections
// count the whole history so far, not what this step added.
struct QueueSessionsStep {
    std::string line;  // empty: call finish(); "reset": call reset()
    std::string token;
    std::string current_deck;
    bool pending;
    bool expecting_name;
    std::size_t selections;
};

// An expected entry of the history. The stamp is empty for a queue start whose line had no usable
// time.
struct Selection {
    std::optional<std::string> stamp;
    std::string name;
    std::string code;
    std::string token;
};

struct Script {
    std::string name;
    std::vector<QueueSessionsStep> steps;
    std::vector<Selection> history;
};

// A queue start sets pending and expecting_name, the name clears expecting_name, and the code
// clears pending and records a selection. Lines out of that order change nothing: a name without a
// start, a code before the name, or a name or code after the selection is made.
TEST(QueueSessionTracker, StampedScripts) {
    const std::string start = "Finding Game With Deck:";
    // A second start before the code takes a new token with the next serial, but current_deck
    // keeps the old name until the new one arrives. finish() empties the token and keeps deck and
    // history, while reset() clears these too. The serial survives both, so the start after the
    // reset gets 3 and tokens do not repeat within one tracker.
    const std::vector<Script> scripts = {
        {"queue, name, deck id, code",
         {
             {queue_sessions_line("20:15:07", start), token("2025-03-01T20:15:07", 1), "", true, true, 0},
             {queue_sessions_line("20:15:07", "### Aggro Paladin"), token("2025-03-01T20:15:07", 1), "Aggro Paladin", true, false, 0},
             {queue_sessions_line("20:15:07", "# Deck ID: 42"), token("2025-03-01T20:15:07", 1), "Aggro Paladin", true, false, 0},
             {queue_sessions_line("20:15:07", QUEUE_SESSIONS_CODE), token("2025-03-01T20:15:07", 1), "Aggro Paladin", false, false, 1},
             {queue_sessions_line("20:16:00", OTHER_CODE), token("2025-03-01T20:15:07", 1), "Aggro Paladin", false, false, 1},
             {queue_sessions_line("20:16:00", "### Later Name"), token("2025-03-01T20:15:07", 1), "Aggro Paladin", false, false, 1},
         },
         {{"2025-03-01T20:15:07", "Aggro Paladin", QUEUE_SESSIONS_CODE, token("2025-03-01T20:15:07", 1)}}},
        {"a name without a queue start and a code without a named queue change nothing",
         {
             {queue_sessions_line("20:00:00", "### Aggro Paladin"), "", "", false, false, 0},
             {queue_sessions_line("20:00:00", QUEUE_SESSIONS_CODE), "", "", false, false, 0},
             {queue_sessions_line("20:01:00", start), token("2025-03-01T20:01:00", 1), "", true, true, 0},
             {queue_sessions_line("20:01:00", QUEUE_SESSIONS_CODE), token("2025-03-01T20:01:00", 1), "", true, true, 0},
             {queue_sessions_line("20:01:00", "### Control Priest"), token("2025-03-01T20:01:00", 1), "Control Priest", true, false, 0},
             {queue_sessions_line("20:01:00", OTHER_CODE), token("2025-03-01T20:01:00", 1), "Control Priest", false, false, 1},
         },
         {{"2025-03-01T20:01:00", "Control Priest", OTHER_CODE, token("2025-03-01T20:01:00", 1)}}},
        {"a second queue start before the first code replaces the token",
         {
             {queue_sessions_line("20:15:07", start), token("2025-03-01T20:15:07", 1), "", true, true, 0},
             {queue_sessions_line("20:15:07", "### Aggro Paladin"), token("2025-03-01T20:15:07", 1), "Aggro Paladin", true, false, 0},
             {queue_sessions_line("20:20:30", start), token("2025-03-01T20:20:30", 2), "Aggro Paladin", true, true, 0},
             {queue_sessions_line("20:20:30", "### Big Druid"), token("2025-03-01T20:20:30", 2), "Big Druid", true, false, 0},
             {queue_sessions_line("20:20:30", QUEUE_SESSIONS_CODE), token("2025-03-01T20:20:30", 2), "Big Druid", false, false, 1},
         },
         {{"2025-03-01T20:20:30", "Big Druid", QUEUE_SESSIONS_CODE, token("2025-03-01T20:20:30", 2)}}},
        {"a queue start without a usable time",
         {
             {start, token("unknown", 1), "", true, true, 0},
             {"### Aggro Paladin", token("unknown", 1), "Aggro Paladin", true, false, 0},
             {QUEUE_SESSIONS_CODE, token("unknown", 1), "Aggro Paladin", false, false, 1},
         },
         {{std::nullopt, "Aggro Paladin", QUEUE_SESSIONS_CODE, token("unknown", 1)}}},
        {"finish empties the token, reset everything but the serial",
         {
             {queue_sessions_line("20:15:07", start), token("2025-03-01T20:15:07", 1), "", true, true, 0},
             {queue_sessions_line("20:15:07", "### Aggro Paladin"), token("2025-03-01T20:15:07", 1), "Aggro Paladin", true, false, 0},
             {queue_sessions_line("20:15:07", QUEUE_SESSIONS_CODE), token("2025-03-01T20:15:07", 1), "Aggro Paladin", false, false, 1},
             {"", "", "Aggro Paladin", false, false, 1},
             {queue_sessions_line("20:40:00", start), token("2025-03-01T20:40:00", 2), "Aggro Paladin", true, true, 1},
             {"reset", "", "", false, false, 0},
             {queue_sessions_line("21:00:00", start), token("2025-03-01T21:00:00", 3), "", true, true, 0},
             {queue_sessions_line("21:00:00", "### Zoë Control"), token("2025-03-01T21:00:00", 3), "Zoë Control", true, false, 0},
             {queue_sessions_line("21:00:00", QUEUE_SESSIONS_CODE), token("2025-03-01T21:00:00", 3), "Zoë Control", false, false, 1},
         },
         {{"2025-03-01T21:00:00", "Zoë Control", QUEUE_SESSIONS_CODE, token("2025-03-01T21:00:00", 3)}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        // A new tracker and clock for each script, so the serials start at 1 again and the times
        // of one script cannot affect the next.
        QueueSessionTracker tracker;
        LogClockResolver clock;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const QueueSessionsStep& step = script.steps[i];
            SCOPED_TRACE(i);
            QueueSnapshot snapshot;
            if (step.line.empty()) {
                tracker.finish();
                snapshot = tracker.snapshot();
            } else if (step.line == "reset") {
                tracker.reset();
                snapshot = tracker.snapshot();
            } else {
                // Lines without a time prefix, as in the fourth script, resolve to no time. The
                // tracker still accepts them and puts "unknown" into the token.
                const auto time = clock.resolve(step.line, DECKS_STREAM, QUEUE_SESSIONS_FOLDER);
                snapshot = tracker.apply(*decode_deck_line(step.line), time, QUEUE_SESSIONS_FOLDER);
                // The snapshot returned by apply() must equal the one the tracker gives
                // afterwards, so callers may use either.
                EXPECT_EQ(snapshot, tracker.snapshot());
            }
            EXPECT_EQ(snapshot.token, step.token);
            EXPECT_EQ(tracker.token(), step.token);
            EXPECT_EQ(snapshot.current_deck, step.current_deck);
            EXPECT_EQ(snapshot.pending, step.pending);
            EXPECT_EQ(snapshot.expecting_name, step.expecting_name);
            EXPECT_EQ(tracker.history().size(), step.selections);
            // The snapshot carries a selection as soon as the history has an entry. It stays there
            // through finish() and the next queue start and goes away with reset().
            EXPECT_EQ(snapshot.selection.has_value(), step.selections > 0);
        }
        const auto history = tracker.history();
        // ASSERT guards the loop below, which reads both lists by the same index.
        ASSERT_EQ(history.size(), script.history.size());
        for (std::size_t i = 0; i < history.size(); ++i) {
            const auto& want = script.history[i];
            EXPECT_EQ(history[i].stamp.has_value(), want.stamp.has_value());
            // Both stamps are checked before they are read. If just one is present, the line above
            // has already reported it.
            if (history[i].stamp && want.stamp) {
                EXPECT_EQ(local_stamp_text(*history[i].stamp), *want.stamp);
            }
            EXPECT_EQ(history[i].name, want.name);
            EXPECT_EQ(history[i].code, want.code);
            EXPECT_EQ(history[i].token, want.token);
        }
        // The selection in the snapshot is the newest entry of the history, or none when the
        // history is empty.
        EXPECT_EQ(tracker.snapshot().selection, history.empty() ? std::nullopt : std::optional(history.back()));
        // A selection without a time never binds.
        if (!history.empty() && !history.back().stamp) {
            // Tried once with a game time and once without, so two unknown times are not taken for
            // a match either.
            EXPECT_EQ(tracker.bind(QUEUE_SESSIONS_FOLDER + "|20:15:10", queue_sessions_at("20:15:10")), std::nullopt);
            EXPECT_EQ(tracker.bind(QUEUE_SESSIONS_FOLDER + "|unknown", std::nullopt), std::nullopt);
        }
    }
}

TEST(QueueSessionTracker, HistoryLimit) {
    // Zero is refused along with the negative values. A history without a limit is asked for with
    // nullopt, as checked below.
    for (const std::int64_t limit : {0, -1, -256}) {
        lorvane::test::expect_error<ValueError>([&] { QueueSessionTracker tracker(limit); }, "Queue history limit must be positive");
    }
    EXPECT_EQ(QueueSessionTracker().history_limit(), 256);
    EXPECT_EQ(QueueSessionTracker(std::nullopt).history_limit(), std::nullopt);
    EXPECT_EQ(QueueSessionTracker(1).history_limit(), 1);
}

// Selections at the given offsets from 20:00:00, in this order.
QueueSessionTracker with_selections(const std::vector<std::chrono::seconds>& offsets,
                                    std::optional<std::int64_t> limit = DEFAULT_QUEUE_HISTORY_LIMIT) {
    QueueSessionTracker tracker(limit);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The stamps go straight to apply() without a LogClockResolver, so a test may record equal
        // or falling times exactly as it lists them.
        const auto stamp = queue_sessions_at("20:00:00") + offsets[i];
        // Each selection takes all three lines: start, name, code. The name carries the index, so
        // "Deck 1" is the second offset in the list.
        tracker.apply(*decode_deck_line("Finding Game With Deck:"), stamp, QUEUE_SESSIONS_FOLDER);
        tracker.apply(*decode_deck_line("### Deck " + std::to_string(i)), stamp, QUEUE_SESSIONS_FOLDER);
        tracker.apply(*decode_deck_line(QUEUE_SESSIONS_CODE), stamp, QUEUE_SESSIONS_FOLDER);
    }
    return tracker;
}

// bind() looks for the latest selection stamped at or before the game, and of equal stamps the one
// recorded first. It must be less than 1800 s old: 1799 s binds and 1800 s does not. A selection
// belongs to one game, and the same game may ask again and gets the same answer.
TEST(QueueSessionTracker, BindByTime) {
    struct Bind {
        std::string game;
        std::optional<std::chrono::seconds> offset;  // from 20:00:00; nullopt: no game time
        std::optional<std::size_t> selection;        // index in history()
    };
    struct Case {
        std::string name;
        std::vector<std::chrono::seconds> selections;
        std::vector<Bind> binds;
    };
    // When the best candidate is taken by another game, there is no falling back to an older one.
    // In the last case g1 takes the selection at 600 s, and g2 at 800 s gets nothing, although the
    // one at 0 s is free and within the window. The index in each bind counts in order of
    // recording, so with {600s, 0s} a game at 300 s expects index 1.
    const std::vector<Case> cases = {
        {"1799 s after", {0s}, {{"g1", 1799s, 0}}},
        {"1800 s after", {0s}, {{"g1", 1800s, std::nullopt}}},
        {"1 s before", {0s}, {{"g1", -1s, std::nullopt}}},
        {"at the stamp", {0s}, {{"g1", 0s, 0}}},
        {"no game time", {0s}, {{"g1", std::nullopt, std::nullopt}}},
        {"two games within 30 minutes", {0s}, {{"g1", 60s, 0}, {"g2", 900s, std::nullopt}}},
        {"the same game twice", {0s}, {{"g1", 60s, 0}, {"g1", 60s, 0}, {"g1", 61s, 0}}},
        {"equal stamps: the first recorded", {0s, 0s}, {{"g1", 5s, 0}}},
        {"the first recorded bound elsewhere", {0s, 0s}, {{"g1", 5s, 0}, {"g2", 6s, std::nullopt}}},
        {"the latest before the game", {0s, 600s}, {{"g1", 300s, 0}, {"g2", 700s, 1}}},
        {"arrival order does not matter", {600s, 0s}, {{"g1", 300s, 1}, {"g2", 700s, 0}}},
        {"a later selection hides an older free one", {0s, 600s}, {{"g1", 700s, 1}, {"g2", 800s, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One tracker serves all the binds of a case, because the later ones depend on what the
        // earlier ones have taken.
        auto tracker = with_selections(c.selections);
        const auto history = tracker.history();
        for (const auto& bind : c.binds) {
            const auto time = bind.offset ? std::optional(queue_sessions_at("20:00:00") + *bind.offset) : std::nullopt;
            const auto bound = tracker.bind(QUEUE_SESSIONS_FOLDER + "|" + bind.game, time);
            // at() throws if a case names an index outside the history, so a mistake in the table
            // fails instead of reading past the end.
            EXPECT_EQ(bound, bind.selection ? std::optional(history.at(*bind.selection)) : std::nullopt) << bind.game;
        }
    }
}

TEST(QueueSessionTracker, TrimmingDropsTheOldestSelection) {
    std::vector<std::chrono::seconds> hourly;
    // One selection an hour is wider apart than the 1800 s window, so a game has at most one
    // candidate. 257 is one more than the default limit and makes exactly one entry drop out.
    for (int i = 0; i < 257; ++i) hourly.push_back(std::chrono::seconds{3600 * i});

    auto bounded = with_selections(hourly);
    auto history = bounded.history();
    ASSERT_EQ(history.size(), 256U);
    EXPECT_EQ(history.front().name, "Deck 1");
    // The last offset is 256 hours, or 10 days and 16 hours after 2025-03-01 20:00, which is 12:00
    // on 2025-03-12. The serial is 257 and not 256, as it counts queue starts and not the entries
    // kept.
    EXPECT_EQ(history.back().token, token("2025-03-12T12:00:00", 257));
    // Deck 0 at 20:00 has been trimmed and Deck 1 is later than this game, so nothing is left to
    // bind. The next game, ten seconds after 21:00, gets Deck 1.
    EXPECT_EQ(bounded.bind(QUEUE_SESSIONS_FOLDER + "|a", queue_sessions_at("20:00:10")), std::nullopt);
    EXPECT_EQ(bounded.bind(QUEUE_SESSIONS_FOLDER + "|b", queue_sessions_at("21:00:10")), history.front());

    // A bound selection that is trimmed away takes its binding along.
    auto small = with_selections({0s, 3600s}, 2);
    // Game "a" is bound to Deck 0 while that is still in the history. The selection added next
    // exceeds the limit of 2 and pushes Deck 0 out.
    ASSERT_EQ(small.bind(QUEUE_SESSIONS_FOLDER + "|a", queue_sessions_at("20:00:10")), small.history().front());
    small.apply(*decode_deck_line("Finding Game With Deck:"), queue_sessions_at("22:00:00"), QUEUE_SESSIONS_FOLDER);
    small.apply(*decode_deck_line("### Deck 2"), queue_sessions_at("22:00:00"), QUEUE_SESSIONS_FOLDER);
    small.apply(*decode_deck_line(QUEUE_SESSIONS_CODE), queue_sessions_at("22:00:00"), QUEUE_SESSIONS_FOLDER);
    ASSERT_EQ(small.history().size(), 2U);
    EXPECT_EQ(small.history().front().name, "Deck 1");
    // The same game asked again now gets nothing, whereas it would get its old answer if the
    // binding had outlived the selection. Deck 1 is still free for game "b".
    EXPECT_EQ(small.bind(QUEUE_SESSIONS_FOLDER + "|a", queue_sessions_at("20:00:10")), std::nullopt);
    EXPECT_EQ(small.bind(QUEUE_SESSIONS_FOLDER + "|b", queue_sessions_at("21:00:10")), small.history().front());

    // With no limit the 257 entries all stay, and the first can still be bound.
    auto unbounded = with_selections(hourly, std::nullopt);
    history = unbounded.history();
    ASSERT_EQ(history.size(), 257U);
    EXPECT_EQ(unbounded.bind(QUEUE_SESSIONS_FOLDER + "|a", queue_sessions_at("20:00:10")), history.front());
}

// Runs the test tool on a recorded log and compares its whole output, then checks the folder
// option and the two kinds of failure: exit code 1 for a file that cannot be read, 2 for wrong
// arguments.
TEST(CaptureQueueCommand, RealDecksLog) {
    const auto path = lorvane::test::shared_fixture("session/Hearthstone_2026_04_23_08_43_35/Decks.log");
    const auto run = lorvane::test::run_test_tool({"capture", "queue", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string folder = "Hearthstone_2026_04_23_08_43_35";
    const std::string edited = "AAECAYwWAougBNCyBw7j5gaq/Aar/AbohwfSlwe3rQePsQfssgeEvQe1wAeVwgebwgecwgf5wwcAAA==";
    const std::string rogue =
        "AAECAfahBwzDgwfBlwfRnQfspQeGqAeHqAeIqAfHrgfQvweK1Aeb1AeI2QcJ958E94EHkIMHjK0H2a8HmrMHtMEHncUH1cUHAAA=";
    const std::vector<std::string> stamps = {"08:45:19", "08:49:59", "09:09:43", "09:20:24", "09:27:10",
                                             "09:44:14", "10:05:12", "10:24:24", "10:35:34"};
    std::string expected;
    // One JSON line is expected for each selection, in order, with serials from 1 to 9. The first
    // queue has its own deck name and code, and the other eight share the second pair.
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const std::string stamp = "2026-04-23T" + stamps[i];
        expected += R"({"token":")" + folder + "|queue|" + stamp + "|" + std::to_string(i + 1) + R"(","stamp":")" + stamp +
                    R"(","name":")" + (i == 0 ? "龙战" : "兆灌贼") + R"(","code":")" + (i == 0 ? edited : rogue) +
                    "\"}\n";
    }
    // The closing line shows the state after the last log line: the ninth token is still current,
    // nothing is pending, and nine selections were recorded.
    expected += R"({"token":")" + folder +
                R"(|queue|2026-04-23T10:35:34|9","current_deck":"兆灌贼","pending":false,"expecting_name":false,"selections":9})"
                "\n";
    EXPECT_EQ(run.out, expected);

    // The folder's date comes from --folder when it is given.
    const auto renamed =
        lorvane::test::run_test_tool({"capture", "queue", path.string(), "--folder", "Hearthstone_2026_04_24_00_00_00"});
    ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
    // The folder given replaces the one in the path both as the first part of the token and as the
    // source of the date, so 08:45:19 now falls on 2026-04-24.
    EXPECT_NE(renamed.out.find(R"("token":"Hearthstone_2026_04_24_00_00_00|queue|2026-04-24T08:45:19|1")"),
              std::string::npos)
        << renamed.out;
    const auto dateless = lorvane::test::run_test_tool({"capture", "queue", path.string(), "--folder", "Logs"});
    ASSERT_EQ(dateless.exit_code, 0) << dateless.err;
    // "Logs" contains no date, so the times cannot be resolved: the stamp is null and the token
    // says "unknown". The serial still counts up to 9.
    EXPECT_NE(dateless.out.find(R"({"token":"Logs|queue|unknown|9","stamp":null,)"), std::string::npos) << dateless.out;

    const auto missing = lorvane::test::run_test_tool({"capture", "queue", (path.parent_path() / "nothing.log").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.starts_with("Cannot read ")) << missing.err;
    // Three ways to get the arguments wrong: no path, --folder without its value, and an option
    // the command does not know.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"capture", "queue"},
             {"capture", "queue", path.string(), "--folder"},
             {"capture", "queue", path.string(), "--name", "x"},
         }) {
        const auto bad = lorvane::test::run_test_tool(args);
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_TRUE(bad.err.starts_with("usage: lorvane-test-tool capture queue")) << bad.err;
    }
}

}  // namespace
}  // namespace lorvane::capture
