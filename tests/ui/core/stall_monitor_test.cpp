// The GUI thread's stall probe on the test program's application, which
// times its deliveries as the desktop's does.
#include "ui/core/stall_monitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "base/json.h"
#include "support/fixtures.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

// Sleeping is enough here, because the monitor measures elapsed time and not processor load.
// `sleep_for` never returns early, so tests may rely on lower bounds such as 40 ms. A busy machine
// can stretch the sleep, so upper bounds need a wide margin.
void busy_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Runs the event loop until `done` or 20 s.
template <class Done>
void pump_until(Done done) {
    // Giving up is silent: after 20 s the function simply returns, so a caller has to assert its
    // condition afterwards, as the nested-loop test does with `ran`.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(StallMonitor, AClickThatHoldsTheThreadIsOneStallNamedByItsSlotAndWidget) {
    // Deliveries are judged against 15 ms, so the 40 ms slot lies well above the threshold and the
    // empty slot well below it.
    StallMonitor monitor(15.0);
    QPushButton button(QStringLiteral("Slow"));
    button.setAccessibleName(QStringLiteral("Slow button"));
    QObject::connect(&button, &QPushButton::clicked, &button, guarded("slow click", [] { busy_for(40); }));
    QPushButton quick(QStringLiteral("Quick"));
    QObject::connect(&quick, &QPushButton::clicked, &quick, guarded("quick click", [] {}));

    // The quick click goes first to show that a short delivery leaves the log empty. The single
    // stall counted afterwards can then only come from the slow button.
    QTest::mouseClick(&quick, Qt::LeftButton);
    EXPECT_EQ(monitor.log().count(), 0U);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(monitor.log().count(), 1U);
    const shell::Stall& stall = monitor.log().stalls().front();
    EXPECT_GE(stall.milliseconds, 40.0);
    // The slot's name with the time spent after it, then the event.
    EXPECT_TRUE(std::regex_match(stall.cause,
                                 std::regex(R"(slow click \(\d+ ms\) · MouseButtonRelease to QPushButton "Slow button")")))
        << stall.cause;
    EXPECT_EQ(StallMonitor::active(), &monitor);
}

TEST(StallMonitor, WorkTheEventLoopDeliversIsTimedAndAWaitingNestedLoopIsNot) {
    StallMonitor monitor(15.0);
    bool ran = false;
    QObject context;
    context.setObjectName(QStringLiteral("stall context"));
    // The handler works 25 ms, waits 150 ms in a nested loop and works another 20 ms. Both working
    // parts exceed the 15 ms threshold by themselves, which is why at least two stalls are
    // expected, although the slot was delivered just once.
    QTimer::singleShot(0, &context, guarded("slow timer", [&] {
                           busy_for(25);
                           // A nested loop that waits 150 ms, as a modal dialog does,
                           // then more work.
                           QEventLoop loop;
                           // The quit must come from a timer, since the nested `exec()` below does
                           // not return until something ends it.
                           QTimer::singleShot(150, &loop, &QEventLoop::quit);
                           loop.exec();
                           busy_for(20);
                           ran = true;
                       }));
    pump_until([&] { return ran; });
    ASSERT_TRUE(ran);
    ASSERT_GE(monitor.log().count(), 2U);
    for (const shell::Stall& stall : monitor.log().stalls()) {
        // The bound tells waiting from working: a stall that included the nested wait would last
        // about 150 ms or more, while the working parts are 25 and 20 ms. Each part must still
        // carry the slot's name, the one after the nested loop included.
        EXPECT_LT(stall.milliseconds, 140.0) << stall.cause;
        EXPECT_NE(stall.cause.find("slow timer"), std::string::npos) << stall.cause;
    }
    EXPECT_GE(monitor.log().longest_milliseconds(), 20.0);
}

