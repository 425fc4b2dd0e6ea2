// The matchup ledger and the Global Stats tab over a real account store in a
// temporary folder, the real query state store, the real tactical dossier,
// matrix and timeline, offscreen: persisted axes and the axis chooser, the
// player sources, the two rank lists, the summary, the dossier's source
// moves, the notice and the requests the tab raises.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "engine/catalog/dossier.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "features/catalog/ledger/ledger_texts.h"
#include "features/catalog/ledger/ledger_view.h"
#include "runtime/page_queries.h"
#include "runtime/error_report.h"
#include "store/database/sqlite.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/advisor/advisor_world.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/observer/observer_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/catalog/ledger/matchup_ledger.h"
#include "ui/catalog/tactical/art_button.h"
#include "ui/catalog/tactical/dossier_art_panels.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/history/recorded/recorded_timeline.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

// The fixed day the tests hand to the tab as its today, so that windows such as "3d" do not move
// with the clock. The games built by ledger_widget_game are played on this same day and so fall
// inside the default window.
constexpr std::chrono::sys_days LEDGER_WIDGET_TODAY{std::chrono::year{2026} / 4 / 23};

// The sample inputs are built on the first call and shared by every later one. The reference stays
// valid until the process ends, so tests may hold it; a test that needs other data must build a
// changed copy.
const Value& ledger_widget_inputs() {
    static const Value inputs = test::real_meta_inputs();
    return inputs;
}

// The order of the members matters. The store's path comes from dir, so dir has to be constructed
// first, and in destruction the store's own reference is released before the folder is. Tests
// declare the world before the ledger for the same reason.
struct LedgerWorld {
    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store =
        std::make_shared<store::PersistentDataManager>(dir.path() / "matches.sqlite3");
};

// Fills the four fields the ledger tests count with and leaves the rest of the row at its
// defaults.
engine::ArchetypeResultRow ledger_widget_row(const char* deck, const char* opponent, int wins, int losses) {
    engine::ArchetypeResultRow row;
    row.deck = deck;
    row.opponent = opponent;
    row.wins = wins;
    row.losses = losses;
    return row;
}

// By deck this gives Aggro Mage 67 games and Ramp Druid 24. By opponent it gives Big Druid 50 + 24
// = 74 and Tempo Rogue 8 + 9 = 17. The row, column and order checks below rest on these sums.
engine::ResultRows ledger_widget_rows() {
    return {ledger_widget_row("Aggro Mage", "Big Druid", 30, 20), ledger_widget_row("Aggro Mage", "Tempo Rogue", 8, 9),
            ledger_widget_row("Ramp Druid", "Big Druid", 12, 12)};
}

// Copies only the id and the status of each friend, and gives a battle tag to 2001 alone. The
// others have no name to show, which is why the source list is expected to read "Friend" for them.
std::vector<Value> ledger_widget_friends() {
    std::vector<Value> friends;
    for (const Value& entry : ledger_widget_inputs()["friends"].items()) {
        std::vector<Value::Entry> fields{{"id", entry["id"]}, {"status", entry["status"]}};
        if (entry["id"] == Value(2001)) fields.emplace_back("battle_tag", "Bram#42");
        friends.push_back(Value::map(std::move(fields)));
    }
    return friends;
}

// Hands over the same player and the same records at each call; only the friends differ. Two calls
// with equal friends therefore count as unchanged players, which the test of equal inputs relies
// on.
void ledger_widget_players(GlobalStatsLedger& ledger, const std::vector<Value>& friends) {
    const Value& inputs = ledger_widget_inputs();
    ledger.set_players(Value::map({{"id", 1001}}), inputs["personal"].items(), inputs["fealt_records"].items(),
                       friends);
}

// Texts in the order of the box. Several friends share one text, so this serves to check the list,
// while choosing an entry goes by its key.
std::vector<std::string> ledger_widget_items(const QComboBox& box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box.count(); ++i) texts.push_back(box.itemText(i).toStdString());
    return texts;
}

// Finds the entry by its data and not by its text. The fatal check only leaves this helper, so the
// calling test runs on after a missing key. Choosing the entry that is already current emits no
// change and so starts no refresh.
void ledger_widget_choose(QComboBox& box, const char* key) {
    const int index = box.findData(QString::fromLatin1(key));
    ASSERT_GE(index, 0) << key;
    box.setCurrentIndex(index);
}

// Runs the loop until the tab shows the view of its last refresh.
void ledger_widget_settle(const GlobalStatsLedger& ledger) {
    // Waiting this way also runs the event loop, which the result needs to reach the tab. It
    // returns at once when no view is pending and fails after 60 seconds. As in the helper above,
    // a failure ends the helper and not the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ledger.view_pending(); }, 60000));
}

