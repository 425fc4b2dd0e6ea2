// Crash safety of live capture: `tracking capture-live` runs as a real child
// process and is killed with SIGKILL while it records games; the account
// database stays whole, every committed game is there once, a second client
// takes over at once, and a saved-log replay fills in what the killed one
// never wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <set>
#include <thread>

#include "base/json.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/sqlite.h"
#include "support/capture_logs.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "tracking/live/capture_world.h"

namespace lorvane::tracking {
namespace {

using namespace std::chrono_literals;

constexpr const char* ORIGIN = "https://api.example.test";
constexpr const char* USER = "crash-user";
// Every child in these tests gets this environment, so the killed client, its successor and the
// replay work in one time zone whatever the machine is set to.
const std::vector<std::string> CHILD_ENV{"TZ=UTC"};

// Each round builds its own folder tree, so no record carries over from an earlier kill. dir has
// to stay the first member: the other three are initialised from its path, and it is destroyed
// after them.
struct Round {
    lorvane::test::TempDir dir;
    lorvane::test::CaptureLogFolder logs{dir.path() / "logs"};
    std::filesystem::path profile = dir.path() / "profile";
    std::filesystem::path registry = dir.path() / "registry.json";

    // The children take the registry as a path, so it has to be on disk before one starts. The
    // stream closes, and so flushes, when the constructor returns.
    Round() {
        std::ofstream out(registry, std::ios::binary);
        out << write_json(test_support::capture_registry(), JsonFormat::compact_ascii());
    }

