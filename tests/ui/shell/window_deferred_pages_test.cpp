// The program's window makes Cards, Fealt, Spy Reports, the publication
// inspector, Global decks, Global Stats and the Tournament Lab after its
// first paint: in their tab's place until then, made when
// first shown or first used if that comes earlier, and then the same pages
// the constructor would make. Its first Advisor calculation is asked for
// after the first paint as well.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "support/store_records.h"

#include "ui/advisor/advisor_page.h"
#include "ui/canvas/aspect_canvas.h"
#include "features/collection/collection_controller.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/collection/cards_page.h"
#include "ui/collection/cards_page_host.h"
#include "ui/core/command_bridge.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window_commands.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/fealt/fealt_page.h"
#include "ui/history/match_history_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/observer/observer_view.h"
#include "ui/observer/observer_window.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/shell/window_world.h"
#include "ui/tournament/tournament_lab.h"

namespace lorvane::ui {
namespace {

// Matches by address, so an area counts only when that very widget was registered with the
// window's canvas host. The tests ask this once a late page exists, to catch a page that sits in
// its tab but whose areas were never added to the host's list.
bool has_wheel_area(Window& window, QAbstractScrollArea* area) {
    const auto& areas = window.canvas_host()->wheel_scroll_areas;
    return std::any_of(areas.begin(), areas.end(), [&](const auto& held) { return held == area; });
}

// A window whose hidden pages are made at once beside one that makes them
// later, each in a world of its own.
struct EagerAndDeferred {
    // The worlds are declared before the windows on purpose. Members are initialised in
    // declaration order, so each world exists when its make() runs, and they are destroyed in
    // reverse, so both windows go before the worlds they were made from.
    WindowWorld eager_world;
    WindowWorld deferred_world;
    std::unique_ptr<Window> eager = eager_world.make();
    // The third argument is what puts off the pages; the plain make() above leaves them to be made
    // in the constructor. Its two empty arguments are only there to reach it.
    std::unique_ptr<Window> deferred = deferred_world.make({}, {}, true);

    // Both shown at the design size.
    [[nodiscard]] bool show() {
        // Gives both windows the same size, because the picture tests compare images pixel by
        // pixel. It stops at the first window that is not exposed, so after false the second may
        // never have been shown; callers assert the result before going on. Waiting for exposure
        // runs the event loop, so a deferred window may already have made pages when this returns.
        for (Window* window : {eager.get(), deferred.get()}) {
            window->resize(1600, 900);
            window->show();
            if (!QTest::qWaitForWindowExposed(window)) return false;
        }
        return true;
    }
};

// Follows one unshown window from before its first event-loop turn to after its first-paint steps.
// Everything down to the first wait must run without turning the loop, otherwise the null checks
// would meet pages already made.
TEST(WindowDeferredPages, AreMadeAfterTheFirstTurnInTheirTabs) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    QTabWidget* tabs = window->tabs();
    EXPECT_EQ(window->global_ledger(), nullptr);
    EXPECT_EQ(window->tournament_lab(), nullptr);
    EXPECT_EQ(window->card_collection(), nullptr);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Cards"));
    // The widget holding the tab is remembered here and compared later. The page must be made as a
    // child of this holder, not put in its stead, so that tab indexes and pointers taken early
    // stay good.
    QWidget* cards_place = tabs->widget(2);
    EXPECT_EQ(window->global_stats_index(), 10);
    EXPECT_EQ(window->tournament_index(), 11);
    EXPECT_EQ(tabs->tabText(10), QStringLiteral("Global Stats"));
    EXPECT_EQ(tabs->tabText(11), QStringLiteral("Tournament Lab"));
    QWidget* ledger_place = tabs->widget(10);
    QWidget* lab_place = tabs->widget(11);
    // The first recommendations are asked for after the first paint too.
    const LatestCalculation* advisor = window->advisor_page()->advisor_calculation();
    // Revision 0 stands for no calculation asked for yet; the wait below looks for it to rise
    // above 0. The pointer is taken once and read across the wait, so the Advisor page has to be
    // there from the start and keep the same calculation.
    EXPECT_EQ(advisor->revision(), 0);

