// The rank bridge and its job lane on the GUI thread's event loop, with the
// built reader helper: a retry runs through a real single-shot QTimer.
#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/job_lane.h"
#include "support/reader_package.h"
#include "tracking/rank/rank_bridge.h"
#include "tracking/rank/standard_rank_read.h"
#include "ui/core/qt_event_loop.h"

#if defined(LORVANE_READER_PATH)

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;

// Holds one call of the bridge's delivery callback. The thread and the steady-clock time are taken
// inside the callback, because neither can be recovered once the wait has returned.
struct Delivery {
    Value value;
    std::string error;
    QThread* thread = nullptr;
    std::chrono::steady_clock::time_point at;
};

TEST(RankBridgeOnQt, NotReadyQueueReadRetriesThroughATimerAndDeliversOnTheGuiThread) {
    lorvane::test::ReaderPackage package(LORVANE_READER_PATH);
    package.answer(lorvane::test::rank_scenario(52));  // the rank is not ready, the region is EU
    auto gateway = std::make_shared<tracking::NativeReaderGateway>(package.environment());
    QObject context;
    // The order of these locals matters: they are destroyed in reverse, so the bridge goes first
    // and the context object behind the loop last.
    auto loop = std::make_shared<QtEventLoop>(&context);
    auto lane = std::make_shared<runtime::JobLane>(loop, nullptr, "rank-request");
    tracking::RankReadContext current;
    current.scope = Value::tuple({1, 1, "", "EU"});
    current.queue_token = "q1";
    std::vector<Delivery> delivered;
    // The callbacks capture current, delivered and package by reference, so those must be declared
    // before the bridge. The gateway is captured as a shared pointer and the locator by value.
    tracking::RankBridge bridge(
        loop, lane,
        [gateway, locator = tracking::NativeReaderExecutableLocator("darwin", package.package())] {
            return tracking::read_standard_rank(*gateway, locator, 12.0);
        },
        [&] { return current; },
        [&](const tracking::RankReadRequestPtr&, const tracking::RankMatchDelta&, const Value& value,
            const std::string& error) {
            delivered.push_back({value, error, QThread::currentThread(), std::chrono::steady_clock::now()});
            // The next read finds the rank.
            if (delivered.size() == 1) package.answer(lorvane::test::rank_scenario(24));
        });

    bridge.request("", "q1", true, 0);
    // qWaitFor keeps the event loop turning, which the retry timer and the deliveries need; a
    // plain sleep here would stall both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }, 20000));
    EXPECT_EQ(delivered[0].value["region_only"], Value(true));
    EXPECT_EQ(delivered[1].value["label"], Value("Gold 7"));
    EXPECT_EQ(delivered[1].error, "");
    for (const Delivery& one : delivered) EXPECT_EQ(one.thread, QCoreApplication::instance()->thread());
    const auto gap = delivered[1].at - delivered[0].at;
    // The lower bound shows that the second read waited for a delay instead of following at once.
    // The upper bound is loose, to allow for a slow machine.
    EXPECT_GE(gap, 440ms);
    EXPECT_LT(gap, 10s);

    bridge.close();
    // A read still under way may be using the gateway and the package, so the test stays until the
    // lane has stopped before its locals go away.
    lane->close();
    while (lane->running()) std::this_thread::sleep_for(5ms);
}

}  // namespace
}  // namespace lorvane::ui

#endif
