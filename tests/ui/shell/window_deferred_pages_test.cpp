// The program's window makes Global Stats and the Tournament Lab after its
// first paint: in their tab's place until then, made when first shown if
// that comes earlier, and then the same pages the constructor would make.
#include <QImage>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/canvas/aspect_canvas.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/shell/window_world.h"
#include "ui/tournament/tournament_lab.h"

namespace lorvane::ui {
namespace {

bool has_wheel_area(Window& window, QAbstractScrollArea* area) {
    const auto& areas = window.canvas_host()->wheel_scroll_areas;
    return std::any_of(areas.begin(), areas.end(), [&](const auto& held) { return held == area; });
}

TEST(WindowDeferredPages, AreMadeAfterTheFirstTurnInTheirTabs) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    QTabWidget* tabs = window->tabs();
    EXPECT_EQ(window->global_ledger(), nullptr);
    EXPECT_EQ(window->tournament_lab(), nullptr);
    EXPECT_EQ(window->global_stats_index(), 10);
    EXPECT_EQ(window->tournament_index(), 11);
    EXPECT_EQ(tabs->tabText(10), QStringLiteral("Global Stats"));
    EXPECT_EQ(tabs->tabText(11), QStringLiteral("Tournament Lab"));
    QWidget* ledger_place = tabs->widget(10);
    QWidget* lab_place = tabs->widget(11);

    // A window nobody shows runs its first-paint steps in the loop's first turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->tournament_lab() != nullptr; }, 10000));
    ASSERT_NE(window->global_ledger(), nullptr);
    EXPECT_EQ(window->global_ledger()->parentWidget(), ledger_place);
    EXPECT_EQ(window->tournament_lab()->parentWidget(), lab_place);
    EXPECT_EQ(tabs->widget(10), ledger_place);
    EXPECT_TRUE(has_wheel_area(*window, window->global_ledger()->matrix()));
    for (QAbstractScrollArea* area : tournament_wheel_areas(window->tournament_lab())) {
        EXPECT_TRUE(has_wheel_area(*window, area));
    }
    window->close();
}

TEST(WindowDeferredPages, APageShownFirstIsMadeBeforeThePageChange) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    ASSERT_EQ(window->tournament_lab(), nullptr);
    bool made_when_changed = false;
    QObject::connect(window->tabs(), &QTabWidget::currentChanged, window.get(),
                     [&] { made_when_changed = window->tournament_lab() != nullptr; });
    window->tabs()->setCurrentIndex(window->tournament_index());
    EXPECT_TRUE(made_when_changed);
    ASSERT_NE(window->tournament_lab(), nullptr);
    EXPECT_EQ(window->tabs()->currentIndex(), window->tournament_index());
    // The later step finds it made and leaves it.
    TournamentLab* lab = window->tournament_lab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->global_ledger() != nullptr; }, 10000));
    EXPECT_EQ(window->tournament_lab(), lab);
    window->close();
}

TEST(WindowDeferredPages, ShowTheSamePictureAsPagesMadeAtOnce) {
    WindowWorld eager_world;
    WindowWorld deferred_world;
    auto eager = eager_world.make();
    auto deferred = deferred_world.make({}, {}, true);
    for (Window* window : {eager.get(), deferred.get()}) {
        window->resize(1600, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    for (int index : {eager->global_stats_index(), eager->tournament_index()}) {
        for (Window* window : {eager.get(), deferred.get()}) {
            window->tabs()->setCurrentIndex(index);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
        // Both Global Stats tabs show the view of their last refresh.
        const auto shown = [](const Window& window) {
            return window.global_ledger() != nullptr && !window.global_ledger()->view_pending();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*eager) && shown(*deferred); }, 30000));
        const QImage first = eager->tabs()->currentWidget()->grab().toImage();
        const QImage second = deferred->tabs()->currentWidget()->grab().toImage();
        EXPECT_EQ(first.size(), second.size()) << index;
        EXPECT_TRUE(first == second) << index;
    }
    eager->close();
    deferred->close();
}

}  // namespace
}  // namespace lorvane::ui
