// The Global Stats tab on the real window: the Global snapshot the window
// hands its ledger, and the ledger's two requests through the window's own
// command router.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "base/value.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "runtime/commands/command_router.h"
#include "runtime/page_queries.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window_commands.h"
#include "window_world.h"

namespace lorvane::ui {
namespace {

// Runs a real window from WindowWorld on recorded Global inputs and checks how its snapshot
// reaches the ledger and the Global decks page. The inputs are loaded on first use and then shared
// read-only by the tests. A test usually sets a snapshot on the window and calls
// _refresh_global_ledger itself; one commit is made without that call and must still reach the
// ledger. Handovers are checked by object identity with same(). Views, groupings and commands
// finish later, so their results are awaited with qWaitFor before they are read.
const Value& global_stats_inputs() {
    static const Value inputs = test::real_meta_inputs();
    return inputs;
}

// The snapshot as a later publication: another object, data version 42.
Value global_stats_later(const Value& snapshot) {
    std::vector<Value::Entry> fields;
    // Only an entry that is already there is replaced: a snapshot without data_version comes out
    // without a version too, and the v42 check would have nothing to find.
    for (const auto& [name, value] : snapshot.as_map()) fields.emplace_back(name, name == "data_version" ? Value(42) : value);
    return Value::map(std::move(fields));
}

TEST(WindowGlobalStats, HandsTheLedgerEachNewSnapshotObjectOnce) {
    WindowWorld world;
    auto window = world.make();
    GlobalStatsLedger* ledger = window->global_ledger();
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(window->tabs()->tabText(window->global_stats_index()).toStdString(), "Global Stats");

    const Value& snapshot = global_stats_inputs()["global_snapshot"];
    window->set_global_snapshot(snapshot);
    window->_refresh_global_ledger();
    ASSERT_TRUE(ledger->snapshot().same(window->global_snapshot()));
    // The ledger holds the new snapshot at once but builds its view later, so rows() is read only
    // after the pending flag has cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ledger->view_pending(); }, 60000));
    EXPECT_FALSE(ledger->rows().empty());
    // Both marks are taken after the view has settled, so a change seen after the next call comes
    // from that call and not from the first refresh.
    const std::int64_t refreshes = ledger->refreshes();
    const runtime::QuerySnapshotPtr applied = window->query_state().snapshot("global-ledger");
    ASSERT_NE(applied, nullptr);
    window->_refresh_global_ledger();
    EXPECT_EQ(ledger->refreshes(), refreshes);
    // The pointer is compared, not the content: a query applied again with equal results would
    // still show as a different snapshot.
    EXPECT_EQ(window->query_state().snapshot("global-ledger"), applied);

    // Another snapshot object is handed over again, and the Global decks
    // page gets the window's snapshot too.
    window->set_global_snapshot(global_stats_later(snapshot));
    window->_refresh_global_ledger();
    EXPECT_TRUE(ledger->snapshot().same(window->global_snapshot()));
    // Exactly one more: setting the snapshot and refreshing the ledger must not add up to two
    // handovers of the same object.
    EXPECT_EQ(ledger->refreshes(), refreshes + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ledger->view_pending(); }, 60000));
    // The space after the number belongs to the check: without it a version such as 420 would also
    // match.
    EXPECT_TRUE(ledger->summary()->text().startsWith(QStringLiteral("Global v42 ")));
    auto* page = dynamic_cast<GlobalDecksPage*>(window->catalog_library());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->global_snapshot().same(window->global_snapshot()));
}

TEST(WindowGlobalStats, ACommitInvalidatesTheGlobalDecksGroupingItOutdates) {
    WindowWorld world;
    auto window = world.make();
    window->show();
    const Value& snapshot = global_stats_inputs()["global_snapshot"];
    window->set_global_snapshot(snapshot);
    window->_refresh_global_ledger();
    CatalogPage* catalog = window->catalog_library();
    ASSERT_NE(catalog, nullptr);
    LatestCalculation* grouping = catalog->vote_calculation();
    ASSERT_NE(grouping, nullptr);
    // Shown, the page groups the snapshot over its captured inputs.
    window->tabs()->setCurrentIndex(window->catalog_index());
    // Waits for a context and for the end of the run, so the revision read next belongs to a
    // settled grouping and does not move on account of this first run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grouping->latest_context().has_value() && !grouping->running(); }, 10000));
    const std::int64_t revision = grouping->revision();

    // Hidden, it only notes the next snapshot; the grouping it ran last no
    // longer matches the committed Global snapshot and is invalidated.
    window->tabs()->setCurrentIndex(0);
    window->set_global_snapshot(global_stats_later(snapshot));
    // The ledger is not refreshed by hand here; the wait runs the event loop until the grouping's
    // context is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grouping->latest_context().has_value(); }, 5000));
    EXPECT_GT(grouping->revision(), revision);
    EXPECT_TRUE(window->global_ledger()->snapshot().same(window->global_snapshot()));
}

