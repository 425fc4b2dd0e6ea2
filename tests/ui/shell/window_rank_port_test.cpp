// The rank road's reach into the real main window: a detected region moves
// the rank timeline's region selector, the Cards page's collection and the
// Spy Reports filter to it.
#include <QTest>

#include <gtest/gtest.h>

#include "engine/settings/client_settings.h"
#include "features/collection/collection_controller.h"
#include "tracking/rank/rank_window.h"
#include "ui/collection/view/collection_view.h"
#include "ui/history/match_history_tab.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window_world.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

TEST(WindowRankPort, ADetectedRegionMovesTheTimelineTheCollectionAndTheSpyReportsToIt) {
    WindowWorld world;
    auto window = world.make();
    MatchHistoryTab* history = window->history_tab();
    ASSERT_NE(history, nullptr);
    ASSERT_NE(history->rank_region, nullptr);
    ASSERT_NE(window->card_collection(), nullptr);
    collection::CollectionController* cards = window->card_collection()->controller();
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(history->rank_region->currentData().toString(), QStringLiteral("UNKNOWN"));

    window->rank_controller().apply_detected_region(Value("eu"));
    EXPECT_EQ(window->active_region(), "EU");
    EXPECT_EQ(history->rank_region->currentData().toString(), QStringLiteral("EU"));
    EXPECT_EQ(history->rank_region->currentText(), QStringLiteral("Europe"));
    EXPECT_EQ(cards->account_reader().region(), "EU");
    EXPECT_EQ(window->observer_page()->region->currentText(), QStringLiteral("Europe"));
    EXPECT_EQ(window->client_settings().active_region(), "EU");

    // A second region moves them again; an unknown one changes nothing.
    window->rank_controller().apply_detected_region(Value("US"));
    EXPECT_EQ(history->rank_region->currentData().toString(), QStringLiteral("US"));
    EXPECT_EQ(cards->account_reader().region(), "US");
    window->rank_controller().apply_detected_region(Value("UNKNOWN"));
    EXPECT_EQ(history->rank_region->currentData().toString(), QStringLiteral("US"));
    EXPECT_EQ(cards->account_reader().region(), "US");
    window->close();
}

}  // namespace
}  // namespace lorvane::ui