// The fields the tab shows of a view.
void ledger_widget_expect_view(const catalog::LedgerView& shown, const catalog::LedgerView& expected) {
    // Uses non-fatal checks, so one run names every field that differs and not just the first.
    EXPECT_EQ(shown.rows, expected.rows);
    EXPECT_EQ(shown.catalog, expected.catalog);
    EXPECT_EQ(shown.exact_lists, expected.exact_lists);
    EXPECT_EQ(shown.period_labels, expected.period_labels);
    EXPECT_EQ(shown.global, expected.global);
    EXPECT_EQ(shown.published_affinities, expected.published_affinities);
    EXPECT_EQ(shown.personal_affinities, expected.personal_affinities);
    EXPECT_EQ(shown.published_enabled, expected.published_enabled);
    EXPECT_EQ(shown.summary, expected.summary);
}

TEST(MatchupLedger, PersistedAxesAndTheAxisChooser) {
    LedgerWorld world;
    // Stored axes are cleaned on read.
    world.store->cache("personal_axes",
                       Value::map({{"decks", Value::list({"Aggro Mage", "  ", "Aggro Mage"})}, {"opponents", 7}}));
    MatchupLedger ledger(world.store, "personal_axes", false);
    ledger.resize(1100, 760);
    // The blank name and the repeat drop out and leave one deck. The opponents were stored as 7,
    // which is no list, so that axis reads as not chosen. Not chosen shows everything, unlike an
    // empty list, which shows nothing.
    EXPECT_EQ(ledger.axes().first, (std::optional<std::vector<std::string>>{{"Aggro Mage"}}));
    EXPECT_FALSE(ledger.axes().second.has_value());
    EXPECT_EQ(ledger.heading()->text().toStdString(), "My Expedition Ledger");

    // Three decks are in the catalog, but the stored axis lets only Aggro Mage through, hence one
    // row. The columns are the two opponents with games; catalog names without games add none.
    ledger.set_rows(ledger_widget_rows(), {"Aggro Mage", "Ramp Druid", "Control Priest"});
    // A matrix that would show is filled at once.
    EXPECT_FALSE(ledger.fill_pending());
    EXPECT_EQ(ledger.matrix()->rowCount(), 1);
    EXPECT_EQ(ledger.matrix()->columnCount(), 2);
    // The top-left cell is current and read in the focus line.
    ASSERT_TRUE(ledger.selection().has_value());
    EXPECT_EQ(ledger.selection()->first, "Aggro Mage");
    EXPECT_EQ(ledger.timeline()->mode(), "daily");
    EXPECT_NE(ledger.focus_caption()->text().toStdString(), std::string(catalog::LEDGER_FOCUS_INITIAL));

    // Cancel stores nothing; typing hides other names; OK with nothing
    // ticked stores an empty list and shows no rows.
    std::vector<std::string> titles;
    // The runner stands in for the modal loop: it gets the finished dialog, and the number it
    // returns is taken as the dialog's result. The test can so read and edit the chooser without
    // blocking.
    ledger.dialog_runner = [&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle().toStdString());
        auto& chooser = dynamic_cast<AxisChooser&>(dialog);
        EXPECT_TRUE(chooser.isWindow());
        EXPECT_EQ(chooser.size(), QSize(420, 550));
        EXPECT_EQ(chooser.search()->placeholderText().toStdString(), std::string(catalog::AXIS_CHOOSER_SEARCH));
        return int(QDialog::Rejected);
    };
    ledger.choose_axis(0);
    // The stored value is still the raw one, with its blank name and the 7. Cleaning happens on
    // the value that was read and is not written back until a choice is accepted.
    EXPECT_EQ(world.store->cache("personal_axes"),
              Value::map({{"decks", Value::list({"Aggro Mage", "  ", "Aggro Mage"})}, {"opponents", 7}}));
    ledger.dialog_runner = [&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle().toStdString());
        auto& chooser = dynamic_cast<AxisChooser&>(dialog);
        // The filter is set before the loop, so the loop can tell hidden names from shown ones.
        // Each item is unticked whether hidden or not; a tick left on a hidden name would still
        // count when the dialog is accepted.
        chooser.search()->setText(QStringLiteral("mage"));
        int shown = 0;
        for (int i = 0; i < chooser.list()->count(); ++i) {
            QListWidgetItem* item = chooser.list()->item(i);
            if (!item->isHidden()) {
                ++shown;
                EXPECT_TRUE(item->text().contains(QStringLiteral("Mage"))) << item->text().toStdString();
            }
            item->setCheckState(Qt::Unchecked);
        }
        EXPECT_EQ(shown, 1);
        return int(QDialog::Accepted);
    };
    ledger.choose_axis(0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Choose my decks", "Choose my decks"}));
    // An accepted choice writes both axes in their cleaned form, so the unusable 7 becomes null
    // here although only the decks were edited. The empty list is kept as a choice of its own and
    // leaves the matrix without rows.
    EXPECT_EQ(world.store->cache("personal_axes"),
              Value::map({{"decks", Value::list({})}, {"opponents", Value()}}));
    EXPECT_EQ(ledger.matrix()->rowCount(), 0);

    // Opponents: the ticked names in list order, hidden ones included.
    ledger.dialog_runner = [&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle().toStdString());
        auto& chooser = dynamic_cast<AxisChooser&>(dialog);
        // All names are ticked first and filtered afterwards, so most of the ticked ones are
        // hidden when the dialog is accepted. Reading only the visible items would store fewer
        // than the five expected below.
        for (int i = 0; i < chooser.list()->count(); ++i) chooser.list()->item(i)->setCheckState(Qt::Checked);
        chooser.search()->setText(QStringLiteral("rogue"));
        return int(QDialog::Accepted);
    };
    ledger.choose_axis(1);
    EXPECT_EQ(titles.back(), "Choose opponents");
    const Value stored = world.store->cache("personal_axes");
    ASSERT_TRUE(stored["opponents"].is_list());
    // Five is the three catalog decks plus Big Druid and Tempo Rogue, which appear only as
    // opponents. Big Druid leads with 74 games against 17 for Tempo Rogue.
    EXPECT_EQ(stored["opponents"].size(), 5U);  // the catalog and the names with games
    EXPECT_EQ(stored["opponents"].items().front(), Value("Big Druid"));  // most games first

    // Show all stores both null and shows every row again.
    ledger.show_all_button()->click();
    // The entry keeps both keys with null values. Two rows come back and not three, because
    // Control Priest is in the catalog but has no games.
    EXPECT_EQ(world.store->cache("personal_axes"), Value::map({{"decks", Value()}, {"opponents", Value()}}));
    EXPECT_EQ(ledger.matrix()->rowCount(), 2);

    // Another scope reads its own axes and forgets the selection.
    ledger.set_scope("other_axes");
    // Nothing was ever stored under the new scope, so its axes read as not chosen. The old
    // selection has to go with the old scope, since its pair need not be on the new axes.
    EXPECT_FALSE(ledger.selection().has_value());
    EXPECT_FALSE(ledger.axes().first.has_value());
}

