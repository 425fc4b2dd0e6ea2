// A tracker import killed at any moment of its commit: the history holds the
// whole import or nothing of it.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/database/sqlite.h"
#include "store/records/record_codec.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs an import command as a child process on a history of 5000 games and inspects the database
// it leaves behind. The suite builds the history and the card registry once; the accounts live in
// separate folders below the shared one. Two tests wait for the child's "checkpoint" line and then
// send SIGKILL, while the third lets the import finish twice. After each run, check reopens the
// store, counts its rows and tests that they can be read.
constexpr int GAMES = 5000;
// One whole import of GAMES games takes a few CPU-seconds; a loaded machine
// stretches that many times over, well past run_process's default bound. The
// bound only guards against a hang, inside ctest's own limit for the test.
constexpr std::chrono::milliseconds WHOLE_IMPORT_BOUND = 240s;

// A DeckStats.xml of GAMES games cloned from the real 2018 file, each with a fresh GameId.
fs::path cloned_history(const fs::path& folder) {
    const std::string xml = test::read_file(test::shared_fixture("hdt/2018/DeckStats.xml"));
    std::vector<std::string> games;
    // The search text includes the closing bracket, so the Games and GameId tags do not match it.
    // At least one game must be found, because the count of templates is a divisor below.
    for (std::size_t at = xml.find("<Game>"); at != std::string::npos; at = xml.find("<Game>", at)) {
        const std::size_t end = xml.find("</Game>", at) + std::string_view("</Game>").size();
        games.push_back(xml.substr(at, end - at));
        at = end;
    }
    const fs::path path = folder / "DeckStats.xml";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeckStatsList><DeckStats><Deck><Games>\n";
    for (int i = 0; i < GAMES; ++i) {
        std::string game = games[static_cast<std::size_t>(i) % games.size()];
        const std::size_t open = game.find("<GameId>") + std::string_view("<GameId>").size();
        const std::size_t close = game.find("</GameId>", open);
        char id[40];
        // Zero-padding keeps the id at 36 characters, which fits the buffer with its terminator;
        // game 7 ends in 000000000007. Distinct ids let the tests expect one record per game.
        std::snprintf(id, sizeof id, "5eed0000-0000-4000-8000-%012d", i);
        game.replace(open, close - open, id);
        out << game << '\n';
    }
    out << "</Games></Deck></DeckStats></DeckStatsList>\n";
    // The stream closes as it leaves scope, so the file is complete before a child is started on
    // it.
    return path;
}

class ImportKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TempDir();
        history = cloned_history(folder->path());
        registry = folder->path() / "registry.json";
        // The universe number given here returns in the legacy-u1 part of the key that check
        // searches for, so the two must change together.
        const test::ProcessResult made = test::run_test_tool(
            {"card-registry", test::shared_fixture("cards/build-240397/cards.collectible.json").string(), "--universe",
             "1", "--uid", "", "--patch", "1"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        std::ofstream(registry) << made.out;
    }
    static void TearDownTestSuite() { delete folder; }

    static std::vector<std::string> command(const fs::path& account, std::int64_t hold_ms) {
        return {test::test_tool_path(), "import", "commit", account.string(), history.string(), "--registry",
                registry.string(), "--hold-ms", std::to_string(hold_ms)};
    }

    struct Stored {
        std::int64_t records = 0;
        std::int64_t audits = 0;
        std::int64_t checkpoints = 0;
    };

    // The file as the next start finds it (a hot journal rolled back first).
    static Stored check(const fs::path& account) {
        Connection connection(account / "matches.sqlite3", {.create = false});
        const auto number = [&](const char* sql) {
            Statement statement = connection.prepare(sql);
            statement.step();
            return statement.column_int64(0);
        };
        // The trailing % stands for the source hash, so a checkpoint of this universe is counted
        // whatever path it was made from.
        Stored stored{number("SELECT count(*) FROM records"), number("SELECT count(*) FROM history_audit"),
                      number("SELECT count(*) FROM cache WHERE key LIKE 'tracker_migration:v1:legacy-u1:%'")};
        Statement integrity = connection.prepare("PRAGMA integrity_check");
        integrity.step();
        EXPECT_EQ(integrity.column_text(0), "ok");
        // The integrity check covers the database structure; decoding each body shows that the
        // stored records themselves are whole.
        Statement bodies = connection.prepare("SELECT body FROM records");
        while (bodies.step()) EXPECT_NO_THROW((void)HistoryRecordCodec::decode(bodies.column_text(0)));
        const test::ProcessResult second = test::run_test_tool({"store", "check", account.string()});
        EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
        return stored;
    }

    static inline test::TempDir* folder = nullptr;
    static inline fs::path history;
    static inline fs::path registry;
};

