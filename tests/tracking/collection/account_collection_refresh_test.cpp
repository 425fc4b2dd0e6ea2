// The Cards page's read on a named thread, its answer handed back through a
// manual event loop, and the test tool's collection read as a child process.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "runtime/write_lifecycle.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/process.h"
#include "support/reader_package.h"
#include "tracking/collection/account_collection_reader.h"
#include "tracking/collection/account_collection_refresh.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;

// Tests the background collection read against a real helper process. A request starts the read on
// a worker thread, which posts its answer to a manual event loop; the port hears of it only when
// the test runs the posted work. Two tests put a script before the helper that creates "started"
// and waits for "go", so they can act while a read is surely running. The last test goes through
// the test tool instead. The scenario below is the fake game they share, with five card rows of
// which three are usable.
const std::string SCENARIO_EU =
    R"({"running_applications": [{"bundle_id": "unity.Blizzard Entertainment.Hearthstone", "pid": 4242, "cpu_type": 16777228}],
 "acquireTaskportRight": 0, "task_for_pid": true,
 "getLogSessionDir": "/Users/p/Library/Logs/Hearthstone/Hearthstone_2026_04_23_08_43_35",
 "getAccountId": {"hi": 8589934592},
 "getCollection": {"cards": [{"cardId": "CS2_029", "count": 2, "premium": 0}, {"cardId": "EX1_287", "count": 1, "premium": 1},
   {"cardId": "XX_999", "count": 1}, {"cardId": "", "count": 1}, {"cardId": "LOOT_101", "count": 0}], "dust": 500, "gold": 100}})";

// Lists the names of this process's live threads from /proc, one folder per thread, so it works on
// Linux. The kernel keeps 15 characters of a thread name, and "lorvane-account" is exactly 15
// long, so it can be compared whole.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

struct RefreshRecordingPort : CollectionRefreshPort {
    // Taken when the port is constructed, so the port has to be created on the thread that later
    // runs the loop.
    std::thread::id loop_thread = std::this_thread::get_id();
    int started = 0;
    std::vector<std::pair<Value, std::string>> delivered;
    bool on_loop_thread = true;
    // A test sets this to play a page that has gone away.
    bool is_closed = false;
    void read_started() override { ++started; }
    void deliver(Value payload, std::string message) override {
        // The results are and-ed together, so a single delivery on another thread leaves the flag
        // false for good.
        on_loop_thread = on_loop_thread && std::this_thread::get_id() == loop_thread;
        delivered.emplace_back(std::move(payload), std::move(message));
    }
    bool closed() override { return is_closed; }
};

// Follows one read through its stages: helper running, answer posted, answer delivered. At each
// stage it checks what running(), request() and the port report.
TEST(AccountCollectionRefresh, OneReadAtATimeDeliveredOnTheLoop) {
    test::ReaderPackage package(LORVANE_READER_PATH);
    test::TempDir dir;
    package.answer(SCENARIO_EU);
    const fs::path started = dir.path() / "started";
    const fs::path go = dir.path() / "go";
    package.script("/usr/bin/touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
                   "' ]; do /bin/sleep 0.05; done\nexec '" + std::string(LORVANE_READER_PATH) + "' \"$@\"");
    // The options hold this gateway by plain pointer. It is declared before the reader so that it
    // is destroyed after it.
    NativeReaderGateway gateway(package.environment());
    AccountCollectionReaderOptions options;
    options.locator = NativeReaderExecutableLocator("darwin", package.package());
    options.gateway = &gateway;
    // An empty list, so no older snapshot folder can add to the result.
    options.legacy_folders = std::vector<fs::path>{};
    const auto reader = std::make_shared<AccountCollectionReader>(dir.path() / "profile", std::shared_ptr<cards::MetadataCatalogRepository>(), std::move(options));
    reader->set_region("EU");

    auto loop = std::make_shared<test::ManualEventLoop>();
    RefreshRecordingPort port;
    AccountCollectionRefresh refresh(reader, loop, port);
    ASSERT_TRUE(refresh.request());
    EXPECT_EQ(port.started, 1);
    // Waits up to 400 × 25 ms = 10 seconds for the script's mark. From then on the helper is
    // blocked until "go" exists.
    for (int i = 0; i < 400 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(started));
    const auto names = thread_names();
    // Seen while the helper is held, this shows that the read runs on its own named thread and not
    // on the loop's.
    EXPECT_NE(std::find(names.begin(), names.end(), "lorvane-account"), names.end());
    // A second request during a read is turned down, and read_started is not called again, so the
    // count below stays at 1.
    EXPECT_FALSE(refresh.request());
    EXPECT_EQ(port.started, 1);

    // Creating the file releases the script, which then replaces itself with the real helper.
    std::ofstream(go) << "";
    ASSERT_TRUE(loop->wait_for_post(std::chrono::seconds(20)));
    // The answer has been posted but the loop has not run it. Nothing may reach the port yet, and
    // the read still counts as running until the delivery is done.
    EXPECT_TRUE(port.delivered.empty());
    EXPECT_TRUE(refresh.running());
    loop->run_posted();
    ASSERT_EQ(port.delivered.size(), 1u);
    EXPECT_TRUE(port.on_loop_thread);
    // An empty message stands for success.
    EXPECT_EQ(port.delivered[0].second, "");
    EXPECT_EQ(port.delivered[0].first["region"], Value("EU"));
    EXPECT_FALSE(refresh.running());

    port.is_closed = true;
    // No read is running now, so the refusal can only come from the closed port.
    EXPECT_FALSE(refresh.request());
}

