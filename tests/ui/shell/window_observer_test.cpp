// The Spy Reports page in the real main window: its section, the command
// that opens it, the region, the domain plans' channel, the universe
// boundary and the window's close.
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "features/observer/observer_sample.h"
#include "ui/core/latest_calculation.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_shutdown.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

TEST(WindowSpyReports, OpensRoutesClearsAndClosesThePage) {
    WindowWorld world;
    auto window = world.make();
    ObserverView* page = window->observer_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->advisor_pages()->widget(2), page);
    EXPECT_EQ(window->advisor_pages()->tabText(2), QStringLiteral("Spy Reports"));
    ASSERT_NE(page->state().observer_calculation, nullptr);

    (void)window->commands().bridge()->invoke("app.show_spy_reports", {});
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    EXPECT_EQ(window->advisor_pages()->currentIndex(), 2);

    WindowRankPort(*window).set_observer_region("REGION_EU");
    EXPECT_EQ(page->region->currentText(), QStringLiteral("Europe"));
    EXPECT_EQ(WindowDomainPlanPort(*window).channel("observer"), page->state().observer_calculation);

    page->set_artifact(test::observer_sample());
    EXPECT_GT(page->artifact().size(), 0U);
    WindowBoundaryPort(*window).clear_spy_reports();
    EXPECT_EQ(page->artifact(), Value::map({}));

    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().closed; }, 10000));
}

}  // namespace
}  // namespace lorvane::ui
