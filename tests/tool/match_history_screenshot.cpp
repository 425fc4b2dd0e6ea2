// "match-history": the main window on its Match History page, Rank Timeline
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

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "runtime/profile/profile_paths.h"
#include "store/imports/hdt/hdt_history.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "tool/screenshots.h"
#include "ui/history/match_history_tab.h"
#include "ui/shell/window.h"
#include "ui/shell/window_options.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;

std::unique_ptr<QWidget> make_match_history(lorvane::tool::ScreenshotContext& context) {
    auto api = lorvane::account::Api::create("https://account.invalid", "screenshot-token");
    const Value user = Value::map({{"id", Value(1002)}, {"battle_tag", Value("Brann#1")}});
    {
        const auto folder = lorvane::runtime::resolve_profile_paths(context.profile_root).account(api->base(), user["id"]);
        std::filesystem::create_directories(folder.database().parent_path());
        lorvane::store::PersistentDataManager store(folder.database());
        const std::vector<Value> records =
            lorvane::store::read_hdt_history(lorvane::test::shared_fixture("hdt/2019-2023/DeckStats.xml").string())
                .records;
        if (store.save_imported_many(records) <= 0) throw lorvane::StateError("the sample history was not stored");
    }
    lorvane::ui::WindowOptions options;
    options.assets_root = context.assets_root;
    options.rank_reader = []() -> Value { throw lorvane::StateError("Hearthstone is not running"); };
    auto window = std::make_unique<lorvane::ui::Window>(api, user, context.profile_root, nullptr, nullptr,
                                                        std::move(options));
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
