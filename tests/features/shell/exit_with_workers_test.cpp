// The process ends through exit() while its workers still run, as when Qt
// ends the application because its display went away: a live capture step,
// an account request, an Advisor calculation and a background release are
// on their threads when main's path calls std::exit. Static destruction then
// runs beside them until the thread tracker, made before those workers'
// statics, joins them; every static a worker reaches must outlive that.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "runtime/background_release.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/job_lane.h"
#include "runtime/named_thread.h"
#include "store/persistent_data.h"
#include "support/capture_logs.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/process.h"
#include "support/silent_listener.h"
#include "tracking/live/capture_bridge.h"
#include "tracking/recording/post_match_processor.h"

extern char** environ;

namespace lorvane {
namespace {

constexpr const char* EXIT_WORKERS_CHILD = "LORVANE_EXIT_WITH_WORKERS_CHILD";
constexpr const char* EXIT_WORKERS_MARK = "exit() with workers running: ";

// The workers of one process, each started on its own named thread the way
// the application starts it.
struct ExitWorkersWorld {
    // Everything goes below `root`, which the parent removes afterwards (the
    // child never destroys what it made).
    explicit ExitWorkersWorld(const std::filesystem::path& root) : logs(root / "logs") {
        const auto profile = root / "profile";
        std::filesystem::create_directories(profile / "account");
        store = std::make_shared<store::PersistentDataManager>(profile / "account" / "matches.sqlite3");
        logs.append_copy(0);
        auto runtime = std::make_shared<tracking::LiveCaptureRuntime>(
            std::make_unique<capture::HearthstoneReader>(logs.install_dir(), "", 20000),
            std::make_unique<tracking::PostMatchProcessor>(store, profile));
        capture = std::make_shared<tracking::CaptureBridge>(runtime, std::make_shared<runtime::ResultBuffer>(), loop,
                                                            "");
        capture->set_on_ready([this](const std::shared_ptr<const tracking::CaptureStep>& step, const std::string&) {
            if (step && step->state) capture_status = step->state->status;
        });
        account::ApiOptions options;
        // The request waits on a peer that never answers until this
        // time-out, long after exit() has begun.
        options.account_timeout = std::chrono::seconds(2);
        api = account::Api::create(silent().url("https", ""), "T", options);
        lane = std::make_unique<runtime::JobLane>(loop, nullptr, "exit-request");
    }

    // The account host accepts and never answers; never destroyed, so it
    // still listens while the process ends.
    static const test::SilentListener& silent() {
        static const auto* const listener = new test::SilentListener();
        return *listener;
    }

    void start_all(Value released) {
        ASSERT_TRUE(capture->poll(tracking::CaptureReadContext()));
        ASSERT_TRUE(lane->run([api = api] { return api->list_follows(); },
                              [this](const Value&, const std::string& error) { request_error = error; }));
        (void)scheduler->submit(
            "exit-advisor",
            [this] {
                const test::AdvisorRun run = test::run_advisor(inputs);
                rankings.store(run.result["top_rankings"].size());
            },
            3);
        runtime::release_in_background(std::move(released));
    }

    test::CaptureLogFolder logs;
    std::shared_ptr<store::PersistentDataManager> store;
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    std::shared_ptr<tracking::CaptureBridge> capture;
    std::shared_ptr<account::Api> api;
    std::unique_ptr<runtime::JobLane> lane;
    std::shared_ptr<runtime::CalculationScheduler> scheduler = runtime::CalculationScheduler::create();
    const Value inputs = test::real_meta_inputs();
    std::string capture_status;
    std::string request_error;
    std::atomic<std::size_t> rankings{0};
};

// Run only as the child of the case below.
TEST(ExitWithWorkers, ChildEndsThroughExitWhileItsWorkersRun) {
    const char* root = std::getenv(EXIT_WORKERS_CHILD);
    if (root == nullptr) GTEST_SKIP() << "the child of ExitWithWorkers.EndsCleanly";
    // As in the application, the thread tracker exists before the statics
    // that the workers make on their first runs, so those go first at exit.
    (void)runtime::named_thread_count();
    ExitWorkersWorld world{std::filesystem::path(root)};

    // A first round to its end: every worker's statics exist now, as after a
    // while of use.
    world.start_all(test::run_advisor(world.inputs).result);
    runtime::join_named_threads();
    (void)world.loop->run_posted();
    ASSERT_EQ(world.capture_status, "Detected deck: \xE9\xBE\x99\xE6\x88\x98");  // the copy's deck
    ASSERT_FALSE(world.request_error.empty());
    ASSERT_GT(world.rankings.load(), 0U);
    ASSERT_FALSE(world.capture->running());
    ASSERT_FALSE(world.lane->busy());

    // The second round is still on its threads when the process ends. The
    // locals here are never destroyed (exit() leaves automatic objects
    // alone), so the workers keep what they were given; the statics they
    // reach are what is at stake.
    world.logs.append_copy(1);
    world.start_all(test::run_advisor(world.inputs).result);
    std::cout << EXIT_WORKERS_MARK << runtime::named_thread_count() << " named threads" << std::endl;
    std::exit(0);
}

TEST(ExitWithWorkers, EndsCleanly) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        // The child runs its one case whole, not a shard of a sharded run.
        if (item.rfind("GTEST_SHARD_INDEX=", 0) == 0 || item.rfind("GTEST_TOTAL_SHARDS=", 0) == 0) continue;
        env.push_back(item);
    }
    const test::TempDir dir;
    test::ProcessOptions options;
    options.timeout = std::chrono::seconds(240);
    for (int run = 0; run < 2; ++run) {
        const auto root = dir.path() / ("run-" + std::to_string(run));
        std::filesystem::create_directories(root);
        options.env = env;
        options.env->push_back(std::string(EXIT_WORKERS_CHILD) + "=" + root.string());
        const test::ProcessResult result =
            test::run_process({self, "--gtest_filter=ExitWithWorkers.ChildEndsThroughExitWhileItsWorkersRun"},
                              options);
        // A sanitizer's report, a crash, an uncaught error on a worker or a
        // failed check of the first round all show here.
        ASSERT_EQ(result.exit_code, 0) << "run " << run << ":\n" << result.out << result.err;
        EXPECT_NE(result.out.find(EXIT_WORKERS_MARK), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("[  PASSED  ]"), std::string::npos) << "the child ended normally:\n" << result.out;
        EXPECT_EQ(result.err, "") << "run " << run;
    }
}

}  // namespace
}  // namespace lorvane
