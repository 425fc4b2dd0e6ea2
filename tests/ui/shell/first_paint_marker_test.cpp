// The start-up measurement's marker of a widget's first paint, on a real
// widget (offscreen): one "painted <nanoseconds>" line once the widget has
// painted, written before a task that was already waiting in the loop runs,
// and never a second line for later paints.
#include "ui/shell/first_paint_marker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

constexpr int MARKER_WAIT_MS = 5000;

std::vector<std::string> marker_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// On the widget's first paint, queues a task behind the paint that notes
// whether the marker file holds its line by the time the task runs.
class WaitingTask final : public QObject {
public:
    WaitingTask(QWidget& widget, std::filesystem::path file) : file_(std::move(file)) {
        widget.installEventFilter(this);
    }
    bool ran = false;
    std::size_t lines_seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !queued_) {
            queued_ = true;
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    lines_seen = marker_lines(file_).size();
                    ran = true;
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::filesystem::path file_;
    bool queued_ = false;
};

TEST(FirstPaintMarker, WritesOneLineAfterTheFirstPaintAheadOfWaitingTasks) {
    const test::TempDir dir;
    const std::filesystem::path file = dir.path() / "painted.txt";
    QWidget widget;
    widget.resize(240, 160);
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    mark_first_paint(widget, file);
    // Installed after the marker's watch, so it sees the paint first and its
    // task is queued before the marker's line is asked for.
    WaitingTask waiting(widget, file);
    widget.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.ran; }, MARKER_WAIT_MS));
    EXPECT_EQ(waiting.lines_seen, 1u);

    std::vector<std::string> lines = marker_lines(file);
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream line(lines.front());
    std::string word;
    std::int64_t nanoseconds = 0;
    ASSERT_TRUE(line >> word >> nanoseconds);
    EXPECT_EQ(word, "painted");
    EXPECT_GE(nanoseconds, std::chrono::duration_cast<std::chrono::nanoseconds>(before).count());

    // Later paints add nothing.
    widget.repaint();
    widget.update();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(marker_lines(file).size(), 1u);
}

}  // namespace
}  // namespace lorvane::ui