    // A window nobody shows runs its first-paint steps in the loop's first turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->tournament_lab() != nullptr; }, 10000));
    // The revision gets a wait of its own, while the ledger and the cards page below are asserted
    // with no further wait: once the lab exists, they must exist too. Other tests lean on the same
    // order and use the lab as the sign that the page-making steps are through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return advisor->revision() > 0; }, 10000));
    ASSERT_NE(window->global_ledger(), nullptr);
    ASSERT_NE(window->card_collection(), nullptr);
    EXPECT_EQ(window->card_collection()->parentWidget(), cards_place);
    EXPECT_EQ(tabs->widget(2), cards_place);
    EXPECT_EQ(window->global_ledger()->parentWidget(), ledger_place);
    EXPECT_EQ(window->tournament_lab()->parentWidget(), lab_place);
    EXPECT_EQ(tabs->widget(10), ledger_place);
    EXPECT_TRUE(has_wheel_area(*window, window->global_ledger()->matrix()));
    for (QAbstractScrollArea* area : tournament_wheel_areas(window->tournament_lab())) {
        EXPECT_TRUE(has_wheel_area(*window, area));
    }
    window->close();
}

// Covers the early road: the tab is selected before the event loop has turned, so only the tab
// change itself can have made the lab.
TEST(WindowDeferredPages, APageShownFirstIsMadeBeforeThePageChange) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    ASSERT_EQ(window->tournament_lab(), nullptr);
    bool made_when_changed = false;
    // The slot runs inside setCurrentIndex, so the flag records whether the lab existed when the
    // signal reached it, not merely after the call returned. A listener to this signal may
    // therefore use the page at once.
    QObject::connect(window->tabs(), &QTabWidget::currentChanged, window.get(),
                     [&] { made_when_changed = window->tournament_lab() != nullptr; });
    window->tabs()->setCurrentIndex(window->tournament_index());
    EXPECT_TRUE(made_when_changed);
    ASSERT_NE(window->tournament_lab(), nullptr);
    EXPECT_EQ(window->tabs()->currentIndex(), window->tournament_index());
    // The later step finds it made and leaves it.
    TournamentLab* lab = window->tournament_lab();
    // Waiting for the ledger lets the first-paint steps run after the lab was made early. A step
    // that made the lab a second time would show as a different pointer below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->global_ledger() != nullptr; }, 10000));
    EXPECT_EQ(window->tournament_lab(), lab);
    window->close();
}