    // Clients A and B and the refused one are started with exactly these arguments, so they
    // compete for the same profile, user and game folder.
    [[nodiscard]] std::vector<std::string> capture_live() const {
        return {lorvane::test::test_tool_path(), "tracking", "capture-live", "--profile", profile.string(),
                "--origin", ORIGIN, "--user", USER, "--game", logs.install_dir().string(), "--registry",
                registry.string()};
    }
    // Resolved from the same profile, origin and user that capture_live() passes on the command
    // line. If one side changes, the other has to follow, or the checks look at a different
    // account.
    [[nodiscard]] std::filesystem::path account_dir() const {
        return runtime::resolve_profile_paths(profile).account(ORIGIN, Value(USER)).root();
    }
};

// The first line that starts with the prefix, within a minute.
std::optional<std::string> capture_crash_wait_for(lorvane::test::SpawnedProcess& child, const std::string& prefix,
                                    std::vector<std::string>* seen = nullptr) {
    // One deadline covers the whole call, and each read gets only what is left of it. If 20
    // seconds pass on other lines, the next read may wait 40, so a chatty child cannot stretch the
    // minute.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = child.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line) break;
        // Stored before the prefix is tested, so the caller gets the skipped lines as well as the
        // one returned.
        if (seen != nullptr) seen->push_back(*line);
        if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
}

// Both ends are included: copy_ids(4, 5) gives two ids and copy_ids(0, 5) gives six.
std::set<std::string> copy_ids(int from, int to) {
    std::set<std::string> ids;
    for (int k = from; k <= to; ++k) ids.insert(test_support::copy_record_id(k));
    return ids;
}

// Every record id with how often it is stored, and whether every outbox row
// has a records row with the same body.
struct StoreCheck {
    // A count per id rather than a set, so that a game stored twice shows up as 2 instead of
    // disappearing.
    std::map<std::string, int> records;
    bool outbox_matches = true;
};

StoreCheck read_store(const std::filesystem::path& database) {
    StoreCheck check;
    store::Connection connection(database, {.create = false});
    auto records = connection.prepare("SELECT id FROM records");
    while (records.step()) ++check.records[std::string(records.column_text(0))];
    // The display refresh after the commit adds the record's local
    // classification; everything else is the body both rows were written with.
    auto outbox = connection.prepare(
        "SELECT COUNT(*) FROM mask_outbox o WHERE NOT EXISTS (SELECT 1 FROM records r WHERE r.id = o.id AND "
        "json_remove(r.body, '$.local_classification') = json_remove(o.body, '$.local_classification'))");
    // The query counts outbox rows without a matching record, so zero means that all match, and an
    // empty outbox passes too. A record without an outbox row does not clear the flag.
    if (outbox.step()) check.outbox_matches = outbox.column_int64(0) == 0;
    return check;
}

TEST(CaptureCrash, AKilledClientLeavesAWholeStoreAndTheNextOneTakesOver) {
    // Copy 4 is cut at this line: A sees only the head before it dies, and B later gets the tail
    // from the same line on.
    const std::size_t half = lorvane::test::game_copy_lines() / 2;
    const std::string watching = std::string(R"({"capture_status":"Watching )") + lorvane::test::CAPTURE_SESSION_NAME +
                                 R"("})";
    for (int round = 0; round < 5; ++round) {
        // The seed depends only on the round, for example 0x5eed0003 in round 3, so a rerun of the
        // same build repeats the delays. The trace prints seed and delay with each failure.
        const std::uint32_t seed = 0x5eed0000U + static_cast<std::uint32_t>(round);
        std::mt19937 random(seed);
        const int delay_ms = std::uniform_int_distribution<int>(0, 400)(random);
        SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed) + " kill delay " +
                     std::to_string(delay_ms) + " ms");
        Round r;

        // A: records games until it is killed.
        {
            // The pipe keeps the client's standard input open. Closing it is how B is told to stop
            // further down, so A must keep its own open until the kill.
            lorvane::test::SpawnedProcess a(r.capture_live(), {.stdin_pipe = true, .env = CHILD_ENV});
            ASSERT_TRUE(capture_crash_wait_for(a, watching).has_value());
            // This has to happen while A is running, since A is what the second client collides
            // with. Once is enough, as the kill delay plays no part in it.
            if (round == 0) {
                // A second client on the computer is refused and ends at once.
                const auto refused = lorvane::test::run_process(r.capture_live(), {.env = CHILD_ENV});
                EXPECT_EQ(refused.exit_code, 3) << refused.err;
                EXPECT_EQ(refused.out,
                          "{\"capture_status\":\"Another Lorvane client is already detecting matches on this "
                          "computer. Stop detection there first.\"}\n");
            }
            for (int k = 0; k < 4; ++k) r.logs.append_copy(k);
            r.logs.append_copy_head(4, half);
            // Waiting for one match line before the delay begins is what lets the store be
            // required to hold a record below. The kill then lands 0 to 400 ms later, while other
            // copies may still be in work.
            ASSERT_TRUE(capture_crash_wait_for(a, R"({"match":)").has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ASSERT_TRUE(a.kill(SIGKILL));
            // The signal proves that the client died from the kill and had not ended earlier by
            // itself. Waiting also makes sure the process is gone before its database is opened.
            EXPECT_EQ(a.wait().signal, SIGKILL);
        }
        const auto account = r.account_dir();
        const auto checked = lorvane::test::run_test_tool({"store", "check", account.string()}, {.env = CHILD_ENV});
        ASSERT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        EXPECT_EQ(parse_json(checked.out)["integrity"], Value("ok"));
        const StoreCheck after_kill = read_store(account / "matches.sqlite3");
        EXPECT_TRUE(after_kill.outbox_matches);
        EXPECT_FALSE(after_kill.records.empty());
        const auto all = copy_ids(0, 5);
        // How many games got in depends on the delay, so no number is expected here, only known
        // ids that are each stored once.
        for (const auto& [id, count] : after_kill.records) {
            EXPECT_TRUE(all.contains(id)) << id;
            EXPECT_EQ(count, 1) << id;
        }

        // B: takes the lock at once and records copies 4 and 5 only.
        {
            lorvane::test::SpawnedProcess b(r.capture_live(), {.stdin_pipe = true, .env = CHILD_ENV});
            // Its first status comes after its first step, which found copy
            // 4 under way ("Game detected with …").
            std::vector<std::string> lines;
            const auto first = capture_crash_wait_for(b, R"({"capture_status":)", &lines);
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(first->find("Another Lorvane client"), std::string::npos) << *first;
            // The tail is written only after B's first status, so B has to finish a game whose
            // first half was logged before B started.
            r.logs.append_copy_tail(4, half);
            r.logs.append_copy(5);
            // A set, so a repeated match line for one game cannot end the loop; two different
            // games have to be reported.
            std::set<std::string> matched;
            while (matched.size() < 2) {
                const auto line = capture_crash_wait_for(b, R"({"match":)", &lines);
                ASSERT_TRUE(line.has_value()) << testing::PrintToString(lines);
                matched.insert(parse_json(*line)["match"].as_string());
            }
            // Copies 0 to 3 must not appear here, even when the kill kept some of them from being
            // stored. Those are left to the replay.
            EXPECT_EQ(matched, (std::set<std::string>{lorvane::test::copy_game_key(4), lorvane::test::copy_game_key(5)}));
            b.close_stdin();
            ASSERT_TRUE(capture_crash_wait_for(b, R"({"capture_status":"Detection stopped."})", &lines).has_value());
            EXPECT_EQ(b.wait().exit_code, 0);
            // The list also holds the lines read while waiting for the stop message, so a third
            // game reported after the loop would be caught here.
            for (const auto& line : lines) {
                EXPECT_EQ(line.find("Another Lorvane client"), std::string::npos) << line;
                if (line.rfind(R"({"match":)", 0) == 0) {
                    EXPECT_TRUE(matched.contains(parse_json(line)["match"].as_string())) << line;
                }
            }
        }
        const StoreCheck after_b = read_store(account / "matches.sqlite3");
        EXPECT_TRUE(after_b.outbox_matches);
        for (const auto& [id, count] : after_b.records) EXPECT_EQ(count, 1) << id;
        for (const auto& id : copy_ids(4, 5)) EXPECT_EQ(after_b.records.count(id), 1U) << id;

        // The saved-log replay stores each missing copy once.
        const auto replayed = lorvane::test::run_test_tool(
            {"tracking", "record-log", "--profile", r.profile.string(), "--origin", ORIGIN, "--user", USER, "--folder",
             r.logs.session_dir().string(), "--registry", r.registry.string()},
            {.env = CHILD_ENV});
        ASSERT_EQ(replayed.exit_code, 0) << replayed.err;
        int lines = 0;
        std::istringstream out(replayed.out);
        for (std::string line; std::getline(out, line);) {
            const Value game = parse_json(line);
            // The replay names a game by its key while the store uses record ids, so the key is
            // looked up among the six copies and turned into the id of that copy.
            const std::string id = test_support::copy_record_id(
                [&] {
                    for (int k = 0; k < 6; ++k) {
                        if (lorvane::test::copy_game_key(k) == game["game_key"].as_string()) return k;
                    }
                    return -1;
                }());
            ++lines;
            // A game counts as saved only if it was absent before the replay. If the store held
            // copies 0, 1, 4 and 5, the lines for 2 and 3 say true and the other four say false.
            EXPECT_EQ(game["saved"], Value(!after_b.records.contains(id))) << line;
        }
        EXPECT_EQ(lines, 6);
        const StoreCheck replay = read_store(account / "matches.sqlite3");
        EXPECT_EQ(replay.records.size(), 6U);
        for (const auto& id : all) EXPECT_EQ(replay.records.count(id), 1U) << id;
        EXPECT_TRUE(replay.outbox_matches);
        // Failed EXPECT checks do not leave the loop by themselves. Stopping here keeps the first
        // bad round as the last one in the output.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace lorvane::tracking
