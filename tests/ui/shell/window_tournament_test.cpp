// The Tournament Lab in the real main window: its page, the domain plans'
// channels and outdated source, the wheel areas and the window's close.
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "features/tournament/lab_page.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_sync.h"
#include "ui/shell/window_world.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/tournament/tournament_simulator.h"

namespace lorvane::ui {
namespace {

TEST(WindowTournamentLab, ChannelsOutdatedSourceWheelAreasAndClose) {
    WindowWorld world;
    auto window = world.make();
    TournamentLab* lab = window->tournament_lab();
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(window->tabs()->tabText(window->tournament_index()), QStringLiteral("Tournament Lab"));
    EXPECT_EQ(window->tournament_index(), 11);

    WindowDomainPlanPort port(*window);
    EXPECT_EQ(port.channel("tournament.search"), lab->calculation());
    EXPECT_EQ(port.channel("tournament.matrix"), lab->simulator()->build());
    EXPECT_EQ(port.channel("tournament.evolution"), lab->simulator()->evolution());
    EXPECT_NE(lab->calculation(), nullptr);

    // The outdated source clears the page without asking for a refresh.
    QSignalSpy refreshes(lab, &TournamentLab::evidenceRefreshRequested);
    port.tournament_source_outdated();
    EXPECT_EQ(lab->verdict()->text(), QStringLiteral("Updating Advisor evidence\u2026"));
    EXPECT_EQ(refreshes.count(), 0);

    // A card-registry apply cancels the search silently: its rows go.
    lab->state().generated = Value::list({Value::map({{"lineup", Value::list({})}})});
    WindowSyncPort(*window).update_catalog_and_planner(Value::map({}));
    EXPECT_EQ(lab->lab_state().generated.size(), 0U);

    const auto& areas = window->canvas_host()->wheel_scroll_areas;
    const auto has = [&](QAbstractScrollArea* area) {
        return std::any_of(areas.begin(), areas.end(), [&](const auto& held) { return held == area; });
    };
    for (QAbstractScrollArea* area : tournament_wheel_areas(lab)) EXPECT_TRUE(has(area));
    EXPECT_TRUE(has(lab->simulator()->race()));
    EXPECT_TRUE(has(lab->field_list()));

    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lab->calculations_closed(); }, 10000));
}

}  // namespace
}  // namespace lorvane::ui
