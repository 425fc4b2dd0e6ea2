// A window closed while its first Observer load still runs: the load's job
// may still run when the last test ends. The test program, like the application, joins such jobs before
// its statics go; without that the job's error was destroyed on the job
// thread during static destruction and could crash the ending process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "account/server/api_error.h"
#include "runtime/named_thread.h"
#include "support/process.h"
#include "support/silent_listener.h"
#include "ui/shell/window_world.h"

extern char** environ;

namespace lorvane::ui {
namespace {

constexpr const char* EARLY_CLOSE_CHILD = "LORVANE_EARLY_CLOSE_CHILD";

// Run only as the child of the case below, alone in its program.
TEST(WindowEarlyClose, ChildClosesTheWindowWhileItsFirstLoadRuns) {
    if (std::getenv(EARLY_CLOSE_CHILD) == nullptr) GTEST_SKIP() << "the child of ProgramEndsCleanlyAfterIt";
    // The account host accepts and never answers, and stays so after the
    // test (never destroyed): the load's request is still waiting for its
    // time-out when the last test ends.
    static const auto* const silent = new test::SilentListener();
    // As after earlier tests: the thread tracker exists before the statics
    // that an error of the job uses.
    (void)runtime::named_thread_count();
    (void)account::ApiError("warm");
    account::ApiOptions options;
    options.account_timeout = std::chrono::seconds(3);
    WindowWorld world;
    world.api = account::Api::create(silent->url("https", ""), "T", options);
    std::unique_ptr<Window> window = world.make();
    // The load is queued once the window's constructor has returned; closed
    // as soon as its job runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->jobs().running(); }, 20000));
    window.reset();
}

TEST(WindowEarlyClose, ProgramEndsCleanlyAfterIt) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        // The child runs its one case whole: no platform of ours, no shard
        // of a sharded parent run.
        if (item.rfind("QT_QPA_PLATFORM=", 0) == 0 || item.rfind("GTEST_SHARD_INDEX=", 0) == 0 ||
            item.rfind("GTEST_TOTAL_SHARDS=", 0) == 0) {
            continue;
        }
        env.push_back(item);
    }
    env.push_back(std::string(EARLY_CLOSE_CHILD) + "=1");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    test::ProcessOptions options;
    options.env = env;
    options.timeout = std::chrono::seconds(120);
    for (int run = 0; run < 3; ++run) {
        const test::ProcessResult result =
            test::run_process({self, "--gtest_filter=WindowEarlyClose.ChildClosesTheWindowWhileItsFirstLoadRuns"},
                              options);
        ASSERT_EQ(result.exit_code, 0) << "run " << run << ":\n" << result.out << result.err;
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace lorvane::ui