TEST_F(ImportKill, KilledWhileTheCheckpointIsTakenLeavesNothing) {
    const fs::path account = folder->path() / "held";
    // The minute-long hold is far more than the kill needs, so the child should still be waiting
    // when the signal arrives.
    test::SpawnedProcess child(command(account, 60000));
    const std::optional<std::string> line = child.read_line(120s);
    ASSERT_EQ(line, std::optional<std::string>("checkpoint"));
    ASSERT_TRUE(child.kill(SIGKILL));
    // A signal number without an exit code shows that the child was killed and had not finished by
    // itself.
    EXPECT_EQ(child.wait(), (test::ProcessExit{std::nullopt, SIGKILL}));
    const Stored stored = check(account);
    EXPECT_EQ(stored.records, 0);
    EXPECT_EQ(stored.audits, 0);
    EXPECT_EQ(stored.checkpoints, 0);
}

TEST_F(ImportKill, KilledDuringTheApplyLeavesAllOrNothing) {
    for (int run = 0; run < 8; ++run) {
        const fs::path account = folder->path() / ("run-" + std::to_string(run));
        test::SpawnedProcess child(command(account, 0));
        const std::optional<std::string> line = child.read_line(120s);
        ASSERT_EQ(line, std::optional<std::string>("checkpoint"));
        // The delays run 0, 3, 6 and so on up to 21 ms, which spreads the kills over the time
        // after the checkpoint line.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * run));
        // The result is not asserted, unlike in the held test: a fast child may already have
        // finished, and a whole import is allowed here.
        child.kill(SIGKILL);
        (void)child.wait();
        const Stored stored = check(account);
        SCOPED_TRACE("killed " + std::to_string(3 * run) + " ms after the checkpoint");
        EXPECT_TRUE(stored.records == 0 || stored.records == GAMES) << stored.records;
        EXPECT_EQ(stored.audits, stored.records);
        // A checkpoint without records, or all records without a checkpoint, would mean that the
        // commit was split.
        EXPECT_EQ(stored.checkpoints, stored.records == GAMES ? 1 : 0);
    }
}

TEST_F(ImportKill, ARepeatedImportWritesEveryRecordOnce) {
    const fs::path account = folder->path() / "twice";
    // Both passes use the same account, so doubled rows would show as 10000 records or a second
    // checkpoint.
    for (int run = 0; run < 2; ++run) {
        const test::ProcessResult done = test::run_process(command(account, 0), {.timeout = WHOLE_IMPORT_BOUND});
        ASSERT_FALSE(done.timed_out) << "the import ran past its bound";
        ASSERT_EQ(done.exit_code, 0) << done.err;
        // The count is spelled out in this text, so it must change with GAMES. The second pass
        // must report the same totals as the first.
        EXPECT_EQ(done.out, "checkpoint\n{\"valid\":5000,\"audit\":5000,\"invalid_removed\":0}\n");
        const Stored stored = check(account);
        EXPECT_EQ(stored.records, GAMES);
        EXPECT_EQ(stored.audits, GAMES);
        EXPECT_EQ(stored.checkpoints, 1);
    }
}

}  // namespace
}  // namespace lorvane::store