TEST(GlobalStatsLedger, BuildsWithoutRefreshingAndHostsTheDossier) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    // Construction must stay free of calculation: there is no refresh and no entry in the query
    // state. The entry appears with a refresh, as the test of sources and ranks shows.
    EXPECT_EQ(ledger.refreshes(), 0);
    EXPECT_EQ(ledger.query_state()->snapshot(std::string(catalog::LEDGER_QUERY_KEY)), nullptr);
    EXPECT_EQ(ledger_widget_items(*ledger.source_selector()), (std::vector<std::string>{"Global"}));
    EXPECT_TRUE(ledger.source_selector()->isEditable());
    EXPECT_EQ(ledger.source_selector()->accessibleName().toStdString(),
              std::string(catalog::LEDGER_SOURCE_ACCESSIBLE_NAME));
    EXPECT_EQ(ledger.rank_selector()->currentText().toStdString(), "Diamond + Legend 1001+");
    EXPECT_TRUE(ledger.rank_selector()->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("Bronze")));
    EXPECT_EQ(ledger.period_selector()->currentData().toString().toStdString(), "3d");
    EXPECT_EQ(ledger.period_selector()->toolTip().toStdString(), std::string(catalog::LEDGER_PERIOD_TOOLTIP));
    EXPECT_TRUE(ledger.page()->isHidden());
    EXPECT_EQ(ledger.heading()->text().toStdString(), "Matchup Dossier");
    EXPECT_EQ(ledger.dossier()->parentWidget(), &ledger);
    // The selectors are made by the ledger but sit inside the dossier, because the ledger's own
    // page stays hidden. Code that looks for them among the page's children would miss them.
    EXPECT_EQ(ledger.rank_selector()->parentWidget(), ledger.dossier());
}

// The tab's ledger face never shows, so its matrix, focus and timeline are
// filled only when asked for or shown; what is read then is the last view's.
TEST(GlobalStatsLedger, TheHiddenMatrixFillsWhenAskedForOrShown) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    ledger.today = [] { return LEDGER_WIDGET_TODAY; };
    ledger.resize(1100, 760);
    ledger.set_snapshot(ledger_widget_inputs()["global_snapshot"]);
    ledger_widget_settle(ledger);
    ASSERT_FALSE(ledger.view().rows.empty());
    // This has to be checked before anything asks for the matrix, since asking fills it. Reading
    // rows() does not fill it: it gives the rows of the last view while the matrix still waits.
    EXPECT_TRUE(ledger.fill_pending());
    EXPECT_EQ(ledger.rows(), ledger.view().rows);

    // Asked for: filled as the shown view gives it.
    MatchupLedger eager(world.store, "global_axes_eager", true);
    // A ledger on its own with the same rows serves as the yardstick. Its scope key is one nothing
    // was stored under, so no axis narrows it, and it fills at once inside set_rows.
    eager.resize(1100, 760);
    eager.set_rows(ledger.view().rows, ledger.view().catalog);
    ASSERT_FALSE(eager.fill_pending());
    // The call to matrix() is itself the request that triggers the fill. The count is taken first,
    // and only then can the pending flag be expected to be down.
    const int rows = ledger.matrix()->rowCount();
    EXPECT_FALSE(ledger.fill_pending());
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows, eager.matrix()->rowCount());
    EXPECT_EQ(ledger.matrix()->columnCount(), eager.matrix()->columnCount());
    EXPECT_EQ(ledger.selection(), eager.selection());
    EXPECT_EQ(ledger.focus_caption()->text(), eager.focus_caption()->text());
    EXPECT_EQ(ledger.focus_result()->text(), eager.focus_result()->text());

    // A later view waits again until the matrix is shown.
    const std::int64_t shown = ledger.views_shown();
    // Adding players makes a new view although the source stays on Global. That is enough to set
    // the fill pending again, while the Global rows, and so the row count checked at the end, stay
    // the same.
    ledger_widget_players(ledger, {});
    ledger_widget_settle(ledger);
    ASSERT_GT(ledger.views_shown(), shown);
    EXPECT_TRUE(ledger.fill_pending());
    ledger.show();
    // Showing the tab is not enough, because the page that holds the matrix was hidden explicitly
    // and stays so. Only once the page and its tabs are shown too does the matrix become visible
    // and get filled.
    EXPECT_TRUE(ledger.fill_pending());
    ledger.page()->show();
    ledger.matrix_tabs()->show();
    EXPECT_FALSE(ledger.fill_pending());
    EXPECT_EQ(ledger.matrix()->rowCount(), rows);
}

