// The Qt form of the event-loop port on the test program's real GUI thread:
// posts from workers, contexts that go away, failing tasks, timers.
#include "ui/core/qt_event_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_reports.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;

constexpr int QT_EVENT_LOOP_WAIT_MS = 20000;

QThread* gui_thread() { return QCoreApplication::instance()->thread(); }

TEST(QtEventLoop, PostsRunLaterOnTheGuiThreadInTheirOrder) {
    QObject context;
    QtEventLoop loop(&context);
    EXPECT_EQ(loop.context(), &context);

    // From the GUI thread itself: never inside the call.
    bool ran = false;
    loop.post([&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, QT_EVENT_LOOP_WAIT_MS));

    // From a worker: on the GUI thread, in the order posted.
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            });
        }
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, QT_EVENT_LOOP_WAIT_MS));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (QThread* thread : threads) EXPECT_EQ(thread, gui_thread());
}

TEST(QtEventLoop, TasksOfADestroyedContextAreDropped) {
    const auto token = std::make_shared<int>(0);
    bool ran = false;

    // Posted while the context lived, destroyed before the loop ran: Qt drops
    // the queued task with its captures.
    auto* context = new QObject;
    QtEventLoop loop(context);
    std::thread worker([&] { loop.post([&ran, token] { ran = true; }); });
    worker.join();
    EXPECT_EQ(token.use_count(), 2);
    delete context;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(loop.context(), nullptr);

    // Posted after the context went: dropped at once.
    std::thread late([&] { loop.post([&ran, token] { ran = true; }); });
    late.join();
    EXPECT_EQ(token.use_count(), 1);
    // Delayed tasks and timers of a gone context do nothing.
    loop.post_after(0ms, [&ran] { ran = true; });
    const auto timer = loop.make_timer([&ran] { ran = true; });
    timer->start(1ms, true);
    EXPECT_FALSE(timer->active());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(QtEventLoop, ALoopEndingOnAWorkerDropsItsTasksAndLeavesTheContextClean) {
    QObject context;
    auto loop = std::make_shared<QtEventLoop>(&context);
    ASSERT_EQ(context.findChildren<detail::LoopRelay*>().size(), 1U);
    const auto token = std::make_shared<int>(0);
    bool ran = false;
    // The worker holds the last reference, as a lane's state may.
    std::thread worker([&ran, token, held = std::move(loop)]() mutable {
        held->post([&ran, token] { ran = true; });
        held.reset();
    });
    worker.join();
    EXPECT_EQ(token.use_count(), 1) << "the waiting task went with the loop";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(context.findChildren<detail::LoopRelay*>().isEmpty());
}

TEST(QtEventLoop, AWorkerPostingWhileTheContextIsDeletedNeverReachesIt) {
    auto* context = new QObject;
    QtEventLoop loop(context);
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    std::thread worker([&] {
        while (!stop.load()) {
            loop.post([&ran] { ran.fetch_add(1); });
            posted.fetch_add(1);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load() > 10; }, QT_EVENT_LOOP_WAIT_MS));
    delete context;
    const int ran_at_delete = ran.load();
    const int posted_at_delete = posted.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.load() > posted_at_delete + 100; }, QT_EVENT_LOOP_WAIT_MS));
    stop = true;
    worker.join();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), ran_at_delete);
}

TEST(QtEventLoop, AThrowingTaskIsReportedAndTheNextRuns) {
    const lorvane::test::CapturedReports reports;
    QObject context;
    QtEventLoop loop(&context);
    bool next = false;
    loop.post([] { throw std::runtime_error("task broke"); });
    loop.post([&] { next = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return next; }, QT_EVENT_LOOP_WAIT_MS));

    // A timer callback that throws keeps its timer running.
    int ticks = 0;
    const auto timer = loop.make_timer([&] {
        ++ticks;
        throw std::runtime_error("tick broke");
    });
    timer->start(1ms, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, QT_EVENT_LOOP_WAIT_MS));
    timer->stop();
    const std::vector<std::string> lines = reports.lines();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0], "event loop task: exception: task broke");
    EXPECT_EQ(lines[1], "event loop task: exception: tick broke");
}

TEST(QtEventLoop, TimersAndDelayedTasks) {
    QObject context;
    QtEventLoop loop(&context);

    int repeats = 0;
    const auto repeating = loop.make_timer([&] { ++repeats; });
    EXPECT_FALSE(repeating->active());
    repeating->start(2ms, true);
    EXPECT_TRUE(repeating->active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeats >= 3; }, QT_EVENT_LOOP_WAIT_MS));
    repeating->stop();
    EXPECT_FALSE(repeating->active());

    int shots = 0;
    const auto single = loop.make_timer([&] { ++shots; });
    single->start(2ms, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shots == 1; }, QT_EVENT_LOOP_WAIT_MS));
    EXPECT_FALSE(single->active());
    // Later events pass and the single shot stays at one.
    bool later = false;
    loop.post_after(20ms, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, QT_EVENT_LOOP_WAIT_MS));
    EXPECT_EQ(shots, 1);

    // A destroyed timer stops: its QTimer goes with it.
    int destroyed_ticks = 0;
    auto dropped = loop.make_timer([&] { ++destroyed_ticks; });
    dropped->start(1ms, true);
    dropped.reset();
    EXPECT_EQ(context.findChildren<QTimer*>().size(), 2U) << "the two live timers are the context's children";

    // post_after(0) inside a task runs after that task, not within it.
    std::vector<std::string> steps;
    loop.post([&] {
        loop.post_after(0ms, [&] { steps.emplace_back("delayed"); });
        steps.emplace_back("task");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() == 2; }, QT_EVENT_LOOP_WAIT_MS));
    EXPECT_EQ(steps, (std::vector<std::string>{"task", "delayed"}));
    EXPECT_EQ(destroyed_ticks, 0);

    const double before = loop.monotonic();
    EXPECT_GE(loop.monotonic(), before);
}

}  // namespace
}  // namespace lorvane::ui
