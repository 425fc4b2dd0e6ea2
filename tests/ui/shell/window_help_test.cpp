// The real main window's context help and guided tour: every row of the
// explanation table on its control, the markers beside them, and the tour's
// cards step on the collection's refresh button.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "features/help/context_help.h"
#include "ui/help/application_tour.h"
#include "ui/help/help_host.h"
#include "ui/help/window_help.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_world.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

// The markers a window shows beside its explained controls: every requested
// one whose control sits directly in a row or grid of its parent. The others
// keep their card only: the Fealt search field and its button and four of the
// Spy Reports filters sit in vertical boxes, the "Unfealt selected" button has
// no parent layout, and the collection filters stand in vertical cells under
// their captions, apart from the class filter of the gallery's toolbar.
const std::set<std::string>& window_help_marked() {
    static const std::set<std::string> marked{
        "published_meta.window_combo",
        "published_meta.rank_combo",
        "observer_page.classes",
        "card_collection.search",
        "card_collection.format_filter",
        "card_collection.refresh_account_button",
        "card_collection.filters.cardClass",
        "sync_button",
    };
    return marked;
}

TEST(WindowContextHelp, EveryRowOfTheTableIsInstalledOnItsControl) {
    WindowWorld world;
    auto window = world.make();
    HelpHost& host = window->help_host();

    std::set<std::string> requested;
    for (const help::context::HelpAction& action : help::context::install_actions()) {
        SCOPED_TRACE(action.control);
        QWidget* control = host.widget(action.control);
        ASSERT_NE(control, nullptr);
        if (action.kind == help::context::HelpActionKind::marker) {
            requested.insert(action.control);
            continue;
        }
        const ContextHelp* help = context_help(*control);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->title().toStdString(), action.title);
        EXPECT_EQ(help->body().toStdString(), action.text);
        EXPECT_EQ(control->toolTip().toStdString(), action.text);
    }
    for (const std::string& marked : window_help_marked()) EXPECT_TRUE(requested.contains(marked)) << marked;

    // Every marker of the window, by the control it explains.
    std::map<const HelpButton*, std::string> owners;
    for (const help::context::HelpAction& action : help::context::install_actions()) {
        if (action.kind != help::context::HelpActionKind::marker) continue;
        QWidget* control = host.widget(action.control);
        if (control == nullptr) continue;
        const HelpButton* marker = help_marker(*control);
        EXPECT_EQ(marker != nullptr, window_help_marked().contains(action.control)) << action.control;
        if (marker == nullptr) continue;
        owners.emplace(marker, action.control);
        const ContextHelp* help = context_help(*control);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(marker->title(), help->title()) << action.control;
        EXPECT_EQ(marker->body(), help->body()) << action.control;
    }
    EXPECT_EQ(owners.size(), window_help_marked().size());
    // The shell's own page help is a marker outside the table.
    bool page_help = false;
    for (const HelpButton* marker : window->shell_view()->findChildren<HelpButton*>()) {
        page_help = page_help || (!owners.contains(marker) && marker->title() == QStringLiteral("Current section"));
    }
    EXPECT_TRUE(page_help);
}

TEST(WindowContextHelp, TheTourCardsStepSpotlightsTheRefreshButton) {
    WindowWorld world;
    auto window = world.make();
    window->resize(1600, 900);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 5000));
    HelpHost& host = window->help_host();
    ApplicationTour* tour = show_app_guide(host);
    ASSERT_NE(tour, nullptr);
    for (int step = 0; step < 7; ++step) tour->next();
    ASSERT_EQ(tour->index(), 7);
    EXPECT_EQ(window->tabs()->currentIndex(), 2);
    QWidget* refresh = host.widget("card_collection.refresh_account_button");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(tour->target_widget(), refresh);
    const QRectF target = tour->target_rect(refresh);
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(tour->spotlight().contains(target.adjusted(1, 1, -1, -1)));
    EXPECT_GT(tour->spotlight().width(), 1.0);
    tour->finish(false);
}

}  // namespace
}  // namespace lorvane::ui