// A snapshot equal to the shown one (a refresh that found nothing new) and
// the very same players leave the view as it is; a changed one recalculates.
TEST(GlobalStatsLedger, EqualInputsKeepTheView) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    ledger.today = [] { return LEDGER_WIDGET_TODAY; };
    const Value& snapshot = ledger_widget_inputs()["global_snapshot"];
    ledger.set_snapshot(snapshot);
    ledger_widget_settle(ledger);
    const std::int64_t shown = ledger.refreshes();
    // Writing the snapshot out and parsing it again gives a separate value with equal contents.
    // The refresh count can only stay the same if the tab compares contents and not identity.
    ledger.set_snapshot(parse_json(write_json(snapshot)));
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.refreshes(), shown);
    EXPECT_EQ(ledger.snapshot(), snapshot);

    ledger_widget_players(ledger, {});
    ledger_widget_settle(ledger);
    const std::int64_t with_players = ledger.refreshes();
    EXPECT_GT(with_players, shown);
    ledger_widget_players(ledger, {});
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.refreshes(), with_players);

    // Thawing gives an editable copy, so the shared inputs stay as they are for the other tests.
    // One changed field is enough for exactly one more refresh.
    MutableValue changed = thaw(snapshot);
    changed["voting"]["stats_version"] = MutableValue(std::string("v42"));
    ledger.set_snapshot(freeze(std::move(changed)));
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.refreshes(), with_players + 1);
}

// The view comes from the tab's calculation channel as the synchronous
// computation gives it for the same inputs, for Global and for a player; of
// refreshes made in one turn of the loop only the last one's view is shown.
TEST(GlobalStatsLedger, TheComputedViewIsTheSynchronousOneAndALaterRefreshSupersedes) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    ledger.today = [] { return LEDGER_WIDGET_TODAY; };
    ledger.resize(1600, 900);
    const Value& snapshot = ledger_widget_inputs()["global_snapshot"];
    ledger.set_snapshot(snapshot);
    // Nothing is shown inside the refresh.
    EXPECT_TRUE(ledger.view_pending());
    EXPECT_EQ(ledger.views_shown(), 0);
    EXPECT_TRUE(ledger.rows().empty());
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.views_shown(), 1);
    // A cache apart from the tab's, so the expected views do not borrow an allocation the tab has
    // computed, and computing them does not raise the tab's own count.
    catalog::AffinityCache cache;
    // The rank key is read from the selector, so the comparison follows whatever default the tab
    // starts with. For the Global source the player passed to the calculation is null.
    const catalog::LedgerSelection first{"global", ledger.rank_selector()->currentData().toString().toStdString(), "3d"};
    const catalog::LedgerView expected = catalog::ledger_view(snapshot, first, nullptr, LEDGER_WIDGET_TODAY, cache);
    ASSERT_FALSE(expected.rows.empty());
    ledger_widget_expect_view(ledger.view(), expected);
    EXPECT_EQ(ledger.rows(), expected.rows);
    EXPECT_EQ(ledger.summary()->text().toStdString(), expected.summary);
    const engine::DossierSurfaceModel surface =
        engine::dossier_surface_model(expected.rows, expected.catalog, expected.exact_lists);
    EXPECT_EQ(ledger.dossier()->surface().rows, surface.rows);
    EXPECT_EQ(ledger.dossier()->surface().catalog, surface.catalog);
    EXPECT_EQ(ledger.dossier()->surface().exact_decks, surface.exact_decks);
    // The published allocation was computed once, on the channel, and kept.
    EXPECT_EQ(ledger.affinity_cache().computations(), 1);
    // The hidden ledger compares its selected pair across the windows.
    ASSERT_TRUE(ledger.selection().has_value());
    EXPECT_EQ(ledger.timeline()->points(),
              catalog::window_comparison(snapshot, first.rank, ledger.selection()->first, ledger.selection()->second));

    // Three refreshes in one turn: the last selection's view, shown once.
    ledger_widget_choose(*ledger.rank_selector(), "top1000");
    ledger_widget_choose(*ledger.period_selector(), "expansion");
    ledger_widget_choose(*ledger.rank_selector(), "top300");
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.views_shown(), 2);
    const catalog::LedgerView later = catalog::ledger_view(
        snapshot, catalog::LedgerSelection{"global", "top300", "expansion"}, nullptr, LEDGER_WIDGET_TODAY, cache);
    // Makes sure the last selection really gives other rows than the first one. Without this, a
    // tab that still showed the old view could pass the comparison below.
    ASSERT_NE(later.rows, expected.rows);
    ledger_widget_expect_view(ledger.view(), later);
    EXPECT_EQ(ledger.summary()->text().toStdString(), later.summary);
    // Rank and period changed but the snapshot did not, so the published allocation comes from the
    // cache and the count stays at 1.
    EXPECT_EQ(ledger.affinity_cache().computations(), 1);

    // A player: the view of the player's records.
    ledger_widget_players(ledger, ledger_widget_friends());
    // The choice works without waiting for the view, because set_players adds the entries to the
    // source list before it returns. Only the calculation is deferred.
    ledger_widget_choose(*ledger.source_selector(), "player:1001");
    ledger_widget_settle(ledger);
    // The players are copied into a local list, so the pointer to the first one handed to the
    // calculation below stays valid while it runs.
    const std::vector<catalog::PlayerSource> players = ledger.players();
    ASSERT_FALSE(players.empty());
    ASSERT_EQ(players.front().key, "player:1001");
    // The rank is read again after the switch, since a player has a rank list of its own. The
    // period stays at the "expansion" chosen under Global, as both lists have that key.
    const catalog::LedgerView player = catalog::ledger_view(
        snapshot,
        catalog::LedgerSelection{"player:1001", ledger.rank_selector()->currentData().toString().toStdString(),
                                 "expansion"},
        &players.front(), LEDGER_WIDGET_TODAY, cache);
    ASSERT_FALSE(player.rows.empty());
    ledger_widget_expect_view(ledger.view(), player);
    EXPECT_EQ(ledger.summary()->text().toStdString(), player.summary);
}