TEST(WindowDeferredPages, ShowTheSamePictureAsPagesMadeAtOnce) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_TRUE(windows.show());
    // The indexes come from the eager window and are used on both, so the two windows must keep
    // the same tab order even while the deferred one holds only places.
    for (int index : {eager->global_stats_index(), eager->tournament_index()}) {
        for (Window* window : {eager.get(), deferred.get()}) {
            window->tabs()->setCurrentIndex(index);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
        // Both Global Stats tabs show the view of their last refresh.
        const auto shown = [](const Window& window) {
            // The null check has to come first: the deferred ledger may not be made yet when the
            // wait first asks, and view_pending() would then be called through a null pointer.
            return window.global_ledger() != nullptr && !window.global_ledger()->view_pending();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(*eager) && shown(*deferred); }, 30000));
        // Both labs have their Advisor evidence: an update still on its way
        // shows as "Updating Advisor evidence…" in one of them only.
        const auto evidence = [](const Window& window) { return window.tournament_lab()->banner()->context()->text(); };
        // Equal texts are not enough, since both labs could read "Updating…" at the same moment
        // and then finish at different times, between the two grabs. The texts streamed after the
        // assertion are read only when it fails, so they show the state at the timeout.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evidence(*eager) == evidence(*deferred) &&
                       !evidence(*eager).startsWith(QStringLiteral("Updating"));
            },
            30000))
            << evidence(*eager).toStdString() << " / " << evidence(*deferred).toStdString();
        // Grabs the tab's own widget, which in the deferred window is the holder, so a margin or a
        // gap between holder and page would show up as a difference too.
        const QImage first = eager->tabs()->currentWidget()->grab().toImage();
        const QImage second = deferred->tabs()->currentWidget()->grab().toImage();
        // Images of different sizes are never equal, so the size is checked separately: a failure
        // here points to layout, while a failure of the next line alone points to what was
        // painted.
        EXPECT_EQ(first.size(), second.size()) << index;
        EXPECT_TRUE(first == second) << index;
    }
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, TheCardsPageShowsTheSamePictureAsOneMadeAtOnce) {
    WindowWorld eager_world;
    WindowWorld deferred_world;
    auto eager = eager_world.make();
    auto deferred = deferred_world.make({}, {}, true);
    for (Window* window : {eager.get(), deferred.get()}) {
        window->resize(1600, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->tabs()->setCurrentIndex(2);
    }
    // Needs no wait: whether the first-paint steps or the tab change came first, the page must
    // exist once its tab has been selected.
    ASSERT_NE(deferred->card_collection(), nullptr);
    EXPECT_EQ(deferred->card_collection()->parentWidget(), deferred->tabs()->widget(2));
    // Both list their cards, then paint them the same.
    for (Window* window : {eager.get(), deferred.get()}) {
        // The dataset is null until the card list has arrived, and each window loads its own.
        // Grabbing before both have one could compare an empty list with a filled one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->card_collection()->controller()->dataset() != nullptr; },
                                    20000));
    }
    // Lets the remaining first-paint steps finish, so that none of them runs while the pictures
    // are being compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
    QImage first;
    QImage second;
    // Grabs both pages anew on every try, because having a dataset does not mean that the page has
    // finished painting it. The test passes at the first moment the two agree.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = eager->card_collection()->grab().toImage();
            second = deferred->card_collection()->grab().toImage();
            return first == second;
        },
        20000));
    EXPECT_EQ(first.size(), second.size());
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, ACardsActionMakesThePageFirst) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    ASSERT_EQ(window->card_collection(), nullptr);
    (void)window->commands().bridge()->invoke("app._show_collection_reserve");
    // No event-loop turn lies between the command and this check, so the command itself must have
    // made the page; work left to a later turn would fail here.
    ASSERT_NE(window->card_collection(), nullptr);
    // The host and the window must hand out the same page. Were they to differ, commands sent
    // through one would not reach the page seen through the other.
    EXPECT_EQ(window->cards_page_host()->page(), window->card_collection());
    EXPECT_EQ(window->tabs()->currentIndex(), 2);
    window->close();
}

TEST(WindowDeferredPages, FealtIsMadeInItsTabWithItsHelpAndWheelAreas) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    QTabWidget* tabs = window->tabs();
    EXPECT_EQ(window->fealt_page(), nullptr);
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Fealt"));
    QWidget* place = tabs->widget(3);
    // Waits for the Fealt page itself, as nothing later in this test depends on the other pages
    // being there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->fealt_page() != nullptr; }, 10000));
    FealtPageHost* host = window->fealt_page();
    // What fealt_page() returns is a host object; the widget that goes into the tab is its page(),
    // so that is the one whose parent must be the holder.
    EXPECT_EQ(host->page()->parentWidget(), place);
    EXPECT_EQ(tabs->widget(3), place);
    // The help the constructor gives the page's controls.
    ASSERT_NE(host->friend_input, nullptr);
    EXPECT_FALSE(host->friend_input->toolTip().isEmpty());
    for (QAbstractScrollArea* area : window->fealt_wheel_areas()) EXPECT_TRUE(has_wheel_area(*window, area));
    window->close();
}

TEST(WindowDeferredPages, AFealtActionMakesThePageFirst) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    // Checks that the page is still missing just before the call, which makes the call the only
    // thing that can have made it when it is found below.
    ASSERT_EQ(window->fealt_page(), nullptr);
    window->_show_fealt_players();
    ASSERT_NE(window->fealt_page(), nullptr);
    EXPECT_EQ(window->tabs()->currentIndex(), 3);
    window->close();
}