// The page and the reader's owner may go while a read runs: the read's thread
// holds the reader until it has handed its answer to the loop, which then
// finds the page gone and delivers nothing.
TEST(AccountCollectionRefresh, ThePageAndItsReaderMayGoWhileAReadRuns) {
    test::ReaderPackage package(LORVANE_READER_PATH);
    test::TempDir dir;
    package.answer(SCENARIO_EU);
    const fs::path started = dir.path() / "started";
    const fs::path go = dir.path() / "go";
    package.script("/usr/bin/touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
                   "' ]; do /bin/sleep 0.05; done\nexec '" + std::string(LORVANE_READER_PATH) + "' \"$@\"");
    NativeReaderGateway gateway(package.environment());
    AccountCollectionReaderOptions options;
    options.locator = NativeReaderExecutableLocator("darwin", package.package());
    options.gateway = &gateway;
    options.legacy_folders = std::vector<fs::path>{};
    auto reader = std::make_shared<AccountCollectionReader>(
        dir.path() / "profile", std::shared_ptr<cards::MetadataCatalogRepository>(), std::move(options));
    reader->set_region("EU");
    // Watches the reader's lifetime without prolonging it.
    const std::weak_ptr<AccountCollectionReader> watched = reader;

    auto loop = std::make_shared<test::ManualEventLoop>();
    RefreshRecordingPort port;
    // The test's own reference is moved in, so afterwards only the refresh and what it started can
    // keep the reader alive.
    auto refresh = std::make_unique<AccountCollectionRefresh>(std::move(reader), loop, port);
    ASSERT_TRUE(refresh->request());
    for (int i = 0; i < 400 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(started));

    // The helper still waits for "go" here, so the refresh is destroyed in the middle of a read.
    refresh.reset();
    // With the refresh gone, a living reader means the read's thread holds it.
    EXPECT_FALSE(watched.expired());
    std::ofstream(go) << "";
    // The thread still posts its answer. The page's absence is noticed only when the posted work
    // runs, which is why run_posted has to come before the final check.
    ASSERT_TRUE(loop->wait_for_post(std::chrono::seconds(20)));
    loop->run_posted();
    EXPECT_TRUE(port.delivered.empty());
}