TEST(GlobalStatsLedger, SourcesRanksAndTheSummary) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    ledger.today = [] { return LEDGER_WIDGET_TODAY; };
    ledger.resize(1600, 900);
    const Value& snapshot = ledger_widget_inputs()["global_snapshot"];
    ledger.set_snapshot(snapshot);
    ledger_widget_settle(ledger);
    // The suffix is the universe id from the snapshot's voting block: the next test sets it to 17
    // and gets u17. Each universe so keeps its own axes.
    EXPECT_EQ(ledger.key(), "global_ledger_study:u7");
    ledger_widget_choose(*ledger.rank_selector(), "top1000");
    ledger_widget_settle(ledger);
    // The expected rows come straight from the engine for the same rank and window. The summary's
    // two numbers are then the games summed over those rows and the number of rows.
    const engine::ResultRows global = engine::global_matchups(snapshot, "top1000", "3d");
    std::int64_t games = 0;
    for (const auto& row : global) games += row.games();
    EXPECT_EQ(ledger.summary()->text().toStdString(),
              "Global v41 \u00b7 Top 1000 Legend \u00b7 Last 3 days \u00b7 " + thousands(games) +
                  " directed results \u00b7 " + thousands(static_cast<std::int64_t>(global.size())) + " matchups");
    EXPECT_EQ(ledger.rows(), global);
    EXPECT_TRUE(ledger.dossier()->published()->isEnabled());
    EXPECT_EQ(ledger.dossier()->refresh_button()->accessibleName().toStdString(), "Refresh Global");
    const runtime::QuerySnapshotPtr applied = ledger.query_state()->snapshot(std::string(catalog::LEDGER_QUERY_KEY));
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->query_as<runtime::PageQuery>()->values(),
              Value::map({{"rank", "top1000"}, {"source", "global"}, {"window", "3d"}}));

    // The players: Global, You and the five accepted friends.
    ledger_widget_players(ledger, ledger_widget_friends());
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger_widget_items(*ledger.source_selector()),
              (std::vector<std::string>{"Global", "You", "Bram#42", "Friend", "Friend", "Friend", "Friend"}));

    // "You": the player's ranks, periods and own most-played deck.
    ledger.dossier()->set_source_selection("DRUID", std::string("Nobody"));
    ledger_widget_choose(*ledger.source_selector(), "player:1001");
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.rank_selector()->currentText().toStdString(), "All ranks");
    EXPECT_EQ(ledger.rank_selector()->accessibleName().toStdString(), "Recorded player rank");
    EXPECT_EQ(ledger.period_selector()->itemText(0).toStdString(), "Today");
    EXPECT_EQ(ledger.period_selector()->itemText(2).toStdString(), "All recorded history");
    EXPECT_FALSE(ledger.dossier()->published()->isEnabled());
    EXPECT_EQ(ledger.dossier()->refresh_button()->accessibleName().toStdString(), "Refresh player statistics");
    ASSERT_FALSE(ledger.rows().empty());
    EXPECT_TRUE(ledger.summary()->text().startsWith(QStringLiteral("You \u00b7 Last 3 days \u00b7 ")));
    EXPECT_TRUE(ledger.summary()->text().endsWith(QStringLiteral(" recorded games \u00b7 Standard \u00b7 All ranks")));
    std::map<std::string, std::int64_t> played;
    // A deck has one row for each opponent, so its games are summed over the rows before decks are
    // compared. On a tie max_element keeps the first entry, which in this map is the first name in
    // sorted order.
    for (const auto& row : ledger.rows()) played[row.deck] += row.games();
    const auto most = std::max_element(played.begin(), played.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_TRUE(ledger.dossier()->selected.has_value());
    EXPECT_EQ(*ledger.dossier()->selected, most->first);

    // Each list keeps its own rank.
    ledger_widget_choose(*ledger.rank_selector(), "Gold");
    ledger_widget_settle(ledger);
    ledger_widget_choose(*ledger.source_selector(), "global");
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.rank_selector()->currentText().toStdString(), "Top 1000 Legend");
    EXPECT_EQ(ledger.rank_selector()->accessibleName().toStdString(), "Minimum rank for Global Stats");
    EXPECT_EQ(ledger.period_selector()->itemText(0).toStdString(), "Last 24 hours");
    ledger_widget_choose(*ledger.source_selector(), "player:1001");
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.rank_selector()->currentText().toStdString(), "Gold");

    // A refresh of the players keeps a selected friend, and falls back to
    // Global once the friend is gone.
    ledger_widget_choose(*ledger.source_selector(), "player:2003");
    ledger_widget_settle(ledger);
    ledger_widget_players(ledger, ledger_widget_friends());
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.source_selector()->currentData().toString().toStdString(), "player:2003");
    // Leaves out exactly the selected friend. The selected key is then no longer in the rebuilt
    // source list, which is the case that has to end on Global.
    std::vector<Value> fewer;
    for (const Value& entry : ledger_widget_friends())
        if (entry["id"] != Value(2003)) fewer.push_back(entry);
    ledger_widget_players(ledger, fewer);
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.source_selector()->currentData().toString().toStdString(), "global");

    // No publication: no rows and the dossier's empty state.
    ledger.set_snapshot(Value());
    // A null snapshot is a valid input and means that nothing is published. It must clear the rows
    // and the dossier's surface, and not leave the last view standing.
    ledger_widget_settle(ledger);
    EXPECT_TRUE(ledger.rows().empty());
    EXPECT_EQ(ledger.summary()->text().toStdString(),
              "No Global results for this rank and period. Refresh Global to load the current publication.");
    EXPECT_TRUE(ledger.dossier()->surface().rows.empty());
}