TEST(WindowDeferredPages, FealtAndStreamReplaysReadTheSameAsPagesMadeAtOnce) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    // Stream Replays takes its records and its source line from the account
    // cache while the Fealt page is still to be made.
    ASSERT_NE(deferred->history_made(), nullptr);
    ASSERT_EQ(deferred->fealt_page(), nullptr);
    // Guards the comparison that follows: without it, two empty source lines would count as equal
    // and prove nothing.
    EXPECT_FALSE(eager->stream_replays()->source_label()->text().isEmpty());
    EXPECT_EQ(deferred->stream_replays()->source_label()->text(), eager->stream_replays()->source_label()->text());
    EXPECT_EQ(deferred->stream_replays()->rows().size(), eager->stream_replays()->rows().size());
    // The windows are shown only now because waiting for exposure turns the event loop, and the
    // checks above need the Fealt page to be still unmade.
    for (Window* window : {eager.get(), deferred.get()}) {
        window->resize(1600, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->tabs()->setCurrentIndex(3);
    }
    ASSERT_NE(deferred->fealt_page(), nullptr);
    // The holder lays the page out before it is painted.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return deferred->fealt_page()->page()->size() == eager->fealt_page()->page()->size(); }, 10000));
    // Grabs the page itself instead of the tab's widget. That is why the sizes had to agree first:
    // a page not yet laid out by its holder would give an image of another size.
    const QImage first = eager->fealt_page()->page()->grab().toImage();
    const QImage second = deferred->fealt_page()->page()->grab().toImage();
    EXPECT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, TheCardsPageAsksForItsCardListWhenFirstShown) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_TRUE(windows.show());
    // The page made at once lists its cards hidden; the later one only once
    // every first-paint step has run and the page is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eager->card_collection()->controller()->dataset() != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
    // A short pause with the loop running, so that a card request queued by the last step would
    // have its chance to start. The null dataset below then tells that the hidden page has not
    // loaded its list by this time.
    QTest::qWait(50);
    EXPECT_EQ(deferred->card_collection()->controller()->dataset(), nullptr);
    for (Window* window : {eager.get(), deferred.get()}) window->tabs()->setCurrentIndex(2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return deferred->card_collection()->controller()->dataset() != nullptr; }, 20000));
    // The eager page already had its dataset from the wait above, so both counts are read from
    // loaded lists.
    EXPECT_EQ(deferred->card_collection()->controller()->results().size(),
              eager->card_collection()->controller()->results().size());
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, SpyReportsTheInspectorAndGlobalDecksAreMadeAfterTheFirstTurnInTheirPlaces) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    // Spy Reports sits in the Advisor's inner tabs, not in the window's main ones, so its place is
    // looked up here while the inspector and Global decks are found through tabs().
    QTabWidget* sections = window->advisor_pages();
    EXPECT_EQ(window->observer_page(), nullptr);
    EXPECT_EQ(window->catalog_library(), nullptr);
    EXPECT_EQ(window->published_meta(), nullptr);
    EXPECT_EQ(window->tabs()->tabText(6), QStringLiteral("Published meta"));
    QWidget* inspector_place = window->tabs()->widget(6);
    EXPECT_EQ(sections->tabText(SPY_REPORTS_SECTION), QStringLiteral("Spy Reports"));
    EXPECT_EQ(window->catalog_index(), 8);
    EXPECT_EQ(window->tabs()->tabText(8), QStringLiteral("Global decks"));
    QWidget* spy_place = sections->widget(SPY_REPORTS_SECTION);
    QWidget* catalog_place = window->tabs()->widget(8);
    // The lab serves as the sign that the steps before it have run; the three pages below are
    // asserted without waits of their own, which holds only while the lab is made no earlier than
    // they are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->tournament_lab() != nullptr; }, 10000));
    ASSERT_NE(window->observer_page(), nullptr);
    ASSERT_NE(window->catalog_library(), nullptr);
    ASSERT_NE(window->published_meta(), nullptr);
    EXPECT_EQ(window->published_meta()->parentWidget(), inspector_place);
    EXPECT_EQ(window->tabs()->widget(6), inspector_place);
    EXPECT_EQ(window->observer_page()->parentWidget(), spy_place);
    EXPECT_EQ(sections->widget(SPY_REPORTS_SECTION), spy_place);
    // QScrollArea puts its widget inside its viewport, so the scroll area is two parents up:
    // library, viewport, scroll area, then the holder. If the library were placed without a scroll
    // area, the cast would give null and the next line would stop the test.
    auto* scroll = qobject_cast<QScrollArea*>(window->catalog_library()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->parentWidget(), catalog_place);
    EXPECT_EQ(window->tabs()->widget(8), catalog_place);
    // The page keeps the device's editions the window's calculations read.
    EXPECT_NE(&window->catalog_library()->edition_store(), nullptr);
    window->close();
}

