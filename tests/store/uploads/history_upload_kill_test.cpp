// The history upload killed mid-way: real child processes of
// `lorvane-test-tool upload history` against the HTTPS fake account server
// of this process, a real account file of 450 imported records and the real
// plan file; each child is SIGKILLed and the next one resumes.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "store/database/sqlite.h"
#include "store/fake_account_server.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_kit.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace lorvane::store {
namespace {

using namespace std::chrono_literals;
using namespace upload_kit;
namespace fs = std::filesystem;

const std::string IMPORT_ID = "3b241101-e2bb-4255-8caf-4136c566a962";

// Gives each test an account file, a registry file and a running server. The children get these by
// path and address, and what survives a kill is whatever they wrote to disk.
class HistoryUploadKill : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The inner scope closes the database before a child process opens the same file.
            PersistentDataManager data(account_dir() / "matches.sqlite3");
            ASSERT_EQ(save_records(data, 0, 450), 450);
        }
        std::ofstream(registry_file()) << write_json(import_kit::registry());
        // With the import id fixed in advance, plan_path() can name the plan file before any child
        // has run.
        server.history_next_import_id(IMPORT_ID);
        server.history_start_fields(Value::map({{"universe_uid", "u-7"},
                                                {"timeline", import_kit::timeline_answer()["timeline"]}}));
    }

    [[nodiscard]] fs::path account_dir() const { return dir.path() / "account"; }
    [[nodiscard]] fs::path registry_file() const { return dir.path() / "registry.json"; }
    [[nodiscard]] fs::path plan_path() const { return account_dir() / "history_uploads" / (IMPORT_ID + ".sqlite"); }

    [[nodiscard]] std::vector<std::string> command() const {
        return {test::test_tool_path(), "upload", "history", account_dir().string(), "--server", server.origin(),
                "--ca", pki.ca_a().file.string(), "--registry", registry_file().string(), "--account", "acct"};
    }

    // Every line of a child run to its end, and how it ended.
    std::pair<std::vector<std::string>, test::ProcessExit> run_to_end() const {
        // Reading goes on until read_line gives no more lines; only then is the exit status
        // collected.
        test::SpawnedProcess child(command());
        std::vector<std::string> lines;
        while (auto line = child.read_line(120s)) lines.push_back(*line);
        return {lines, child.wait()};
    }

    [[nodiscard]] std::vector<std::string> select(const fs::path& path, const char* sql) const {
        std::vector<std::string> out;
        // A missing file counts as no rows, and the connection below must not create it. Looking
        // at a plan that was never written therefore leaves no trace for the next child.
        if (!fs::exists(path)) return out;
        Connection connection(path, {.create = false});
        Statement statement = connection.prepare(sql);
        while (statement.step()) out.emplace_back(statement.column_text(0));
        return out;
    }
    [[nodiscard]] std::vector<std::string> plan_rows() const {
        return select(plan_path(), "SELECT payload FROM batches ORDER BY idx");
    }
    // Joins id and body into one text per record, so two readings can be compared to show that an
    // upload left the records alone.
    [[nodiscard]] std::vector<std::string> record_bodies() const {
        return select(account_dir() / "matches.sqlite3", "SELECT id || body FROM records ORDER BY id");
    }

    // Members are built in this order, and it matters: the certificates need their directory, and
    // the server needs the certificates.
    test::TempDir dir;
    test::TempDir pki_dir;
    test::TestPki pki{pki_dir.path()};
    test::FakeAccountServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
};

// Tells whether a run built its plan, since the progress text is printed while records are being
// prepared.
bool has_preparing_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.find("Preparing/uploading server history") != std::string::npos) return true;
    }
    return false;
}