TEST(WindowGlobalStats, AFealtArchetypeLinkOpensTheGlobalDecksPageBeforeItsFirstGrouping) {
    WindowWorld world;
    auto window = world.make();
    window->set_global_snapshot(global_stats_inputs()["global_snapshot"]);
    window->_refresh_global_ledger();
    auto* page = dynamic_cast<GlobalDecksPage*>(window->catalog_library());
    ASSERT_NE(page, nullptr);
    // Without groups the page cannot resolve the archetype yet. Had a grouping run already, the
    // link could be opened at once and nothing would be left pending.
    ASSERT_TRUE(page->groups().empty());
    // Compared again at the end, so a message the command writes to the status line shows up
    // whatever its wording.
    const std::string before = window->status()->text().toStdString();
    (void)window->commands().bridge()->invoke("app._open_fealt_archetype", {Value("MAGE"), Value("Big Spell Mage")});
    // The page takes the archetype and opens it once the grouping lists it:
    // no "no current published catalog entry" line.
    EXPECT_EQ(window->tabs()->currentIndex(), window->catalog_index());
    ASSERT_TRUE(page->pending_navigation().has_value());
    EXPECT_EQ((*page->pending_navigation()).archetype, std::optional<std::string>("Big Spell Mage"));
    EXPECT_EQ(window->status()->text().toStdString(), before);
}

TEST(WindowGlobalStats, RefreshAndPublishedListsBecomeWindowCommands) {
    WindowWorld world;
    auto window = world.make();
    GlobalStatsLedger* ledger = window->global_ledger();
    window->set_global_snapshot(global_stats_inputs()["global_snapshot"]);
    window->_refresh_global_ledger();

    // The window's router, its owners replaced by recorders.
    const std::shared_ptr<runtime::ClientCommandRouter>& router = window->commands().router();
    // The recorders below keep a reference to this vector, so the router must not run them after
    // the test body has ended.
    std::vector<std::pair<std::string, runtime::CommandArguments>> received;
    for (const char* name : {"app.load_global", "app._open_global_catalog_deck"}) {
        // The window's own owner has to go before the recorder takes the name. The assert ends the
        // test if that fails, so the real handler is never mistaken for the recorder.
        ASSERT_TRUE(router->unregister(name));
        // The closure copies name, a pointer to a string literal, so it stays valid after the
        // loop; received is shared by both recorders and keeps the order of the calls.
        router->register_owner(name, [&received, name](const runtime::CommandArguments& arguments) -> Value {
            received.emplace_back(name, arguments);
            return Value();
        });
    }

    ledger->refresh_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received[0].first, "app.load_global");
    EXPECT_TRUE(received[0].second.positional.empty());

    // Takes a deck that the ledger's own snapshot contains for this rank and window, so the label
    // sent below can be resolved to an identity.
    const engine::ExactListResults lists =
        engine::global_deck_matchups(ledger->snapshot(), "diamond_legend_1001_plus", "3d");
    ASSERT_FALSE(lists.empty());
    const auto& [archetype, decks] = lists.entries().front();
    Q_EMIT ledger->dossier()->catalogDeckRequested(QString::fromStdString(archetype),
                                                   QString::fromStdString(decks.front().label));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received[1].first, "app._open_global_catalog_deck");
    ASSERT_EQ(received[1].second.positional.size(), 1U);
    const Value& request = received[1].second.positional[0];
    // The signal carries just the archetype and the label. Identity, rank and window are added on
    // the way to the command, and the test selects neither rank nor window, so the ledger's
    // starting choice has to match the values used for the lookup above.
    EXPECT_EQ(request["archetype"], Value(archetype));
    EXPECT_TRUE(request["deck_identity"].is_string());
    EXPECT_EQ(request["rank"], Value("diamond_legend_1001_plus"));
    EXPECT_EQ(request["window"], Value("3d"));

    // A player source recalculates and sends nothing.
    const Value& inputs = global_stats_inputs();
    ledger->set_players(Value::map({{"id", 5}}), inputs["personal"].items(), {}, {});
    ledger->source_selector()->setCurrentIndex(1);
    // Read after the players are set and the source is switched, since both may refresh the ledger
    // themselves; only the click is to be counted.
    const std::int64_t before = ledger->refreshes();
    ledger->refresh_button()->click();
    // Gives a command that was wrongly queued the chance to arrive before the count is compared
    // with the two already received.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 2U);
    EXPECT_EQ(ledger->refreshes(), before + 1);
}

}  // namespace
}  // namespace lorvane::ui