TEST(WindowDeferredPages, OpeningSpyReportsAGlobalDeckOrTheInspectorsRefreshMakesThePageFirst) {
    WindowWorld world;
    auto window = world.make({}, {}, true);
    ASSERT_EQ(window->observer_page(), nullptr);
    bool made_when_changed = false;
    // Listens to the inner tabs, where Spy Reports lives. As the command switches the section, the
    // flag notes whether the page was already there when the change was announced.
    QObject::connect(window->advisor_pages(), &QTabWidget::currentChanged, window.get(),
                     [&] { made_when_changed = window->observer_page() != nullptr; });
    (void)window->commands().bridge()->invoke("app.show_spy_reports");
    EXPECT_TRUE(made_when_changed);
    ASSERT_NE(window->observer_page(), nullptr);
    EXPECT_EQ(window->advisor_pages()->currentIndex(), SPY_REPORTS_SECTION);

    // Still null although Spy Reports has just been opened: an action makes the page it needs and
    // leaves the others for their own turn. The command that follows gets an empty map as its
    // deck, and the page must be there even so.
    ASSERT_EQ(window->catalog_library(), nullptr);
    (void)window->commands().bridge()->invoke("app._open_global_catalog_deck", {Value::map({})});
    ASSERT_NE(window->catalog_library(), nullptr);

    // The same check for the inspector: neither of the two commands before may have made it, so
    // the refresh has to.
    ASSERT_EQ(window->published_meta(), nullptr);
    (void)window->commands().bridge()->invoke("app.refresh_published_meta");
    ASSERT_NE(window->published_meta(), nullptr);
    window->close();
}

