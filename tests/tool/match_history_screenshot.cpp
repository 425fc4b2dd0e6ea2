// "match-history": the sample main window on its Match History page, Rank Timeline
// current under the banner, over the 2019-2023 HDT history stored in the
// account (Bronze to Diamond, all time, Europe, where those games were played).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "tool/screenshots.h"
#include "tool/window_screenshot.h"
#include "ui/history/match_history_tab.h"
#include "ui/shell/window.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;

std::unique_ptr<QWidget> make_match_history(lorvane::tool::ScreenshotContext& context) {
    // The sample main window, its account holding the HDT history as well.
    auto window = lorvane::tool::make_sample_main_window(context, [](lorvane::store::PersistentDataManager& store) {
        const std::vector<Value> records =
            lorvane::store::read_hdt_history(lorvane::test::shared_fixture("hdt/2019-2023/DeckStats.xml").string())
                .records;
        if (store.save_imported_many(records) <= 0) throw lorvane::StateError("the sample history was not stored");
    });
    lorvane::ui::MatchHistoryTab* tab = window->history_tab();
    tab->rank_region->setCurrentIndex(tab->rank_region->findData(QStringLiteral("EU")));
    tab->rank_league->setCurrentIndex(0);
    tab->rank_period->setCurrentIndex(tab->rank_period->findData(QStringLiteral("all")));
    window->tabs()->setCurrentIndex(1);
    tab->matches_subtabs->setCurrentIndex(tab->rank_timeline_index);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("match-history", make_match_history);
