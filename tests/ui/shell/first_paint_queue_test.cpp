// The main window's after-first-paint steps on real widgets (offscreen): a
// shown window runs them in order once its painted widget has painted, a
// window nobody shows runs them at the loop's first turn, and a step added
// later runs at the next turn.
#include "ui/shell/first_paint_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/captured_reports.h"

namespace lorvane::ui {
namespace {

constexpr int QUEUE_WAIT_MS = 5000;

// Notes the paints of a widget among the steps' names.
class QueuePaintLog final : public QObject {
public:
    QueuePaintLog(QWidget& widget, std::vector<std::string>& log) : log_(log) { widget.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) log_.emplace_back("paint");
        return false;
    }

private:
    std::vector<std::string>& log_;
};

TEST(FirstPaintQueue, AShownWindowRunsItsStepsInOrderAfterItsFirstPaint) {
    QWidget window;
    window.resize(320, 200);
    auto* painted = new QWidget(&window);
    painted->setGeometry(0, 0, 320, 200);
    std::vector<std::string> log;
    const QueuePaintLog paints(*painted, log);
    auto* queue = new FirstPaintQueue(window, painted);
    queue->add("first", [&] { log.emplace_back("first"); });
    queue->add("second", [&] { log.emplace_back("second"); });
    queue->add("third", [&] { log.emplace_back("third"); });
    window.show();
    EXPECT_FALSE(queue->released());
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty() && log.back() == "third"; }, QUEUE_WAIT_MS));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "paint");
    std::vector<std::string> steps;
    for (const std::string& entry : log) {
        if (entry != "paint") steps.push_back(entry);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(queue->released());

    // Once run, a new step waits for the next turn of the loop.
    bool later = false;
    queue->add("later", [&] { later = true; });
    EXPECT_FALSE(later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, QUEUE_WAIT_MS));
}

TEST(FirstPaintQueue, AWindowNobodyShowsRunsItsStepsAtTheFirstTurn) {
    QWidget window;
    auto* painted = new QWidget(&window);
    auto* queue = new FirstPaintQueue(window, painted);
    std::vector<std::string> log;
    queue->add("first", [&] { log.emplace_back("first"); });
    queue->add("second", [&] { log.emplace_back("second"); });
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 2; }, QUEUE_WAIT_MS));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(window.isVisible());
}

// A step that throws is reported where it is named and the steps after it
// still run.
TEST(FirstPaintQueue, AFailingStepLeavesTheOthersToRun) {
    const test::CapturedReports reports;
    QWidget window;
    auto* queue = new FirstPaintQueue(window, nullptr);
    std::vector<std::string> log;
    queue->add("failing", [] { throw std::runtime_error("broken step"); });
    queue->add("after", [&] { log.emplace_back("after"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 1; }, QUEUE_WAIT_MS));
    EXPECT_EQ(log, (std::vector<std::string>{"after"}));
    ASSERT_EQ(reports.lines().size(), 1U);
    EXPECT_NE(reports.lines().front().find("failing"), std::string::npos) << reports.lines().front();
    EXPECT_NE(reports.lines().front().find("broken step"), std::string::npos) << reports.lines().front();
}

}  // namespace
}  // namespace lorvane::ui