TEST(WindowDeferredPages, TheFirstSpyReportsLoadEndsAsInAPageMadeAtOnce) {
    // Both windows answer the load queued when they open with a failure of
    // their unreachable account server: the page is made to take it.
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_EQ(deferred->observer_page(), nullptr);
    // Called while the deferred window still has no observer page, so the wait must cope with
    // that. The lines below use the page unchecked and rely on the load having made it.
    for (Window* window : {eager.get(), deferred.get()}) ASSERT_TRUE(wait_first_observer_load(*window));
    EXPECT_EQ(deferred->observer_page()->status->text(), eager->observer_page()->status->text());
    EXPECT_EQ(deferred->observer_page()->state().dataset_revision, eager->observer_page()->state().dataset_revision);
    EXPECT_EQ(deferred->observer_page()->artifact(), eager->observer_page()->artifact());
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, SpyReportsAndGlobalDecksShowTheSamePictureAsPagesMadeAtOnce) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_TRUE(windows.show());
    // Both loads must be over before any picture is taken, or a status text could change in one
    // window between the two grabs.
    for (Window* window : {eager.get(), deferred.get()}) ASSERT_TRUE(wait_first_observer_load(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
    // Takes a function instead of a widget so that the widget is looked up again on each try. When
    // time runs out, the two images still hold the last pair, so the size check tells a layout
    // difference from a painted one; the result goes back to the caller, whose own expectation
    // names the page.
    const auto same_picture = [&](const std::function<QWidget*(Window&)>& shown) {
        QImage first;
        QImage second;
        const bool same = QTest::qWaitFor(
            [&] {
                first = shown(*eager)->grab().toImage();
                second = shown(*deferred)->grab().toImage();
                return first == second;
            },
            20000);
        EXPECT_EQ(first.size(), second.size());
        return same;
    };
    for (Window* window : {eager.get(), deferred.get()}) {
        (void)window->commands().bridge()->invoke("app.show_spy_reports");
    }
    // The first comparison covers only the section inside the Advisor's tabs; the next one
    // switches the main tabs and covers the whole Global decks tab.
    EXPECT_TRUE(same_picture([](Window& window) { return window.advisor_pages()->currentWidget(); }));
    for (Window* window : {eager.get(), deferred.get()}) window->tabs()->setCurrentIndex(window->catalog_index());
    EXPECT_TRUE(same_picture([](Window& window) { return window.tabs()->currentWidget(); }));
    eager->close();
    deferred->close();
}

// What the capture panel and the record list show, as a user reads them.
struct HistoryReading {
    QString path;
    QString name;
    bool fields_enabled = false;
    QString button;
    bool button_enabled = false;
    QString capture_status;
    QString rank_status;
    // A table's row count is never negative, so -1 marks a reading that was not filled in and
    // cannot pass for an empty list.
    int records = -1;
    int section = -1;
    bool operator==(const HistoryReading&) const = default;
};

// The page, its tab and the section tabs are used without null checks, so a deferred window may be
// read only after Match History has been made. The three capture inputs are folded into one flag
// that is true only if all are enabled: path and name enabled with the browse button disabled
// reads as false.
HistoryReading read_history(Window& window) {
    MatchHistoryPage* page = window.history_page();
    MatchHistoryTab* tab = window.history_tab();
    return HistoryReading{
        .path = page->capture_path()->text(),
        .name = page->capture_name()->text(),
        .fields_enabled = page->capture_path()->isEnabled() && page->capture_name()->isEnabled() &&
                          page->browse_button()->isEnabled(),
        .button = page->capture_button()->text(),
        .button_enabled = page->capture_button()->isEnabled(),
        .capture_status = page->capture_status()->text(),
        .rank_status = page->rank_status()->text(),
        .records = tab->records_table->rowCount(),
        .section = window.matches_subtabs()->currentIndex(),
    };
}

TEST(WindowDeferredPages, MatchHistoryIsMadeAfterTheFirstTurnInItsTabAsAtOnce) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    QTabWidget* tabs = deferred->tabs();
    EXPECT_EQ(deferred->history_page(), nullptr);
    EXPECT_EQ(deferred->stream_replays(), nullptr);
    EXPECT_EQ(deferred->matches_subtabs(), nullptr);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Match History"));
    // The sidebar lists the sections at their places before the page is made.
    EXPECT_EQ(deferred->rank_timeline_index(), eager->rank_timeline_index());
    EXPECT_EQ(deferred->stream_replays_index(), eager->stream_replays_index());
    QWidget* place = tabs->widget(1);

    // Records the window reads before the page is made: the page lists them.
    for (Window* window : {eager.get(), deferred.get()}) {
        // Each world has its own store, so the records are saved in both. The result is the number
        // saved: two different records must give 2, and the lists are expected to hold 2 rows
        // later.
        ASSERT_EQ(window->store()->save_imported_many(
                      std::vector<Value>{test::write_loop_record(1), test::write_loop_record(2)}),
                  2);
        window->refresh_local();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->history_page() != nullptr; }, 10000));
    EXPECT_EQ(deferred->history_page()->parentWidget(), place);
    EXPECT_EQ(tabs->widget(1), place);
    ASSERT_NE(deferred->stream_replays(), nullptr);
    EXPECT_EQ(deferred->matches_subtabs()->tabText(deferred->stream_replays_index()), QStringLiteral("Stream Replays"));
    EXPECT_EQ(deferred->matches_subtabs()->tabText(deferred->rank_timeline_index()), QStringLiteral("Rank Timeline"));
    // The wheel areas are registered when the page is made, not when its tab is opened; nothing in
    // this test selects Match History.
    for (QAbstractScrollArea* area : deferred->history_tab()->wheel_areas()) EXPECT_TRUE(has_wheel_area(*deferred, area));
    EXPECT_TRUE(has_wheel_area(*deferred, deferred->stream_replays()->table()));
    // The help the constructor gives the page's controls.
    EXPECT_EQ(deferred->history_page()->capture_button()->toolTip(), eager->history_page()->capture_button()->toolTip());

    // Both have had their first-paint steps: the list is filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
    // Only the eager list is waited for by its count of 2. The deferred list gets no wait of its
    // own, and the comparison of records below requires it to have 2 rows by then as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eager->history_tab()->records_table->rowCount() == 2; }, 10000));
    const HistoryReading first = read_history(*eager);
    const HistoryReading second = read_history(*deferred);
    // Makes sure that something was really read, since two blank readings would agree on every
    // text. The fields are then compared one by one, so a failure names the one that differs.
    EXPECT_FALSE(first.button.isEmpty());
    EXPECT_EQ(first.path, second.path);
    EXPECT_EQ(first.name, second.name);
    EXPECT_EQ(first.fields_enabled, second.fields_enabled);
    EXPECT_EQ(first.button, second.button);
    EXPECT_EQ(first.button_enabled, second.button_enabled);
    EXPECT_EQ(first.capture_status, second.capture_status);
    EXPECT_EQ(first.rank_status, second.rank_status);
    EXPECT_EQ(first.records, second.records);
    EXPECT_EQ(first.section, second.section);
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, TheCapturePanelTakesWhatItWasGivenBeforeThePageWasMade) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_EQ(deferred->history_page(), nullptr);
    // The capture and rank roads write the panel while the page is to be made;
    // the last of each is what the made page shows, and what the roads read back.
    for (Window* window : {eager.get(), deferred.get()}) {
        // The path is written twice so that the order matters: "/games/first" must be gone and
        // "/games/Hearthstone" kept. A page that took the first value, or a window that refused a
        // second, would fail on the path.
        window->set_capture_path_text(QStringLiteral("/games/first"));
        window->set_capture_path_text(QStringLiteral("/games/Hearthstone"));
        window->set_capture_name_text(QStringLiteral("Wanderer"));
        window->set_capture_fields_enabled(false);
        window->set_capture_button(QStringLiteral("Stop match detection"), false);
        window->set_capture_status(QStringLiteral("Waiting for a game"));
        window->set_rank_status(QStringLiteral("Rank: Gold 4"));
    }
    // Writing to the panel must not make the page. With no page there, the two getters below have
    // to answer from the values the window holds for it.
    EXPECT_EQ(deferred->history_page(), nullptr);
    EXPECT_EQ(deferred->capture_path_text(), QStringLiteral("/games/Hearthstone"));
    EXPECT_EQ(deferred->capture_name_text(), QStringLiteral("Wanderer"));
    // Makes the page now, without an event-loop turn, so the readings that follow show what was
    // handed over at its making and not the work of a later refresh.
    ASSERT_NE(deferred->history_made(), nullptr);
    const HistoryReading first = read_history(*eager);
    const HistoryReading second = read_history(*deferred);
    // Values are checked against the text that was written as well as against the eager window, so
    // the test also fails if both windows lost them in the same way.
    EXPECT_EQ(second.path, QStringLiteral("/games/Hearthstone"));
    EXPECT_EQ(first.path, second.path);
    EXPECT_EQ(first.name, second.name);
    EXPECT_FALSE(second.fields_enabled);
    EXPECT_EQ(first.fields_enabled, second.fields_enabled);
    EXPECT_EQ(second.button, QStringLiteral("Stop match detection"));
    // The accessible name must follow the button's text, also when that text was set before the
    // button existed; otherwise a screen reader would announce another action than the one shown.
    EXPECT_EQ(deferred->history_page()->capture_button()->accessibleName(), second.button);
    EXPECT_EQ(first.button_enabled, second.button_enabled);
    EXPECT_EQ(first.capture_status, second.capture_status);
    EXPECT_EQ(first.rank_status, second.rank_status);
    eager->close();
    deferred->close();
}

