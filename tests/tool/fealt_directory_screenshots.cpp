// "fealt-directory": the Fealt register at 1600 x 900 over the small sample
// directory, a fealted player with three archetypes selected in the table
// and shown in the inspector. "fealt-directory-empty": the register without
// players (the empty text, both arrows disabled). "fealt": the main window
// showing the Fealt page with the sample entries and evidence seeded into
// the account store's cache.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/directory/fealt_profile.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/fealt_sample.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "tool/screenshots.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_options.h"
#include "support/offline_card_data.h"

namespace {

using lorvane::Value;
namespace fealt = lorvane::fealt;
namespace ui = lorvane::ui;

// No model is ever set, so the picture shows the view as it is constructed.
std::unique_ptr<QWidget> make_fealt_directory_empty(lorvane::tool::ScreenshotContext& context) {
    auto view = std::make_unique<ui::FealtDirectoryView>(nullptr, context.assets_root);
    view->resize(context.width, context.height);
    return view;
}

std::unique_ptr<QWidget> make_fealt_directory(lorvane::tool::ScreenshotContext& context) {
    auto view = std::make_unique<ui::FealtDirectoryView>(nullptr, context.assets_root);
    view->resize(context.width, context.height);
    const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample();
    // The model goes in before the search below, which reads players back from the table's rows
    // and so follows the order the register shows, not that of the sample.
    view->set_model(fealt::prepare_fealt_directory(
        sample.entries, fealt::directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context),
        sample.context));
    // The first fealted player on the page whose inspector shows three
    // archetypes, else the first fealted one.
    QTableWidget* table = view->register_table();
    // Stays -1 while no accepted player has been seen.
    int chosen = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const std::optional<Value> player = view->table_player(row);
        // Rows without a player and players with another status cannot be chosen.
        if (!player || (*player)["status"] != Value("accepted")) continue;
        const fealt::FealtDirectorySelection selection =
            fealt::fealt_directory_selection(*player, *view->model().profiles);
        if (chosen < 0) chosen = row;
        // Exactly three archetypes end the search. If rows 0, 2 and 5 are accepted with 1, 2 and 3
        // archetypes, chosen is first 0 and then 5. Were row 5 to have only two, row 0 would stay
        // chosen.
        if (selection.archetypes.size() == 3) {
            chosen = row;
            break;
        }
    }
    // Selecting the cell goes through the table as a user's choice would. With no accepted player
    // the selection is left alone.
    if (chosen >= 0) table->setCurrentCell(chosen, 0);
    return view;
}

std::unique_ptr<QWidget> make_fealt_window(lorvane::tool::ScreenshotContext& context) {
    auto api = lorvane::account::Api::create("https://account.invalid", "screenshot-token");
    const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample();
    {
        // The folder is derived from the same profile root, server address and user id 1001 that
        // the window gets below. If one of them differed, the window would open another account's
        // database and miss the seeded rows.
        const auto folder =
            lorvane::runtime::resolve_profile_paths(context.profile_root).account(api->base(), Value(1001));
        std::filesystem::create_directories(folder.database().parent_path());
        // The inner block ends this manager's life before the window is built, so the seeding and
        // the window do not hold the database through two managers at once.
        lorvane::store::PersistentDataManager store(folder.database());
        (void)store.cache_many(Value::map({{"friends", sample.entries}, {"fealt_circle_records", sample.rows}}));
    }
    ui::WindowOptions options;
    options.card_data = lorvane::test::offline_card_data();
    options.assets_root = context.assets_root;
    // Answers as if the game were not running, so the picture does not depend on what runs on the
    // machine.
    options.rank_reader = []() -> Value { throw lorvane::StateError("Hearthstone is not running"); };
    auto window = std::make_unique<ui::Window>(
        api, Value::map({{"id", Value(1001)}, {"display_name", Value("Mira")}, {"battle_tag", Value("Mira#1")}}),
        context.profile_root, nullptr, nullptr, std::move(options));
    window->_show_fealt_players();
    QElapsedTimer waited;
    waited.start();
    // The page is reached through the event loop, so events are handled until tab 3 is current.
    // After ten seconds the window is returned as it stands, and the shot then shows whichever tab
    // is open.
    while (window->tabs()->currentIndex() != 3 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("fealt-directory", make_fealt_directory);
LORVANE_SCREENSHOT("fealt-directory-empty", make_fealt_directory_empty);
LORVANE_SCREENSHOT("fealt", make_fealt_window);