TEST(GlobalStatsLedger, UniverseAxesNoticeAndRequests) {
    LedgerWorld world;
    GlobalStatsLedger ledger(world.store);
    ledger.today = [] { return LEDGER_WIDGET_TODAY; };
    const Value& real = ledger_widget_inputs()["global_snapshot"];
    // Universe 17 reads its own axes.
    world.store->cache("global_ledger_study:u17", Value::map({{"decks", Value::list({"Nobody"})}, {"opponents", Value()}}));
    // Values are not edited in place here, so the voting map is rebuilt with a new universe id and
    // then the outer map around it. All other fields are carried over, which keeps the results the
    // same as in the real snapshot.
    std::vector<Value::Entry> voting;
    for (const auto& [name, value] : real["voting"].as_map()) voting.emplace_back(name, name == "universe_id" ? Value(17) : value);
    std::vector<Value::Entry> fields;
    for (const auto& [name, value] : real.as_map()) fields.emplace_back(name, name == "voting" ? Value::map(voting) : value);
    const Value snapshot = Value::map(std::move(fields));
    ledger.set_snapshot(snapshot);
    ledger_widget_settle(ledger);
    EXPECT_EQ(ledger.key(), "global_ledger_study:u17");
    EXPECT_EQ(ledger.axes().first, (std::optional<std::vector<std::string>>{{"Nobody"}}));

    // Refresh Global asks for the publication on the Global source only.
    QSignalSpy refreshes(&ledger, &GlobalStatsLedger::refreshRequested);
    ledger.refresh_button()->click();
    ledger_widget_settle(ledger);
    EXPECT_EQ(refreshes.count(), 1);

    // The published-decks notice stays through a period change and goes with a rank change.
    Q_EMIT ledger.dossier()->publishedDecksRequested();
    EXPECT_FALSE(ledger.notice()->isHidden());
    EXPECT_EQ(ledger.notice()->text().toStdString(), std::string(catalog::LEDGER_PUBLISHED_NOTICE));
    ledger_widget_choose(*ledger.period_selector(), "expansion");
    ledger_widget_settle(ledger);
    EXPECT_FALSE(ledger.notice()->isHidden());
    ledger_widget_choose(*ledger.rank_selector(), "top300");
    ledger_widget_settle(ledger);
    EXPECT_TRUE(ledger.notice()->isHidden());

    // A published list: the request carries the current rank and window.
    QSignalSpy requests(&ledger, &GlobalStatsLedger::catalogRequested);
    const engine::ExactListResults lists = engine::global_deck_matchups(snapshot, "top300", "expansion");
    ASSERT_FALSE(lists.empty());
    // The first list of the first archetype is a pair known to be in the results for this rank and
    // window. The tab has to find its identity from the label, and the unknown label further down
    // finds none and raises no request.
    const auto& [archetype, decks] = lists.entries().front();
    Q_EMIT ledger.dossier()->catalogDeckRequested(QString::fromStdString(archetype),
                                                  QString::fromStdString(decks.front().label));
    ASSERT_EQ(requests.count(), 1);
    const Value request = requests.at(0).at(0).value<Value>();
    EXPECT_EQ(request["archetype"], Value(archetype));
    EXPECT_TRUE(request["deck_identity"].is_string());
    EXPECT_EQ(request["rank"], Value("top300"));
    EXPECT_EQ(request["window"], Value("expansion"));
    Q_EMIT ledger.dossier()->catalogDeckRequested(QString::fromStdString(archetype), QStringLiteral("Nope \u00b7 #9"));
    EXPECT_EQ(requests.count(), 1);

    // A player source: the refresh recalculates, nothing is requested.
    ledger_widget_players(ledger, {});
    ledger_widget_settle(ledger);
    ledger_widget_choose(*ledger.source_selector(), "player:1001");
    ledger_widget_settle(ledger);
    // The count is taken after the source has settled, so the one extra refresh can only come from
    // the button. On a player source the click recalculates from the records at hand and leaves
    // the publication signal at its single earlier emission.
    const std::int64_t before = ledger.refreshes();
    ledger.refresh_button()->click();
    ledger_widget_settle(ledger);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(ledger.refreshes(), before + 1);
    Q_EMIT ledger.dossier()->catalogDeckRequested(QString::fromStdString(archetype), QString());
    EXPECT_EQ(requests.count(), 1);
}