// A read begun on the collection store: the outcome carries its token and the
// write ticket is finished on every path, also when the delivery is dropped.
TEST(AccountCollectionRefresh, TokenReadsFinishTheirTicketOnEveryPath) {
    test::ReaderPackage package(LORVANE_READER_PATH);
    test::TempDir dir;
    package.answer(SCENARIO_EU);
    NativeReaderGateway gateway(package.environment());
    AccountCollectionReaderOptions options;
    options.locator = NativeReaderExecutableLocator("darwin", package.package());
    options.gateway = &gateway;
    options.legacy_folders = std::vector<fs::path>{};
    const auto reader = std::make_shared<AccountCollectionReader>(dir.path() / "profile", std::shared_ptr<cards::MetadataCatalogRepository>(), std::move(options));
    reader->set_region("EU");

    // Reads begun with a token answer through deliver_outcome. This port keeps the outcomes and
    // also records the message, with an empty Value in place of a payload.
    struct OutcomePort final : RefreshRecordingPort {
        std::vector<cards::CollectionReadOutcome> outcomes;
        void deliver_outcome(cards::CollectionReadOutcome outcome, std::string message) override {
            outcomes.push_back(std::move(outcome));
            delivered.emplace_back(Value(), std::move(message));
        }
    };
    auto loop = std::make_shared<test::ManualEventLoop>();
    OutcomePort port;
    AccountCollectionRefresh refresh(reader, loop, port);
    runtime::WriteLifecycle writes;
    // The numbers are arbitrary; what matters is that the same token comes back with the outcome.
    const cards::CollectionReadScope token{{"p", "EU"}, 3, 7};

    auto ticket = writes.accept();
    ASSERT_TRUE(ticket);
    // The ticket is moved into the request, which from here on is responsible for finishing it.
    ASSERT_TRUE(refresh.request("", token, std::move(*ticket)));
    // The loop has not run yet, so the ticket is finished without waiting for the delivery.
    ASSERT_TRUE(writes.wait_idle(std::chrono::seconds(20)));
    ASSERT_TRUE(loop->run_until([&] { return !port.outcomes.empty(); }));
    EXPECT_EQ(port.outcomes[0].token, token);
    ASSERT_TRUE(port.outcomes[0].payload);
    EXPECT_EQ((*port.outcomes[0].payload)["region"], Value("EU"));
    EXPECT_TRUE(writes.errors().empty());

    // Closed while reading: the ticket still finishes and nothing is delivered.
    ticket = writes.accept();
    ASSERT_TRUE(refresh.request("", token, std::move(*ticket)));
    // Set after the request was accepted. Delivery happens only in run_posted below, so the flag
    // is in place in time however fast the read was.
    port.is_closed = true;
    ASSERT_TRUE(writes.wait_idle(std::chrono::seconds(20)));
    ASSERT_TRUE(loop->wait_for_post(std::chrono::seconds(20)));
    loop->run_posted();
    // Still the one outcome from the first read.
    EXPECT_EQ(port.outcomes.size(), 1u);

    // Refused at once: the ticket is finished as well.
    ticket = writes.accept();
    // The port is still closed from the step before, so no read starts and request has to finish
    // the ticket itself.
    EXPECT_FALSE(refresh.request("", token, std::move(*ticket)));
    // Checked without waiting, because a refused request leaves no thread that could finish the
    // ticket later.
    EXPECT_TRUE(writes.idle());
}

TEST(AccountCollectionRefresh, ToolReadsScenarioEu) {
    test::ReaderPackage package(LORVANE_READER_PATH);
    test::TempDir dir;
    package.answer(SCENARIO_EU);
    const fs::path logs = dir.path() / "game" / "Logs" / "Hearthstone_2026_04_23_08_43_35";
    fs::create_directories(logs);
    // The tool is pointed at this game folder below; the dust it reports comes from this log.
    fs::copy_file(test::shared_fixture("session/Hearthstone_2026_04_23_08_43_35/Net.log"), logs / "Net.log");
    test::ProcessOptions options;
    options.env = package.environment();
    const auto result = test::run_test_tool({"tracking", "collection-read", package.package().string(), "--profile",
                                             (dir.path() / "profile").string(), "--region", "EU", "--game",
                                             (dir.path() / "game").string()},
                                            options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Value line = parse_json(result.out);
    EXPECT_EQ(line["message"], Value(""));
    EXPECT_EQ(line["stored"], Value(true));
    EXPECT_EQ(line["files"], Value::list({Value("owned_collection.EU.json")}));
    // The helper's answer says 500, so 12100 shows that the log's dust takes precedence.
    EXPECT_EQ(line["payload"]["dust"], Value(12100));
    // Five rows go in. The one with an empty id and the one with count 0 are dropped.
    ASSERT_EQ(line["payload"]["cards"].size(), 3u);
    EXPECT_EQ(line["payload"]["cards"].at(0)["dbf_id"], Value(315));
    EXPECT_EQ(line["payload"]["cards"].at(1)["dbf_id"], Value(113));
    // XX_999 is not in the card catalog. The row is kept with dbf_id 0 instead of being lost.
    EXPECT_EQ(line["payload"]["cards"].at(2)["dbf_id"], Value(0));

    // Runs on the profile that the first call filled. An unsupported platform is an ordinary
    // answer with exit code 0: it carries a message, stores nothing and still returns the
    // collection's dust.
    const auto linux_read = test::run_test_tool({"tracking", "collection-read", package.package().string(),
                                                 "--profile", (dir.path() / "profile").string(), "--region", "EU",
                                                 "--platform", "linux", "--game", (dir.path() / "game").string()},
                                                options);
    ASSERT_EQ(linux_read.exit_code, 0) << linux_read.err;
    const Value unsupported = parse_json(linux_read.out);
    EXPECT_EQ(unsupported["message"], Value(COLLECTION_UNSUPPORTED_TEXT));
    EXPECT_EQ(unsupported["stored"], Value(false));
    EXPECT_EQ(unsupported["payload"]["dust"], Value(12100));
}

}  // namespace
}  // namespace lorvane::tracking