TEST(StallMonitor, MeasuredWorkAndCommandsAreNamedWithTheirTimes) {
    StallMonitor monitor(5.0);
    // `measure` runs the callable in place and hands back its result, here 7. The 3 and 12 ms of
    // sleep add up to at least 15 ms, above the 5 ms threshold, so the span is logged as one
    // stall.
    const int answer = monitor.measure("walk step", [] {
        busy_for(3);
        // `note` returns the handle that `done` needs to close the same entry. Only the 12 ms
        // between the two calls belong to the command; the 3 ms slept before count for the
        // surrounding span alone.
        const std::size_t noted = StallMonitor::note("command app.example");
        busy_for(12);
        StallMonitor::done(noted);
        // A short call shows its name without a time (a loaded machine may
        // still stretch it past a millisecond).
        StallMonitor::done(StallMonitor::note("quick look"));
        return 7;
    });
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(monitor.log().count(), 1U);
    EXPECT_TRUE(std::regex_match(monitor.log().stalls().front().cause,
                                 std::regex(R"(walk step \(\d+ ms\) > command app\.example \(\d+ ms\) > quick look( \(\d+ ms\))?)")))
        << monitor.log().stalls().front().cause;
    monitor.clear();
    EXPECT_EQ(monitor.log().count(), 0U);
}

TEST(StallMonitor, AStallNamesTheLongestOfItsCalls) {
    StallMonitor monitor(5.0);
    monitor.measure("many calls", [] {
        // Forty brief calls come before the long one, so a cause that kept just the first few
        // names would lose the call that matters.
        for (int i = 0; i < 40; ++i) StallMonitor::done(StallMonitor::note("short " + std::to_string(i)));
        const std::size_t noted = StallMonitor::note("the long one");
        busy_for(10);
        StallMonitor::done(noted);
    });
    ASSERT_EQ(monitor.log().count(), 1U);
    const std::string& cause = monitor.log().stalls().front().cause;
    // Times are not checked: a loaded machine may stretch any of them.
    EXPECT_TRUE(cause.starts_with("many calls (")) << cause;
    // The opening bracket after the name shows that this call was given a time, which its sleep of
    // 10 ms guarantees.
    EXPECT_NE(cause.find(" > the long one ("), std::string::npos) << cause;
    // The span and the long call, and four of the short ones at most.
    EXPECT_LE(std::count(cause.begin(), cause.end(), '>'), 5) << cause;
}

TEST(StallMonitor, NoMonitorNoNotesAndOneAtATime) {
    EXPECT_EQ(StallMonitor::active(), nullptr);
    // Without a monitor the call must be harmless, and its handle may be dropped without a
    // matching `done`.
    StallMonitor::note("nobody listens");
    {
        StallMonitor first(1.0);
        // The failed construction must leave the first monitor registered. Only the end of this
        // block, where `first` is destroyed, makes `active()` null again.
        EXPECT_THROW(StallMonitor second(1.0), std::logic_error);
        EXPECT_EQ(StallMonitor::active(), &first);
    }
    EXPECT_EQ(StallMonitor::active(), nullptr);
}

TEST(StallMonitor, TheEnvironmentAsksForAReportOnExit) {
    const test::TempDir dir;
    const std::filesystem::path report = dir.path() / "stalls.json";
    ::unsetenv("LORVANE_STALL_REPORT");
    // The variable is removed beforehand so that a value inherited from the shell cannot turn the
    // monitor on. Without a report path, no monitor is made.
    EXPECT_EQ(stall_monitor_from_environment(), nullptr);
    ::setenv("LORVANE_STALL_REPORT", report.c_str(), 1);
    ::setenv("LORVANE_STALL_THRESHOLD_MS", "4", 1);
    {
        // The inner block ends the monitor's life before the test returns. Just one may exist at a
        // time, so one left behind would make the next test's constructor throw.
        auto monitor = stall_monitor_from_environment();
        ASSERT_NE(monitor, nullptr);
        EXPECT_DOUBLE_EQ(monitor->log().threshold_milliseconds(), 4.0);
        // Sleeping 8 ms against the threshold of 4 ms taken from the environment produces exactly
        // the one stall that the report is checked for.
        monitor->measure("report step", [] { busy_for(8); });
        EXPECT_TRUE(write_stall_report(*monitor));
    }
    ::unsetenv("LORVANE_STALL_REPORT");
    ::unsetenv("LORVANE_STALL_THRESHOLD_MS");
    // The report is read back from disk, which checks the path from the environment as well as the
    // JSON written there.
    const Value summary = parse_json(test::read_file(report));
    EXPECT_EQ(summary["count"].as_int(), 1);
    EXPECT_TRUE(summary["longest"].at(0)["cause"].as_string().starts_with("report step (")) << write_json(summary);
}

}  // namespace
}  // namespace lorvane::ui