TEST(WindowDeferredPages, AHistoryCommandBeforeTheFirstPaintMakesThePageFirst) {
    // Here page is the index expected in the window's main tabs and section the one in the tabs
    // inside Match History; run is what the test does before any event-loop turn.
    struct Case {
        const char* name;
        std::function<void(Window&)> run;
        int page;
        int section;
    };
    // Opening section 3 leads to main tab 1 with section 3. The sidebar leads to tab 1 with
    // section 2. Moving the record list by 1 makes the page too but leaves the user on tab 0, so a
    // command that needs the page does not have to bring it to the front.
    const std::vector<Case> cases = {
        {"open a section", [](Window& w) { (void)w.commands().bridge()->invoke("app._open_history_section", {Value(3)}); },
         1, 3},
        {"the sidebar's Match History",
         [](Window& w) { (void)w.commands().bridge()->invoke("app._history_navigation_clicked"); }, 1, 2},
        {"move the record list", [](Window& w) { (void)w.commands().bridge()->invoke("app._move_records_page", {Value(1)}); },
         0, 2},
    };
    // Each case gets a fresh world and window, because a page made by one case would hide whether
    // the next command makes it. An ASSERT that fails ends the whole test, so later cases are then
    // not run; the trace names the case it happened in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWorld world;
        auto window = world.make({}, {}, true);
        ASSERT_EQ(window->history_page(), nullptr);
        c.run(*window);
        ASSERT_NE(window->history_page(), nullptr);
        ASSERT_NE(window->stream_replays(), nullptr);
        // Both indexes are read straight after the command: making the page must not disturb the
        // selection that the command leaves behind.
        EXPECT_EQ(window->tabs()->currentIndex(), c.page);
        EXPECT_EQ(window->matches_subtabs()->currentIndex(), c.section);
        EXPECT_EQ(window->history_page()->parentWidget(), window->tabs()->widget(1));
        // The later step finds it made and leaves it.
        MatchHistoryPage* page = window->history_page();
        // Once the lab exists, the step for Match History has had its turn, so an unchanged
        // pointer shows that it kept the page and whatever the command had set on it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->tournament_lab() != nullptr; }, 10000));
        EXPECT_EQ(window->history_page(), page);
        window->close();
    }
}