// One recorded game of the player against an opponent, today.
Value ledger_widget_game(int id, const char* deck, const char* opponent, bool won) {
    // The fixed part has 24 characters and the padded number 12, so with the closing zero 37 of
    // the 40 bytes are used. The number 1 becomes 000000000001, and each game needs its own number
    // to have its own id.
    char name[40];
    std::snprintf(name, sizeof name, "00000000-0000-4000-8000-%012d", id);
    return Value::map({{"author_id", 1001},
                       {"id", Value(std::string(name))},
                       {"deck", deck},
                       {"opponent", opponent},
                       {"wins", won ? 1 : 0},
                       {"losses", won ? 0 : 1},
                       {"result", won ? "WON" : "LOST"},
                       {"patch", "35.2"},
                       {"format", "Standard"},
                       {"rank", "Diamond"},
                       {"played_at", "2026-04-23"}});
}

TEST(GlobalStatsLedger, APlayerSourceMovesTheDossierToItsOpponentsClass) {
    // Both cases play Aggro Hunter mostly against Zoo Warlock. They differ in whether the deck
    // also met the class the dossier already shows, which decides between keeping that class and
    // moving to the most-played one.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> opponents;  // of "Aggro Hunter", games each
        std::string opposing_class;
    };
    const std::vector<Case> cases{
        // No game against a Mage: the class of the most-played opponent.
        {"no mage", {{"Zoo Warlock", 3}, {"Control Warrior", 1}}, "WARLOCK"},
        // Games against the opposing class already shown: it stays.
        {"a mage", {{"Zoo Warlock", 3}, {"Tempo Mage", 1}}, "MAGE"},
    };
    for (const Case& item : cases) {
        LedgerWorld world;
        GlobalStatsLedger ledger(world.store);
        ledger.today = [] { return LEDGER_WIDGET_TODAY; };
        ledger.resize(1600, 900);
        ledger.set_snapshot(ledger_widget_inputs()["global_snapshot"]);
        ledger_widget_settle(ledger);
        // Both cases rest on the dossier standing at MAGE before the player is chosen. If the
        // sample data led to another class, the second case would no longer show that a class is
        // kept.
        ASSERT_EQ(ledger.dossier()->opponent_class, std::optional<std::string>("MAGE")) << item.what;
        std::vector<Value> personal;
        int id = 0;
        for (const auto& [opponent, games] : item.opponents) {
            // Even turns are wins, so three games give two wins and one loss. The number runs on
            // across opponents, so no two games share an id.
            for (int game = 0; game < games; ++game) personal.push_back(ledger_widget_game(++id, "Aggro Hunter", opponent, game % 2 == 0));
        }
        // A second deck with fewer games is not the one shown.
        personal.push_back(ledger_widget_game(++id, "Control Priest", "Tempo Mage", true));
        ledger.set_players(Value::map({{"id", 1001}}), personal, {}, {});
        ledger_widget_settle(ledger);

        ledger_widget_choose(*ledger.source_selector(), "player:1001");
        ledger_widget_settle(ledger);
        ASSERT_FALSE(ledger.rows().empty()) << item.what;
        EXPECT_EQ(ledger.dossier()->selected, std::optional<std::string>("Aggro Hunter")) << item.what;
        EXPECT_EQ(ledger.dossier()->current_class, "HUNTER") << item.what;
        EXPECT_EQ(ledger.dossier()->opponent_class, std::optional<std::string>(item.opposing_class)) << item.what;
    }
}

