// The test event loop that stands for an owner's thread in the Qt-free
// controller tests: worker posts, virtual time, timers and failing tasks.
#include "runtime/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_reports.h"
#include "support/manual_event_loop.h"

namespace lorvane::runtime {
namespace {

using namespace std::chrono_literals;
using lorvane::test::ManualEventLoop;

TEST(ManualEventLoop, WorkerPostsRunOnlyInRunPosted) {
    ManualEventLoop loop;
    std::vector<std::thread::id> ran_on;
    EXPECT_FALSE(loop.wait_for_post(1ms));
    std::thread worker([&] { loop.post([&] { ran_on.push_back(std::this_thread::get_id()); }); });
    ASSERT_TRUE(loop.wait_for_post(10s));
    worker.join();
    // Queued, not run: only run_posted runs it, on the calling thread.
    EXPECT_TRUE(ran_on.empty());
    EXPECT_EQ(loop.posted(), 1u);
    EXPECT_EQ(loop.run_posted(), 1u);
    EXPECT_EQ(ran_on, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(loop.run_posted(), 0u);

    // A task posted by a task waits for the next run.
    int second = 0;
    loop.post([&] { loop.post([&] { ++second; }); });
    EXPECT_EQ(loop.run_posted(), 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(loop.run_posted(), 1u);
    EXPECT_EQ(second, 1);
}

TEST(ManualEventLoop, AdvanceFiresDelayedTasksAndTimersInTimeOrder) {
    ManualEventLoop loop;
    std::vector<std::string> fired;
    // Records the name with the virtual time in milliseconds.
    auto at = [&](const std::string& what) {
        return [&, what] { fired.push_back(what + "@" + std::to_string(std::lround(loop.monotonic() * 1000))); };
    };
    auto repeating = loop.make_timer(at("tick"));
    auto single = loop.make_timer(at("once"));
    auto stopped = loop.make_timer(at("stopped"));
    loop.post_after(250ms, at("later"));
    loop.post_after(0ms, at("now"));
    repeating->start(100ms, true);
    single->start(150ms, false);
    stopped->start(50ms, false);
    stopped->stop();
    EXPECT_TRUE(repeating->active());
    EXPECT_FALSE(stopped->active());
    {
        // A timer destroyed before it fires never fires.
        auto dropped = loop.make_timer(at("dropped"));
        dropped->start(10ms, true);
    }

    loop.advance(320ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"now@0", "tick@100", "once@150", "tick@200", "later@250", "tick@300"}));
    EXPECT_DOUBLE_EQ(loop.monotonic(), 0.32);
    EXPECT_TRUE(repeating->active());
    EXPECT_FALSE(single->active());
    EXPECT_EQ(loop.posted(), 0u);

    // Restarting moves the next firing; stopping ends it.
    fired.clear();
    repeating->start(50ms, true);
    loop.advance(120ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick@370", "tick@420"}));
    repeating->stop();
    loop.advance(1000ms);
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(loop.scheduled(), 0u);
}

TEST(ManualEventLoop, ThrowingTaskIsReportedAndTheNextStillRuns) {
    const lorvane::test::CapturedReports reports;
    ManualEventLoop loop;
    int ran = 0;
    loop.post([] { throw std::runtime_error("task broke"); });
    loop.post([&] { ++ran; });
    auto timer = loop.make_timer([] { throw 7; });
    timer->start(5ms, false);
    loop.post_after(5ms, [&] { ++ran; });
    EXPECT_EQ(loop.run_posted(), 2u);
    loop.advance(5ms);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(reports.lines(),
              (std::vector<std::string>{"event loop task: exception: task broke", "event loop task: unknown error"}));
}

}  // namespace
}  // namespace lorvane::runtime
