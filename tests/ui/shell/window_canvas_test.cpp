// The main window on the scaled design canvas: the canvas host over the
// shell view, the 16:9 resize rule and the refit after state changes, with
// the real window over a fresh profile.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "features/shell/canvas_geometry.h"
#include "support/fixtures.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/history/journal/history_view.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/rank_timeline/rank_timeline_view.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_world.h"
#include "ui/tournament/tournament_lab.h"

namespace lorvane::ui {
namespace {

// The shell is made a top level of its own before the canvas embeds it: the
// moving parts made inside it must still stop with the window they show in.
TEST(WindowCanvas, MovingPartsOfTheShellStopWhileTheWindowIsMinimized) {
    WindowWorld world;
    auto window = world.make();
    const QList<MotionLifecycleController*> motions =
        window->shell_view()->findChildren<MotionLifecycleController*>();
    ASSERT_FALSE(motions.empty());
    auto watches_window = [&](const MotionLifecycleController& motion) {
        for (const QPointer<QWidget>& watched : motion.watched_windows()) {
            if (watched.data() == window.get()) return true;
        }
        return false;
    };
    // None watches the shell alone once the window's queued work has run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::none_of(motions.begin(), motions.end(), [&](const MotionLifecycleController* motion) {
                const auto& watched = motion->watched_windows();
                return watched.size() == 1 && watched.front().data() == window->shell_view();
            });
        },
        5000));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    std::vector<MotionLifecycleController*> running;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            running.clear();
            for (MotionLifecycleController* motion : motions) {
                if (motion->is_active()) running.push_back(motion);
            }
            return !running.empty();
        },
        5000));
    for (MotionLifecycleController* motion : running) EXPECT_TRUE(watches_window(*motion));
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000));
    for (MotionLifecycleController* motion : running) EXPECT_FALSE(motion->is_active());
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(running.begin(), running.end(),
                               [](const MotionLifecycleController* motion) { return motion->is_active(); });
        },
        5000));
}

TEST(WindowCanvas, HostsTheShellViewOnTheCanvasAndKeeps16By9) {
    WindowWorld world;
    auto window = world.make();
    AspectCanvas* host = window->canvas_host();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(window->centralWidget(), host);
    EXPECT_EQ(host->canvas_widget.data(), window->shell_view());
    EXPECT_EQ(host->proxy->widget(), window->shell_view());
    // The Advisor's ranking list and recommendation section take the wheel
    // first, then the history journal's card list and day list, the Stream
    // Replays table, the Global Stats matrix, the
    // Fealt page's table and lists and the Tournament Lab's tables.
    const std::vector<QAbstractScrollArea*> fealt = window->fealt_wheel_areas();
    ASSERT_EQ(fealt.size(), 4U);
    const HistoryLayout& journal = window->history_tab()->history_journal->atlas();
    std::vector<QAbstractScrollArea*> wheel{window->advisor_page()->advisor_view()->rankings(),
                                            window->advisor_page()->recommendations_scroll(),
                                            journal.entries_scroll,
                                            journal.days_scroll,
                                            window->stream_replays()->table(),
                                            window->global_ledger()->matrix()};
    wheel.insert(wheel.end(), fealt.begin(), fealt.end());
    for (QAbstractScrollArea* area : tournament_wheel_areas(window->tournament_lab())) wheel.push_back(area);
    ASSERT_EQ(host->wheel_scroll_areas.size(), wheel.size());
    for (std::size_t i = 0; i < wheel.size(); ++i) {
        ASSERT_NE(wheel[i], nullptr);
        EXPECT_EQ(host->wheel_scroll_areas[i].data(), wheel[i]) << i;
    }
    // One card preview for every strip, a hidden child of the design canvas.
    ASSERT_NE(window->deck_preview_popup(), nullptr);
    EXPECT_EQ(window->deck_preview_popup()->parentWidget(), window->shell_view());
    EXPECT_TRUE(window->deck_preview_popup()->isHidden());
    EXPECT_EQ(window->shell_view()->findChildren<CardPreviewPopup*>().size(), 1);
    EXPECT_NE(window->deck_art_signals(), nullptr);
    EXPECT_EQ(window->shell_view()->styleSheet(), window->styleSheet());
    EXPECT_FALSE(window->shell_view()->styleSheet().isEmpty());
    EXPECT_EQ(window->size(), QSize(1600, 900));
    EXPECT_EQ(window->minimumSize(), QSize(960, 540));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1600, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(1776, 999));
    EXPECT_FALSE(window->aspect_resizing());
    window->resize(968, 545);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(960, 540));
    EXPECT_FALSE(window->aspect_resizing());
    EXPECT_DOUBLE_EQ(host->scale_factor, 0.6);

    // A state change refits at once and again after 0 ms.
    host->scale_factor = -1;
    QEvent change(QEvent::WindowStateChange);
    QApplication::sendEvent(window.get(), &change);
    EXPECT_DOUBLE_EQ(host->scale_factor, 0.6);
    host->scale_factor = -1;
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(host->scale_factor, 0.6);

    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, 5000));
    QCoreApplication::processEvents();
    const QSize viewport = host->viewport()->size();
    const shell::CanvasGeometry fit = shell::canvas_geometry(viewport.width(), viewport.height(), true);
    EXPECT_EQ(host->scale_factor, fit.scale);
    EXPECT_EQ(window->shell_view()->size(), QSize(fit.size.width, fit.size.height));
    EXPECT_FALSE(window->aspect_resizing());
}

// On the design canvas the Match History's chart card ends above the status
// bar: its banner, filters and chart fit the page body whole.
TEST(WindowCanvas, TheRankTimelineCardEndsAboveTheStatusBar) {
    WindowWorld world;
    auto window = world.make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tabs()->setCurrentIndex(1);
    QWidget* chart = window->history_tab()->rank_timeline;
    ASSERT_NE(chart, nullptr);
    QWidget* shell = window->shell_view();
    QWidget* status = window->chrome().main_status_frame;
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    const int chart_bottom = chart->mapTo(shell, QPoint(0, chart->height())).y();
    const int status_top = status->mapTo(shell, QPoint(0, 0)).y();
    EXPECT_LE(chart_bottom, status_top);
    EXPECT_GE(chart->height(), chart->minimumHeight());
}

}  // namespace
}  // namespace lorvane::ui