// The account file held by another writer: the ledger's store, waiting at
// most a millisecond, cannot write its axes.
struct LockedLedgerStore {
    // The members build on one another in this order: the folder, the file path in it, then a
    // store whose initialiser reads the path through this. Moving one of them up would use a
    // member that is not yet constructed.
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "matches.sqlite3";
    std::shared_ptr<store::PersistentDataManager> store = [this] {
        store::LocalStoreOptions options;
        // The short wait makes a write against the held lock fail almost at once, where a longer
        // one would stall the test.
        options.busy_timeout = std::chrono::milliseconds(1);
        return std::make_shared<store::PersistentDataManager>(file, std::make_shared<store::LocalStore>(file, options));
    }();
};

TEST(MatchupLedger, AnAxesWriteThatFailsIsReportedAndChangesNothing) {
    LockedLedgerStore locked;
    // The axes have to be written before the lock is taken, since this store could not write them
    // afterwards. They are also the value expected in the file at the end.
    locked.store->cache("personal_axes", Value::map({{"decks", Value::list({"Aggro Mage"})}, {"opponents", Value()}}));
    MatchupLedger ledger(locked.store, "personal_axes", false);
    ledger.resize(1100, 760);
    ledger.set_rows(ledger_widget_rows(), {"Aggro Mage", "Ramp Druid"});
    const history::RecordedAxes before = ledger.axes();
    ASSERT_EQ(before.first, (std::optional<std::vector<std::string>>{{"Aggro Mage"}}));
    const int rows = ledger.matrix()->rowCount();

    store::Connection holder(locked.file);
    // Takes SQLite's write lock at once, though nothing is written. It is held over both attempts
    // below until the rollback, so each write by the ledger's store runs into it.
    holder.exec("BEGIN IMMEDIATE");
    // The button's slot guard reports the failure.
    std::vector<std::string> reports;
    std::string failure;
    // The reporter in place before is kept and put back right after the click. The new one refers
    // to local variables of this test and must not outlive them.
    const runtime::ErrorReporter previous =
        runtime::set_error_reporter([&](std::string_view where, std::exception_ptr error) {
            reports.push_back(runtime::describe_uncaught(where, error));
            try {
                // Throwing the stored error again is the way to get at its message. The text is
                // kept to be compared with the status line later, where the same failure has to
                // appear.
                std::rethrow_exception(error);
            } catch (const std::exception& thrown) {
                failure = thrown.what();
            }
        });
    ledger.show_all_button()->click();
    (void)runtime::set_error_reporter(previous);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_NE(reports[0].find("Show all"), std::string::npos) << reports[0];
    ASSERT_FALSE(failure.empty());
    // The axes in memory and the matrix are as before, so show all may apply its change only after
    // the write has succeeded. The other order would leave the display out of step with the file.
    EXPECT_EQ(ledger.axes(), before);
    EXPECT_EQ(ledger.matrix()->rowCount(), rows);

    // Inside a window command the same failure reaches the status line.
    test::TempDir profile;
    advisor_world::AdvisorWorld world(profile.path());
    std::unique_ptr<Window> window = world.make();
    int handled = 0;
    // The handler calls show_all() directly and not through the button. The button's slot guard
    // would catch the error, while here it has to leave the handler for the command layer to put
    // it on the status line.
    window->commands().router()->register_owner("app.ledger_show_all", [&](const runtime::CommandArguments&) {
        ++handled;
        ledger.show_all();
        return Value();
    });
    (void)window->commands().bridge()->invoke("app.ledger_show_all", {});
    EXPECT_EQ(handled, 1);
    ASSERT_NE(window->status(), nullptr);
    EXPECT_EQ(window->status()->text().toStdString(), std::string(UNABLE_TO_COMPLETE_ACTION) + failure);
    EXPECT_EQ(ledger.axes(), before);
    // The window closes once its first Observer load has answered.
    (void)advisor_world::settle_until(
        [&] {
            // A window without an Observer page has nothing to load and counts as answered.
            // Otherwise the page must have a status text, and in either case no job may be waiting
            // or running before the window is destroyed.
            const ObserverView* observer = window->observer_page();
            return (observer == nullptr || !observer->status->text().isEmpty()) && !window->jobs().busy() &&
                   !window->jobs().running();
        },
        30000);
    // Gives the lock back without having changed anything. The last check then reads the file's
    // axes, which must be those stored at the start after two failed writes.
    holder.exec("ROLLBACK");
    EXPECT_EQ(locked.store->cache("personal_axes"),
              Value::map({{"decks", Value::list({"Aggro Mage"})}, {"opponents", Value()}}));
}

}  // namespace
}  // namespace lorvane::ui