TEST(WindowDeferredPages, MatchHistoryShowsTheSamePictureAsAPageMadeAtOnce) {
    EagerAndDeferred windows;
    auto& eager = windows.eager;
    auto& deferred = windows.deferred;
    ASSERT_TRUE(windows.show());
    // All pages are in place before the first section is opened, so this test compares how the
    // made pages look and leaves the early roads to the tests above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deferred->tournament_lab() != nullptr; }, 10000));
    // Walks through three sections on the same pair of windows, so the later pictures also cover
    // switching away from a section already shown. The indexes are taken from the eager window and
    // must mean the same sections in the deferred one.
    for (int section : {eager->rank_timeline_index(), 0, eager->stream_replays_index()}) {
        SCOPED_TRACE(section);
        for (Window* window : {eager.get(), deferred.get()}) window->_open_history_section(section);
        QImage first;
        QImage second;
        // Tries again until the pictures agree, as either window may still be filling or painting
        // the section just opened. On a timeout the images keep the last pair, which the size
        // check below then reads.
        const bool same = QTest::qWaitFor(
            [&] {
                first = eager->history_page()->grab().toImage();
                second = deferred->history_page()->grab().toImage();
                return first == second;
            },
            20000);
        EXPECT_EQ(first.size(), second.size());
        EXPECT_TRUE(same);
    }
    eager->close();
    deferred->close();
}

}  // namespace
}  // namespace lorvane::ui
