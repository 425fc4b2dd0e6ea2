// The page tab widget on the offscreen platform: a layout redone inside the
// current page repaints what changed and leaves the rest of the page alone,
// and what the screen shows is always what a full paint of the window gives.
#include "ui/widgets/settled_tabs.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace lorvane::ui {
namespace {

// Counts its paint events.
class PaintTally : public QWidget {
public:
    explicit PaintTally(QWidget* parent) : QWidget(parent) { setFixedSize(120, 60); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 90, 160));
    }
};

struct TabsWindow {
    QWidget window;
    QTabWidget* tabs = nullptr;
    PaintTally* still = nullptr;
    QLabel* label = nullptr;

    explicit TabsWindow(bool settled) {
        auto* outer = new QVBoxLayout(&window);
        tabs = settled ? new SettledTabWidget(&window) : new QTabWidget(&window);
        tabs->tabBar()->hide();
        outer->addWidget(tabs);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        still = new PaintTally(page);
        label = new QLabel(QStringLiteral("short"), page);
        column->addWidget(still);
        column->addWidget(label);
        column->addStretch(1);
        tabs->addTab(page, QStringLiteral("Page"));
        tabs->addTab(new QWidget, QStringLiteral("Other"));
        window.resize(360, 280);
        window.show();
    }

    // Runs the loop until every posted event (layout requests, repaints) was
    // delivered and nothing is left to paint.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // What the screen shows and what a full paint of the window gives.
    [[nodiscard]] QImage shown() const {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    [[nodiscard]] QImage painted() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(SettledTabs, LayoutInsideThePageRepaintsOnlyWhatChanged) {
    struct Case {
        bool settled;
        bool still_repainted;
    };
    // The plain tab widget is here to show that the repaint it saves happens.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        TabsWindow tabs(c.settled);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs.window, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.still->paints > 0; }, 20000));
        tabs.settle();
        tabs.still->paints = 0;
        const QSize before = tabs.label->sizeHint();
        tabs.label->setText(QStringLiteral("a much longer text\nover two lines"));
        ASSERT_NE(tabs.label->sizeHint(), before);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.label->height() >= tabs.label->sizeHint().height(); }, 20000));
        tabs.settle();
        EXPECT_EQ(tabs.still->paints > 0, c.still_repainted) << c.settled;
        EXPECT_EQ(tabs.shown(), tabs.painted()) << c.settled;
    }
}

TEST(SettledTabs, MovedPageStackRepaintsTheWholeWidget) {
    TabsWindow tabs(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs.window, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.still->paints > 0; }, 20000));
    tabs.settle();
    tabs.still->paints = 0;
    const QPoint page_before = tabs.tabs->currentWidget()->mapTo(&tabs.window, QPoint(0, 0));
    // The bar appears: the stack moves down and the widget's frame changes.
    tabs.tabs->tabBar()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.still->paints > 0; }, 20000));
    tabs.settle();
    EXPECT_NE(tabs.tabs->currentWidget()->mapTo(&tabs.window, QPoint(0, 0)), page_before);
    EXPECT_EQ(tabs.shown(), tabs.painted());
    // And a tab change still shows the other page.
    tabs.tabs->setCurrentIndex(1);
    tabs.settle();
    EXPECT_EQ(tabs.shown(), tabs.painted());
}

}  // namespace
}  // namespace lorvane::ui
