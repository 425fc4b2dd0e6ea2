/*
 * Checks how wall-clock times become Qt timer intervals and how exceptions are kept inside slots.
 * The publication tests pass in their own clock, so the expected intervals can be worked out
 * exactly, and `fire` delivers a timeout without waiting; one test waits for a real timeout
 * instead. After each run the timer has to be armed again from the clock's current value, even
 * when the callback threw. Reports are captured so that the text of a swallowed exception can be
 * compared.
 */
#include "ui/core/deadlines.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <QTimerEvent>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "support/captured_reports.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/error_report.h"
#include "runtime/profile/publication_refresh_planner.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

using ::lorvane::test::CapturedReports;

// Delivers the timer's timeout now, as the event loop would.
void fire(QTimer* timer) {
    // QTimer emits `timeout` for an event that carries its own timer id, and a single-shot timer
    // stops itself first. A timer that is active after this call has therefore been armed again.
    // `sendEvent` is synchronous, so the callback has finished on return.
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

TEST(PublicationTimer, ArmsForTheNextSlotAndAgainAfterEachRun) {
    QObject owner;
    double now = 2099.5;
    int calls = 0;
    // With period 1800 and offset 300 the next slot is 1800 + 300 = 2100, half a second away.
    // Adding 100 ms gives 600 ms, yet 1000 is expected: intervals are raised to at least one
    // second.
    QTimer* timer = fixed_publication_timer(&owner, [&] { ++calls; }, 1800, 300, {}, [&] { return now; });
    EXPECT_EQ(timer->parent(), &owner);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    now = 2100.5;
    fire(timer);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(timer->isActive());
    // The next slot is 3900, which is 1799.5 s after 2100.5; with the extra 100 ms that makes
    // 1799600.
    EXPECT_EQ(timer->interval(), 1799600);

    timer->stop();
    EXPECT_FALSE(timer->isActive());
}

TEST(PublicationTimer, AFailingCallbackIsReportedAndTheCycleGoesOn) {
    CapturedReports reports;
    QObject owner;
    double now = 2090;
    QTimer* made = nullptr;
    auto factory = [&](QObject* parent) { return made = new QTimer(parent); };
    QTimer* timer = fixed_publication_timer(
        &owner, [] { throw ValueError("refresh failed"); }, 10800, 300, factory, [&] { return now; });
    EXPECT_EQ(timer, made);
    EXPECT_EQ(timer->interval(), 9010100);  // to 11100, plus 100 ms

    // The timeout arrives 0.25 s after the slot. The new interval is counted from the clock to the
    // next slot, so lateness does not build up from cycle to cycle.
    now = 11100.25;
    fire(timer);
    EXPECT_EQ(reports.lines(), std::vector<std::string>{"publication timer: ValueError: refresh failed"});
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 10799850);  // to 21900, plus 100 ms

    // A bad schedule fails before any timer exists.
    EXPECT_THROW(fixed_publication_timer(&owner, [] {}, 0), ValueError);
    EXPECT_THROW(fixed_publication_timer(&owner, [] {}, 1800, 300, {}, [] { return std::nan(""); }), ValueError);
    // The one timer is the one made above; neither rejected call, a zero period or a clock
    // returning NaN, left a child on the owner.
    EXPECT_EQ(owner.findChildren<QTimer*>().size(), 1);
}

TEST(PublicationTimer, FiresOnceAfterARealSlot) {
    QObject owner;
    // A wall clock that stands 0.9 s before a slot when the timer is made.
    const auto start = std::chrono::steady_clock::now();
    auto wall = [start] {
        return 2099.1 + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int calls = 0;
    QTimer* timer = fixed_publication_timer(&owner, [&] { ++calls; }, 1800, 300, {}, wall);
    // The clock already moves while the timer is being made, so slightly less than 900 + 100 ms
    // remains. The one-second minimum keeps the exact comparison true.
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 5000));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->interval(), 1790000);
}

TEST(ArmDeadline, StopsAndStarts) {
    QTimer timer;
    timer.setSingleShot(true);
    // The fraction .25 is exact in binary, so adding and subtracting 2.5 s loses nothing and the
    // interval is exactly 2500.
    const double now = 1714587330.25;
    arm_deadline(&timer, now + 2.5, now);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 2500);
    arm_deadline(&timer, std::nullopt);
    EXPECT_FALSE(timer.isActive());
    arm_deadline(&timer, now - 10, now);
    // A deadline already past gives the shortest interval, 1 ms, and not a negative one, so the
    // timer still fires through the event loop.
    EXPECT_EQ(timer.interval(), 1);
    arm_deadline(&timer, now + 30 * 86400.0, now);
    // Thirty days are 2592000000 ms, more than an `int` interval can hold, so the value is capped
    // at 2147483647, about 24.8 days.
    EXPECT_EQ(timer.interval(), 2147483647);
    arm_deadline(&timer, std::nullopt, now);
    EXPECT_FALSE(timer.isActive());
    arm_deadline(nullptr, now, now);  // nothing to arm
}

TEST(SlotGuard, CatchesAndReportsEverything) {
    CapturedReports reports;
    int seen = 0;
    auto add = guarded("adder", [&](int n) {
        if (n < 0) throw std::runtime_error("negative\nvalue");
        seen += n;
    });
    add(2);
    add(-1);
    auto odd = guarded("odd", [] { throw 7; });
    odd();
    EXPECT_EQ(seen, 2);
    // The line break in the first message is turned into a space, so one failure stays one report
    // line. A thrown `int` carries no message and is reported as an unknown error.
    EXPECT_EQ(reports.lines(), (std::vector<std::string>{"adder: exception: negative value", "odd: unknown error"}));

    // Connected to a signal whose arguments the callable does not take.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, guarded("timeout", [] { throw StateError("closed"); }));
    // A minute is far longer than the test, so the timeout comes only from `fire`, while the timer
    // is active and has a valid id.
    timer.start(60000);
    fire(&timer);
    EXPECT_EQ(reports.lines().back(), "timeout: StateError: closed");
}

}  // namespace
}  // namespace lorvane::ui