TEST_F(HistoryUploadKill, KilledWhilePartOneIsSentResumesWithTheSameParts) {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    // Holds the answer to the part with index 1, the second one. Only its first arrival waits:
    // arrived stays true, so the same part sent by the resumed child passes straight through. The
    // 60 seconds bound the wait if the test fails before releasing it.
    server.on_history([&](const std::string& path, const Value& body) {
        if (path != "/imports/hdt/batch" || body["batch_index"] != Value(1)) return;
        std::unique_lock lock(mutex);
        if (arrived) return;
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, 60s, [&] { return released; });
    });
    {
        test::SpawnedProcess child(command());
        {
            // Waits until the server has the request in hand, so the kill falls while the child
            // has a part sent but not answered.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 120s, [&] { return arrived; }));
        }
        ASSERT_TRUE(child.kill(SIGKILL));
        // No exit code and the signal instead: the child was killed and did not finish first.
        EXPECT_EQ(child.wait(), (test::ProcessExit{std::nullopt, SIGKILL}));
        {
            // The flag changes under the lock and the notification follows, so the waiting handler
            // cannot miss it.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    const std::vector<std::string> rows = plan_rows();
    // With more than two parts, at least one is still unsent when part 1 is interrupted.
    ASSERT_GT(rows.size(), 2u);
    const std::vector<std::string> bodies = record_bodies();

    const auto [lines, exit] = run_to_end();
    ASSERT_EQ(exit, (test::ProcessExit{0, std::nullopt})) << (lines.empty() ? "" : lines.back());
    // No preparing line means that the second child took the parts from the plan on disk and did
    // not cut them again.
    EXPECT_FALSE(has_preparing_line(lines));
    const Value report = parse_json(lines.back())["report"];
    EXPECT_EQ(report["import_id"], Value(IMPORT_ID));
    EXPECT_EQ(report["uploaded"], Value(450));
    EXPECT_EQ(plan_rows(), rows);
    EXPECT_EQ(record_bodies(), bodies);

    Value finish;
    for (const auto& [path, body] : server.history_requests()) {
        if (path == "/imports/hdt/finish") finish = body;
    }
    EXPECT_EQ(finish, Value::map({{"import_id", IMPORT_ID}, {"total_batches", static_cast<std::int64_t>(rows.size())}}));

    std::set<std::string> matches;
    std::size_t total = 0;
    const auto parts = server.history_parts();
    EXPECT_EQ(parts.size(), rows.size());
    for (const auto& [index, received] : parts) {
        SCOPED_TRACE(index);
        ASSERT_FALSE(received.empty());
        // An index may have been received more than once because of the kill. Repeats must be
        // equal byte for byte, not merely as parsed JSON.
        for (const std::string& bytes : received) EXPECT_EQ(bytes, received.front());
        const Value part = parse_json(received.front());
        EXPECT_EQ(part, parse_json(rows.at(static_cast<std::size_t>(index))));
        for (const Value& match : part.items()) {
            // The set counts distinct matches and total counts all of them, so a match sent under
            // two indices would make the two numbers differ.
            matches.insert(write_json(match));
            ++total;
        }
    }
    // No match under two indices, and the 450 eligible ones in all.
    EXPECT_EQ(total, 450u);
    EXPECT_EQ(matches.size(), 450u);
}

TEST_F(HistoryUploadKill, KilledWhilePreparingRebuildsThePlan) {
    {
        test::SpawnedProcess child(command());
        // The first progress line shows that one of the 450 records has been prepared, so the kill
        // comes early in the building of the plan.
        const std::optional<std::string> line = child.read_line(120s);
        ASSERT_EQ(line, std::optional<std::string>(
                            "{\"progress\":\"Preparing/uploading server history\u2026 1 / 450\"}"));
        ASSERT_TRUE(child.kill(SIGKILL));
        (void)child.wait();
    }
    // The ready row marks a complete plan. An empty result also covers a plan file that does not
    // exist yet.
    EXPECT_TRUE(select(plan_path(), "SELECT value FROM metadata WHERE key='ready'").empty());
    const auto [lines, exit] = run_to_end();
    ASSERT_EQ(exit, (test::ProcessExit{0, std::nullopt}));
    // The next child prepares again from the records; whatever the killed one had written does not
    // pass for a finished plan.
    EXPECT_TRUE(has_preparing_line(lines));
    EXPECT_EQ(parse_json(lines.back())["report"]["uploaded"], Value(450));
    EXPECT_EQ(select(plan_path(), "SELECT value FROM metadata WHERE key='ready'").size(), 1u);
}

}  // namespace
}  // namespace lorvane::store
