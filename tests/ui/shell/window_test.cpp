// The main window over a fresh profile: its session, page stack, page table,
// commands and history relay, with real widgets.
#include "ui/shell/window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "account/published/card_collection_sync.h"
#include "account/published/publication_kit.h"
#include "account/session/account_state_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "support/expect_error.h"
#include "runtime/profile/profile_paths.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/database/snapshot_repository.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"
#include "runtime/calculation/result_buffer.h"
#include "ui/core/command_group.h"
#include "ui/core/jobs.h"
#include "tracking/live/capture_control.h"
#include "tracking/rank/rank_window.h"
#include "ui/history/match_history_page.h"
#include "capture/live/overlay_snapshot.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/estimation/recipe_state_store.h"
#include "engine/settings/client_settings.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_state.h"
#include "tracking/rank/region_state.h"
#include "ui/advisor/advisor_page.h"
#include "features/catalog/global_decks/global_decks_model.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/collection/cards_page.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/fealt/deck_roster.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/fealt/fealt_page.h"
#include "ui/core/latest_calculation.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/observer/observer_view.h"
#include "ui/overlay/overlay_controller.h"
#include "ui/overlay/overlay_settings_dialog.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window_ports.h"
#include "ui/shell/window_shutdown.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/update/update_controller.h"
#include "ui/widgets/help_controls.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

// Covers the two states a store can be in when a window takes it over. Without a session, the
// window starts one and the epoch rises by exactly one. With a session for Old#1 already running,
// the epoch stays and only the user record is replaced, so the window then reports Wanderer#1.
TEST(Window, StartsOrReplacesTheSessionOfItsAccountStore) {
    WindowWorld world;
    auto fresh = std::make_shared<account::AccountStateStore>("p");
    // Read before the window is built, because building it is what moves the epoch.
    const auto epoch = fresh->snapshot()->session_epoch;
    auto window = world.make(fresh);
    EXPECT_TRUE(fresh->snapshot()->active);
    EXPECT_EQ(fresh->snapshot()->session_epoch, epoch + 1);
    EXPECT_EQ(window->versions(), fresh->versions());
    // The first window is destroyed before the second is built, since both are made from the same
    // world.
    window.reset();

    auto active = std::make_shared<account::AccountStateStore>("p");
    active->start_session(user_record(5, "Old#1"));
    // Taken after start_session, so the later comparison shows only what building the window does
    // to the epoch and not the step made here.
    const auto started = active->snapshot()->session_epoch;
    window = world.make(active);
    EXPECT_EQ(active->snapshot()->session_epoch, started);
    EXPECT_EQ(window->user()["battle_tag"].as_string(), "Wanderer#1");
}

TEST(Window, RefusesACatalogOnAnotherRegistry) {
    WindowWorld world;
    // Built without a version registry, unlike the catalog_of helper further down, which passes
    // account->versions(). This catalog therefore does not share the registry of the account store
    // the window uses, and construction has to fail instead of running with two.
    auto catalog = std::make_shared<cards::MetadataCatalogRepository>(world.dir.path());
    test::expect_error<ValueError>([&] { (void)world.make({}, catalog); }, ONE_VERSION_AUTHORITY);
}

// Tabs, page metadata and navigation buttons are parallel lists joined by the page index. Moving
// or inserting a page shifts all of them, so the fixed indices here have to change together with
// the window.
TEST(Window, BuildsTheTwelvePagesWithTheirIndicesAndTitles) {
    WindowWorld world;
    auto window = world.make();
    QTabWidget* tabs = window->tabs();
    // Fatal on purpose: the checks below index up to 11 and would read past the end of a shorter
    // list.
    ASSERT_EQ(tabs->count(), 12);
    ASSERT_EQ(window->page_meta().size(), 12U);
    EXPECT_EQ(window->page_meta()[11], shell::TOURNAMENT_PAGE_META);
    EXPECT_EQ(window->catalog_index(), 8);
    EXPECT_EQ(window->global_stats_index(), 10);
    EXPECT_EQ(window->tournament_index(), 11);
    // Hidden pages still occupy their index, which is why the catalog sits at 8 and the global
    // stats at 10. Together the two loops name each index from 0 to 11 once, so a page whose
    // visibility changes is noticed in either direction.
    for (int hidden : {4, 5, 6, 7, 9}) EXPECT_FALSE(tabs->isTabVisible(hidden)) << hidden;
    for (int shown : {0, 1, 2, 3, 8, 10, 11}) EXPECT_TRUE(tabs->isTabVisible(shown)) << shown;

    QTabWidget* history = window->matches_subtabs();
    ASSERT_EQ(history->count(), 4);
    EXPECT_EQ(history->tabText(window->stream_replays_index()), "Stream Replays");
    EXPECT_EQ(window->stream_replays_index(), 3);
    // The history opens on its third sub-tab, not its first, while the second one exists but is
    // hidden.
    EXPECT_EQ(history->currentIndex(), 2);
    EXPECT_FALSE(history->isTabVisible(1));

    // Without a validated card universe there is no capture encoder, and the
    // status line says so instead of the welcome.
    EXPECT_EQ(window->capture_encoder(), nullptr);
    EXPECT_EQ(window->status()->text().toStdString(),
              std::string(CAPTURE_NEEDS_UNIVERSE) + "Cached card state is not validated");
    EXPECT_EQ(window->chrome().page_title->text(), "Matchup Advisor");
    EXPECT_EQ(window->navigation().nav_buttons.size(), 12U);
    EXPECT_EQ(window->windowTitle(), "Lorvane");
    EXPECT_EQ(window->minimumSize(), QSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT));
}

// A click goes through the command layer, so it obeys the session. While the session lives, the
// button moves the stack to page 10. After the session is retired, the same kind of click changes
// no page and leaves its refusal in the status line.
TEST(Window, PageButtonsRouteThroughCommandsAndRefuseAfterTheSessionEnds) {
    WindowWorld world;
    auto window = world.make();
    // The button list is addressed by page index, so at(10) is the button of the page at tab 10.
    QPushButton* global_stats = window->navigation().nav_buttons.at(10);
    ASSERT_NE(global_stats, nullptr);
    QTest::mouseClick(global_stats, Qt::LeftButton);
    EXPECT_EQ(window->tabs()->currentIndex(), 10);
    EXPECT_EQ(window->chrome().page_title->text(), "Global Stats");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". Changing the page must not wipe the capture notice from the status line.
    EXPECT_EQ(window->status()->text().toStdString().rfind(CAPTURE_NEEDS_UNIVERSE, 0), 0U);

    // Retiring the session does not clear the user record: the battle tag can still be read
    // afterwards, and only the commands stop working.
    window->_retire_account_session();
    EXPECT_EQ(window->user()["battle_tag"].as_string(), "Wanderer#1");
    QPushButton* cards = window->navigation().nav_buttons.at(2);
    ASSERT_NE(cards, nullptr);
    QTest::mouseClick(cards, Qt::LeftButton);
    // Still page 10 from the first click. An index of 2 would mean the button had moved the tabs
    // without asking the command layer.
    EXPECT_EQ(window->tabs()->currentIndex(), 10);
    EXPECT_EQ(window->status()->text().toStdString(),
              "Unable to complete action: This application session is no longer current");
}

// A progress callback belongs to the session that was current when it was obtained. The test calls
// one from another thread, one after its session was replaced, and one after the window was
// destroyed.
TEST(Window, RelaysHistoryProgressForTheCurrentSessionOnly) {
    WindowWorld world;
    auto window = world.make();
    auto report = window->history_progress_callback();
    // The main thread is blocked in join while report runs, so report must return without waiting
    // for the main thread's event loop. The text shows up only once qWaitFor processes events.
    std::thread([&] { report("Importing 3 of 9"); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->status()->text() == "Importing 3 of 9"; }, 5000));

    // Obtained before the session changes, which ties it to the one about to end. The next session
    // is started for user 5 as well, so it is the session and not the user id that makes this
    // callback stale.
    auto stale = window->history_progress_callback();
    window->account_state()->end_session();
    window->account_state()->start_session(user_record(5));
    stale("Old session");
    // There is no event to wait for when nothing should happen. Several rounds of event processing
    // give a wrongly relayed message the chance to arrive before the status line is checked.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_NE(window->status()->text(), "Old session");
    report = window->history_progress_callback();
    report("New session");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->status()->text() == "New session"; }, 5000));

    // After the window is gone a call is dropped.
    window.reset();
    // The callback outlives its window here, so it must not rely on the window still existing when
    // it is called.
    report("Nobody listens");
    QCoreApplication::processEvents();
}

// Each case runs in its own world, so a snapshot seeded for one case cannot be restored in the
// next. The cached snapshot is kept only if its history is "relevant" and its age lies between
// zero and one hour.
TEST(Window, RestoresARecentRelevantGlobalSnapshotOnly) {
    struct Case {
        const char* name;
        // Seconds before the world's clock. The limit is inclusive: 3600 is kept and 3601 is
        // dropped. A negative age puts fetched_at in the future, and -5 is refused as well.
        double age;
        const char* history;
        bool kept;
    };
    for (const Case& item : {Case{"fresh", 60.0, "relevant", true}, Case{"an hour old", 3600.0, "relevant", true},
                             Case{"too old", 3601.0, "relevant", false}, Case{"future", -5.0, "relevant", false},
                             Case{"not relevant", 60.0, "recent", false}}) {
        WindowWorld world;
        const Value cascade = Value::map({{"history", Value(item.history)},
                                          {"fetched_at", Value(world.now->load() - item.age)},
                                          {"views", Value::list({Value("v")})}});
        // Seeded before the window is made, because the window restores the snapshot while it is
        // being built.
        world.seed("global_cascade", cascade);
        auto window = world.make();
        if (item.kept) {
            EXPECT_EQ(window->global_snapshot(), cascade) << item.name;
        } else {
            EXPECT_EQ(window->global_snapshot(), Value::map({})) << item.name;
        }
        // Restoring a snapshot must not fill the patches, so they are empty whether the snapshot
        // was kept or not.
        EXPECT_EQ(window->patches(), Value::list({})) << item.name;
    }
}

// A handed registry is used only if both its universe_uid and its universe_id equal the stored
// ones. With 13 and "u-35" stored, a handed 14 with "u-35" fails on the version and 13 with "u-36"
// fails on the universe. In both cases the window falls back to the stored registry.
TEST(Window, TakesAHandedRegistryOnlyWhenTheStoreHoldsThatUniverseAtThatVersion) {
    const Value stored = Value::map({{"universe_id", Value(13)}, {"universe_uid", Value("u-35")},
                                     {"patch_number", Value(35)}});
    // Builds a registry that leaves out any field given as null. The extra "handed" entry keeps it
    // unequal to the stored registry even when both identifiers match, so the comparison below can
    // tell which of the two the window took.
    const auto handed = [&](const Value& id, const Value& uid) {
        std::vector<Value::Entry> fields{{"patch_number", Value(35)}, {"handed", Value(true)}};
        if (!id.is_null()) fields.emplace_back("universe_id", id);
        if (!uid.is_null()) fields.emplace_back("universe_uid", uid);
        return Value::map(std::move(fields));
    };
    struct Case {
        const char* name;
        Value registry;
        bool taken;
    };
    const std::vector<Case> cases{
        {"the same universe and version", handed(Value(13), Value("u-35")), true},
        {"another version", handed(Value(14), Value("u-35")), false},
        {"another universe", handed(Value(13), Value("u-36")), false},
        {"no universe named", handed(Value(13), Value()), false},
        {"no version named", handed(Value(), Value("u-35")), false},
        {"nothing handed", Value(), false},
    };
    for (const Case& item : cases) {
        WindowWorld world;
        world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), stored);
        auto window = world.make({}, {}, false, item.registry);
        EXPECT_EQ(window->deck_resolver().registry(), item.taken ? item.registry : stored) << item.name;
        // The same for each case, since a registry naming another universe is never taken:
        // whichever registry wins, its universe is "u-35".
        EXPECT_EQ(window->fealt_state()->snapshot()->scope().universe_uid, "u-35") << item.name;
    }
}

// The account file's bytes: the database and its write-ahead log.
std::string window_test_file_bytes(const std::filesystem::path& database) {
    std::string bytes;
    for (const std::filesystem::path& path : {database, std::filesystem::path(database.string() + "-wal")}) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened adds no bytes here, so a database without a write-ahead log
        // can still be compared.
        bytes += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Marks where one file ends. Without it, "ab" followed by "c" and "a" followed by "bc"
        // would give the same string, and content moving between the two files could go unseen.
        bytes += '\0';
    }
    return bytes;
}

// Start-up hands the window the registry it has just written to the store it
// hands over: the window leaves the file as it is, and reads as a window that
// read the registry back from the file.
TEST(Window, LeavesTheFileAsItIsForTheRegistryStartUpJustWrote) {
    WindowWorld world;
    // The folder of user 5 on the world's server. The test needs the path itself, both to open a
    // store there and to compare the file's bytes.
    const auto folder = runtime::resolve_profile_paths(world.dir.path()).account(world.api->base(), Value(5));
    // The catalog is put on the account store's version registry, because the window refuses a
    // catalog that is on another one.
    const auto catalog_of = [&](const std::shared_ptr<account::AccountStateStore>& account) {
        return std::make_shared<cards::MetadataCatalogRepository>(world.dir.path(), nullptr, std::nullopt,
                                                                  std::nullopt, account->versions());
    };
    Value registry = account::test_kit::universe_13().registry;
    ASSERT_EQ(registry["validated"], Value(true));
    {
        auto account = std::make_shared<account::AccountStateStore>("p");
        const auto catalog = catalog_of(account);
        // Hydrating once yields the complete registry, and the assertion on the next line requires
        // a second pass to hand back the same one. Only such a settled registry can go through a
        // window without giving it anything new to write.
        registry = account::hydrate_capture_registry(registry, world.dir.path(), catalog);
        ASSERT_TRUE(account::hydrate_capture_registry(registry, world.dir.path(), catalog).same(registry));
    }
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), registry);
    Value read_resolver;
    Value read_publication;
    {
        // This first window gets no registry and has to read it from the file. What it ends up
        // with is copied out of the block as the yardstick for the second window, and the block
        // closes it before the file is opened again.
        auto account = std::make_shared<account::AccountStateStore>("p");
        auto window = world.make(account, catalog_of(account));
        read_resolver = window->deck_resolver().registry();
        read_publication = window->publication_state().registry();
        ASSERT_NE(window->capture_encoder(), nullptr);
    }
    ASSERT_EQ(read_resolver, registry);

    auto account = std::make_shared<account::AccountStateStore>("p");
    // Opened on the registry of the account store that is handed to the window with it, so that
    // the store, the account and the catalog all share one version registry.
    auto store = std::make_shared<store::PersistentDataManager>(folder.database(), nullptr, account->versions());
    // Plays the part of start-up. The write comes before the bytes are recorded, so a difference
    // found later can only come from building the window.
    store->cache(store::CARD_UNIVERSE_REGISTRY, registry);
    const std::string before = window_test_file_bytes(folder.database());
    auto window = world.make(account, catalog_of(account), false, registry, store);
    ASSERT_EQ(window->store(), store);
    // Compared straight after construction and before the store is read again, so the check covers
    // the window's own work alone.
    EXPECT_EQ(window_test_file_bytes(folder.database()), before);
    // Stricter than the equality used for the stored copies below: the resolver has to hold the
    // very registry it was handed, not one read back from the file.
    EXPECT_TRUE(window->deck_resolver().registry().same(registry));
    EXPECT_EQ(window->publication_state().registry(), read_publication);
    EXPECT_NE(window->capture_encoder(), nullptr);
    EXPECT_EQ(store->cache(store::CARD_UNIVERSE_REGISTRY), registry);
    EXPECT_EQ(world.cached(std::string(store::CARD_UNIVERSE_REGISTRY)), registry);
}

// The first window on a fresh profile writes the stamp. The second opens on the same profile,
// finds that stamp still valid and must leave it unchanged.
TEST(Window, RenewsAMissingParticipationStampAndKeepsAValidOne) {
    WindowWorld world;
    {
        auto window = world.make();
        const Value stamp = window->store()->cache(store::FEALT_PARTICIPATION);
        ASSERT_TRUE(stamp.is_map());
        EXPECT_EQ(stamp["sharing"], Value(true));
    }
    const Value first = world.cached(std::string(store::FEALT_PARTICIPATION));
    // Moves the clock on between the two windows, so a stamp written anew from the current time
    // would not equal the first one.
    world.now->store(world.now->load() + 5000.0);
    { auto window = world.make(); }
    EXPECT_EQ(world.cached(std::string(store::FEALT_PARTICIPATION)), first);
}

// All names go into one capture call, so a single dataset that the window's stores do not provide
// is enough to fail the test. The leases must also use the registry that the window itself
// reports.
TEST(Window, LeasesEveryDatasetOfItsStoresOnTheOneRegistry) {
    WindowWorld world;
    auto window = world.make();
    const std::vector<runtime::DatasetRef> datasets = {
        std::string("account"),  std::string("matches"),  std::string("exclusions"),
        std::string("universe"), std::string("advisor"),  std::string("metadata"),
        std::string("rank"),     std::string("owned_collection")};
    EXPECT_NO_THROW((void)window->snapshot_leases()->capture(datasets, "EU"));
    EXPECT_EQ(window->snapshot_leases()->registry(), window->versions());
}

TEST(Window, RereadsLocalHistoryWhenTheStoreChanges) {
    WindowWorld world;
    auto window = world.make();
    // Taken before the record is written. The first member is the personal stamp, and the wait
    // below looks for a greater one.
    const auto before = window->rendered_history_stamps();
    ASSERT_TRUE(before.has_value());
    const Value record = test::write_loop_record(1);
    // The record goes straight into the store and no page is told about it. The return value
    // counts the records saved, so 1 confirms that there is a change to notice.
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
    // The window rereads the history from its event loop, not inside the save, so the test waits
    // for the stamp before it counts the records.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->personal_stamp() > before->first; },
        5000));
    EXPECT_EQ(window->personal().size(), 1U);
}

// Detection is already running when the window has been built, so the page's button offers to stop
// it. One click ends detection and turns the button into a start button.
TEST(Window, StartsMatchDetectionAndStopsItFromTheHistoryPage) {
    WindowWorld world;
    auto window = world.make();
    MatchHistoryPage* page = window->history_page();
    EXPECT_TRUE(window->capture_control().detecting());
    EXPECT_EQ(page->capture_button()->text().toStdString(), tracking::CAPTURE_STOP_BUTTON);
    EXPECT_EQ(window->tabs()->widget(1), page);
    QTest::mouseClick(page->capture_button(), Qt::LeftButton);
    // The control's state and the button's text are waited for separately, because neither has to
    // be settled when the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->capture_control().detecting(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->capture_button()->text().toStdString() == tracking::CAPTURE_START_BUTTON; }, 5000));
}

TEST(Window, ReadsTheRankAtOnceAndEveryTenSeconds) {
    WindowWorld world;
    auto window = world.make();
    EXPECT_TRUE(window->rank_controller().rank_timer().active());
    QLabel* rank_status = window->history_page()->rank_status();
    // The line reads "Reading Standard rank…" until the first reading.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !rank_status->text().isEmpty() && rank_status->text() != QString::fromUtf8(CAPTURE_RANK_READING); },
        5000));
    // In this world the first reading ends without a rank, and the line must say so with the fixed
    // prefix. The full text is printed on failure because whatever follows the prefix may vary.
    EXPECT_EQ(rank_status->text().toStdString().rfind(tracking::RANK_UNAVAILABLE_PREFIX, 0), 0U)
        << rank_status->text().toStdString();
}

// Keeps the window's account lane busy until released, so that queued
// refreshes wait in the queue.
struct WindowTestLaneHold {
    // The job below blocks on this promise until the destructor fulfils it.
    std::promise<void> release;
    // Set by the job's completion callback, which writes through the pointer to this object.
    bool delivered = false;

    explicit WindowTestLaneHold(Window& window) {
        // Shared, because a plain future can only be moved, while a lambda that captures a shared
        // one can still be copied. Its wait can also be called on the constant copy inside the
        // lambda.
        std::shared_future<void> held = release.get_future().share();
        // If the lane refused this job, nothing would be held and queued refreshes could run
        // before a test looks at them. The acceptance is therefore part of the check.
        EXPECT_EQ(window.jobs().start(
                      [held]() -> Value {
                          held.wait();
                          return Value();
                      },
                      [this](Value, std::string) { delivered = true; }),
                  runtime::JobStart::accepted);
    }
    // Lets the job finish. Tests declare the hold after the window, so it is destroyed first and
    // the job is no longer blocked when the window is torn down.
    ~WindowTestLaneHold() { release.set_value(); }
    // The completion callback keeps this object's address, so the hold must stay where it was
    // built.
    WindowTestLaneHold(const WindowTestLaneHold&) = delete;
    WindowTestLaneHold& operator=(const WindowTestLaneHold&) = delete;
};

TEST(Window, QueuesTheObserverRefreshAfterConstructionOnce) {
    WindowWorld world;
    auto window = world.make();
    WindowTestLaneHold lane(*window);
    // Empty directly after construction: the observer refresh is put in the queue later, by the
    // event loop. The lane is held before any event runs, so the entry cannot be taken out before
    // it is seen.
    EXPECT_TRUE(window->scheduled_refreshes().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    // The observer entry is already waiting, so its second request adds nothing. The queue goes
    // from observer to observer and orsendi, not to three entries.
    window->_queue_scheduled_refresh("orsendi", {});
    window->_queue_scheduled_refresh("observer", {});
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer", "orsendi"}));
    EXPECT_TRUE(window->sync_timer()->isActive());
    EXPECT_TRUE(window->snapshot_timer()->isActive());
    EXPECT_TRUE(window->personal_publication_timer()->isActive());
    EXPECT_TRUE(window->snapshot_timer()->isSingleShot());
    EXPECT_EQ(window->sync_timer()->interval(), SYNC_INTERVAL_MS);
}

TEST(Window, PlacesTheFeaturePagesAtTheirIndices) {
    WindowWorld world;
    auto window = world.make();
    QTabWidget* tabs = window->tabs();
    EXPECT_EQ(tabs->widget(0), window->advisor_page());
    EXPECT_EQ(tabs->widget(2), window->card_collection());
    // The catalog sits inside a scroll area, so the widget at its tab is that area and not the
    // page. The pages compared directly with their tab's widget have no such wrapper.
    auto* catalog_scroll = qobject_cast<QScrollArea*>(tabs->widget(window->catalog_index()));
    ASSERT_NE(catalog_scroll, nullptr);
    EXPECT_EQ(catalog_scroll->widget(), window->catalog_library());
    // A resizable content widget follows the size of the viewport. With the horizontal bar
    // switched off as well, the page has to fit the width it is given.
    EXPECT_TRUE(catalog_scroll->widgetResizable());
    EXPECT_EQ(catalog_scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(tabs->widget(window->global_stats_index()), window->global_ledger());
    EXPECT_EQ(tabs->widget(window->tournament_index()), window->tournament_lab());
    EXPECT_EQ(window->matches_subtabs()->widget(window->stream_replays_index()), window->stream_replays());
    ASSERT_NE(window->stream_replays()->table(), nullptr);
    ASSERT_NE(window->global_ledger()->matrix(), nullptr);

    // The Advisor: Recommendations, Evidence Alchemy, then Spy Reports.
    QTabWidget* sections = window->advisor_pages();
    ASSERT_EQ(sections->count(), 3);
    EXPECT_EQ(sections->tabText(0), "Recommendations");
    EXPECT_EQ(sections->tabText(1), "Evidence Alchemy");
    EXPECT_EQ(sections->widget(2), window->observer_page());
    EXPECT_EQ(sections->currentIndex(), 0);
    AdvisorPage* advisor = window->advisor_page();
    EXPECT_EQ(window->advisor_rank_status(), advisor->rank_status());
    EXPECT_EQ(sections->widget(0), advisor->recommendations_scroll());
    QTimer* save = advisor->estimation_save_timer();
    // Single-shot and idle at the start: opening the window must not schedule a save of the
    // estimation settings by itself.
    EXPECT_TRUE(save->isSingleShot());
    EXPECT_EQ(save->interval(), ESTIMATION_SAVE_DELAY_MS);
    EXPECT_FALSE(save->isActive());
    // These calculations share one result buffer with the window, so a page that brought its own
    // would fail here.
    EXPECT_EQ(advisor->advisor_calculation()->buffer(), window->ui_results());
    EXPECT_EQ(advisor->deck_preferences_calculation()->buffer(), window->ui_results());
    EXPECT_EQ(window->catalog_library()->vote_calculation()->buffer(), window->ui_results());

    // A fresh profile holds no owned collection yet.
    const Value owned = window->card_collection()->account_snapshot();
    // An absent collection is described, not left out: the source carries a text, the cards are an
    // empty list, and the dust is null instead of 0, which keeps "unknown" apart from "none".
    EXPECT_EQ(owned["source"], Value("No account snapshot"));
    EXPECT_TRUE(owned["dust"].is_null());
    EXPECT_EQ(owned["cards"], Value::list({}));
    EXPECT_EQ(window->card_collection()->crafting_reserves({"CS2_029"}), 0);
    EXPECT_TRUE(window->card_collection()->collection_writes().idle());
}

TEST(Window, LeasesTheSavedRecipeAndItsBlendSettings) {
    WindowWorld world;
    // Two influences are set to different levels, so neither falling back to the defaults nor
    // swapping the two fields would pass.
    engine::StatsBlendSettings saved;
    saved.personal_influence = engine::InfluenceLevel::VERY_HIGH;
    saved.global_influence = engine::InfluenceLevel::LOW;
    world.seed(std::string(engine::MATCHUP_ESTIMATION_KEY), engine::RecipeConfiguration().with_settings(saved).persisted());
    auto window = world.make();
    ASSERT_TRUE(window->blend_settings().has_value());
    EXPECT_EQ(*window->blend_settings(), saved);

    // Captures a new lease on each call, so the second call sees what has been published since the
    // first. The snapshot it returns stays usable after the lease has gone out of scope, which
    // lets the two be compared later.
    const auto leased_recipe = [&] {
        const auto lease = window->snapshot_leases()->capture({std::string(engine::SETTINGS_DATASET)});
        return lease.source(std::string(engine::SETTINGS_DATASET)).object_as<engine::RecipeSnapshot>();
    };
    auto first = leased_recipe();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->configuration.settings(), saved);
    EXPECT_EQ(first->configuration, window->client_settings().recipe());

    // A write replaces the settings of the same store: a new stamp, the rest kept.
    engine::StatsBlendSettings changed = saved;
    changed.fealt_influence = engine::InfluenceLevel::VERY_LOW;
    const auto stamp = window->versions()->stamp(std::string(engine::SETTINGS_DATASET));
    window->set_blend_settings(changed);
    EXPECT_EQ(*window->blend_settings(), changed);
    EXPECT_GT(window->versions()->stamp(std::string(engine::SETTINGS_DATASET)), stamp);
    auto second = leased_recipe();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->configuration.settings(), changed);
    // The recency profile belongs to the recipe but not to the blend settings. Replacing the
    // settings must carry it over unchanged.
    EXPECT_EQ(second->configuration.recency_profile(), first->configuration.recency_profile());
    // The same settings again publish nothing.
    const auto settled = window->versions()->stamp(std::string(engine::SETTINGS_DATASET));
    // An unchanged value must not raise the stamp, as that would tell readers of the dataset about
    // a change that did not happen.
    window->set_blend_settings(changed);
    EXPECT_EQ(window->versions()->stamp(std::string(engine::SETTINGS_DATASET)), settled);
}

TEST(Window, LeasesTheCachedCatalogEditionsAndWritesTheirChangesBack) {
    WindowWorld world;
    const Value edition = Value::map({{"version", Value("e1")}, {"universe_id", Value("u1")},
                                      {"entries", Value::list({})}});
    world.seed(std::string(engine::CATALOG_EDITIONS_CACHE_KEY), Value::list({edition}));
    auto window = world.make();
    // A reference to the page's own store, so clearing it below acts on what the window leases and
    // saves.
    engine::CatalogEditionStore& editions = window->catalog_library()->edition_store();
    EXPECT_EQ(editions.editions(), Value::list({edition}));
    const auto lease = window->snapshot_leases()->capture({std::string(engine::CATALOG_EDITIONS_DATASET)});
    const auto leased =
        lease.source(std::string(engine::CATALOG_EDITIONS_DATASET)).object_as<engine::CatalogEditionSnapshot>();
    ASSERT_NE(leased, nullptr);
    EXPECT_EQ(leased->editions, Value::list({edition}));

    // Clearing has to show in three places: the window's cache at once, a newly captured lease,
    // and the profile after the window has closed.
    ASSERT_TRUE(editions.clear());
    EXPECT_EQ(window->store()->cache(engine::CATALOG_EDITIONS_CACHE_KEY), Value::list({}));
    const auto after = window->snapshot_leases()->capture({std::string(engine::CATALOG_EDITIONS_DATASET)});
    EXPECT_EQ(after.source(std::string(engine::CATALOG_EDITIONS_DATASET))
                  .object_as<engine::CatalogEditionSnapshot>()
                  ->editions,
              Value::list({}));
    // The window is destroyed before the last look, so that value comes from what was saved and
    // not from the window's memory.
    window.reset();
    EXPECT_EQ(world.cached(std::string(engine::CATALOG_EDITIONS_CACHE_KEY)), Value::list({}));
}

TEST(Window, PageSignalsQueueTheirRefreshKeysAfterTheEmitterReturns) {
    WindowWorld world;
    auto window = world.make();
    WindowTestLaneHold lane(*window);
    // Waits for the observer entry of start-up first. It then stands at the head of the queue, and
    // the order expected below does not depend on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    Q_EMIT window->catalog_library()->evidenceRefreshRequested();
    Q_EMIT window->tournament_lab()->evidenceRefreshRequested();
    // Both connections are queued: nothing is recorded inside the emit.
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer"}));
    // Emitted last, yet its key, orsendi, comes before the two evidence keys in the expected list.
    Q_EMIT window->stream_replays()->publicationRefreshRequested();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->scheduled_refreshes().size() == 4; }, 5000));
    EXPECT_EQ(window->scheduled_refreshes(),
              (std::vector<std::string>{"observer", "orsendi", "catalog-evidence", "tournament-evidence"}));

    // The ledger's and the catalog's requests are admitted commands whose
    // owners answer nothing yet: no failure reaches the status line.
    const QString status = window->status()->text();
    Q_EMIT window->global_ledger()->refreshRequested();
    Q_EMIT window->global_ledger()->catalogRequested(Value::map({{"deck", Value("d")}}));
    Q_EMIT window->catalog_library()->anchorRequested(QStringLiteral("12"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->status()->text(), status);
}

TEST(Window, OpensPublishedListsOnTheGlobalDecksPage) {
    WindowWorld world;
    auto window = world.make();
    QTabWidget* tabs = window->tabs();
    // Starts from a tab other than the catalog's, so that staying and moving can be told apart.
    tabs->setCurrentIndex(0);
    // No publication holds the list: refused, reported, the tab stays.
    Q_EMIT window->global_ledger()->catalogRequested(Value::map({{"deck_identity", Value("00")}}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->status()->text().toStdString() == std::string(catalog::GLOBAL_DECKS_UNAVAILABLE); },
        5000));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // A request without a list is accepted and shows the page.
    Q_EMIT window->global_ledger()->catalogRequested(Value::map({{"archetype", Value("Tempo Mage")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->currentIndex() == window->catalog_index(); }, 5000));
    auto* page = dynamic_cast<GlobalDecksPage*>(window->catalog_library());
    ASSERT_NE(page, nullptr);
    // The window's snapshot may be something other than a map. The page is then expected to hold
    // an empty map in its place.
    EXPECT_EQ(page->global_snapshot(), window->global_snapshot().is_map() ? window->global_snapshot() : Value::map({}));
    // The request is kept as pending navigation with its archetype, so showing the page does not
    // lose what was asked for.
    ASSERT_TRUE(page->pending_navigation().has_value());
    EXPECT_EQ(page->pending_navigation()->archetype, std::optional<std::string>("Tempo Mage"));
}

TEST(Window, KeepsTheUpdateButtonDisabledOnThisPlatform) {
    WindowWorld world;
    auto window = world.make();
    QAbstractButton* button = window->chrome().update_button;
    UpdateController* updates = window->update_controller();
    ASSERT_NE(updates, nullptr);
    EXPECT_FALSE(updates->supported());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text().toStdString(), UPDATES_UNAVAILABLE_STATUS);
    EXPECT_EQ(button->accessibleDescription().toStdString(), UPDATES_UNAVAILABLE_STATUS);
    // The controller works with the window's shared operations, and its commands run over the
    // window's bridge. It therefore adds no second set of either.
    EXPECT_EQ(updates->operations(), window->ui_results()->operations());
    ASSERT_NE(updates->commands(), nullptr);
    EXPECT_EQ(updates->commands()->bridge(), window->commands().bridge());
    EXPECT_TRUE(updates->writes().idle());
    // Qt does not pass clicks to a disabled button, so this one must leave the button as it was.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());

    // Closing twice must be harmless. The first close also shuts the controller's writes and its
    // commands, as the checks below confirm.
    updates->close();
    updates->close();
    EXPECT_TRUE(updates->closed());
    EXPECT_TRUE(updates->writes().closed());
    EXPECT_TRUE(updates->commands()->closed());
}

TEST(Window, SeedsTheRegionStateFromTheSavedActiveRegion) {
    WindowWorld world;
    world.seed(std::string(engine::ACTIVE_REGION_KEY), Value("EU"));
    auto window = world.make();
    EXPECT_EQ(window->region_state().snapshot().active, "EU");
    EXPECT_EQ(window->active_region(), "EU");

    // A second world without a saved region. The window then reports the text UNKNOWN instead of
    // an empty name.
    WindowWorld fresh;
    auto unknown = fresh.make();
    EXPECT_EQ(unknown->active_region(), "UNKNOWN");
}

TEST(Window, HandsLiveSnapshotsToTheOverlayUntilItCloses) {
    WindowWorld world;
    auto window = world.make();
    OverlayController* overlay = window->tracking_overlay();
    ASSERT_NE(overlay, nullptr);
    // Being a child of the window, the overlay is deleted with it by Qt's object tree.
    EXPECT_EQ(overlay->parent(), window.get());
    WindowCapturePort port(*window);
    auto game = std::make_shared<capture::OverlaySnapshot>();
    game->key = "game-1";
    port.show_overlay(game);
    EXPECT_EQ(overlay->session().snapshot()->key, "game-1");
    // Its command opens the overlay settings over the window.
    QTest::mouseClick(window->chrome().overlay_button, Qt::LeftButton);
    QApplication::processEvents();
    // The search looks at position 0 only, so npos means that the status line does not begin with
    // the failure text.
    EXPECT_EQ(window->status()->text().toStdString().rfind("Unable to complete action", 0), std::string::npos);
    ASSERT_NE(overlay->dialog(), nullptr);
    EXPECT_TRUE(overlay->dialog()->isVisible());
    // Remembered before the close, to show afterwards that the session still holds this snapshot
    // and not a later one.
    const auto kept = overlay->session().snapshot();
    overlay->close();
    overlay->close();
    EXPECT_TRUE(overlay->closed());
    EXPECT_EQ(overlay->dialog(), nullptr);
    // A copy that differs only in its key. It arrives through the same port as the first, so the
    // closed overlay is the only reason for it to be ignored.
    auto late = std::make_shared<capture::OverlaySnapshot>(*game);
    late->key = "game-2";
    port.show_overlay(late);
    EXPECT_EQ(overlay->session().snapshot(), kept);
}

// Each page is closed through its own method and then used once more. A second close or a late
// call must neither fail nor start work again.
TEST(Window, ClosesThePagesCalculationsOnce) {
    WindowWorld world;
    auto window = world.make();
    AdvisorPage* advisor = window->advisor_page();
    // Started by hand, because the timer is idle in a new window and closing would otherwise have
    // nothing to stop.
    advisor->estimation_save_timer()->start();
    advisor->close_calculations();
    advisor->close_calculations();
    EXPECT_TRUE(advisor->calculations_closed());
    EXPECT_FALSE(advisor->estimation_save_timer()->isActive());

    CardsPage* cards = window->card_collection();
    cards->close_calculations();
    EXPECT_TRUE(cards->collection_writes().closed());
    // Once closed, the writes hand out no further admission: the optional comes back empty.
    EXPECT_FALSE(cards->collection_writes().accept().has_value());

    auto* catalog = dynamic_cast<GlobalDecksPage*>(window->catalog_library());
    ASSERT_NE(catalog, nullptr);
    // Reset is called on both sides of the close, since it has to be harmless on a page whose
    // calculations have already ended.
    catalog->reset();
    catalog->close_calculations();
    catalog->reset();
    EXPECT_TRUE(catalog->calculations_closed());

    ObserverView* spies = window->observer_page();
    spies->set_artifact(Value::map({{"observer", Value("kept")}}));
    spies->close_calculations();
    // Arrives after the close and is dropped, so the artifact set before it remains.
    spies->set_artifact(Value::map({}));
    EXPECT_EQ(spies->artifact()["observer"], Value("kept"));
    window->tournament_lab()->close_calculations();
    ReplayPageReader* replays = window->stream_replays()->reader();
    replays->start();
    EXPECT_TRUE(replays->busy());
    replays->stop();
    EXPECT_TRUE(window->tournament_lab()->calculations_closed());
    EXPECT_FALSE(replays->busy());
}

TEST(Window, EveryPlainToolTipOfTheShellShowsTheHelpCard) {
    WindowWorld world;
    auto window = world.make();
    // Shown first, because a child widget counts as visible only while its window is visible, and
    // the popup's visibility is checked at the end.
    window->show();
    QWidget* checked = nullptr;
    for (QWidget* widget : window->shell_view()->findChildren<QWidget*>()) {
        // Item views and help buttons are left out, so the rule covers the remaining widgets with
        // a tool tip. A new widget with a plain tip falls under it without being listed here.
        if (widget->toolTip().isEmpty() || qobject_cast<QAbstractItemView*>(widget) ||
            qobject_cast<HelpButton*>(widget))
            continue;
        // Not fatal, so one run names each widget without a help card, with its class and object
        // name.
        EXPECT_NE(context_help(*widget), nullptr) << widget->metaObject()->className() << " "
                                                  << widget->objectName().toStdString();
        if (!checked) checked = widget;
    }
    // The least chrome carries no tool tips of its own yet; the full chrome
    // tests its cards itself.
    if (!checked) return;
    // Sends the tool tip event directly, with no need to hover or wait. The event carries the same
    // point twice, in the widget's own coordinates and on the screen.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), checked->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(checked, &help);
    ASSERT_NE(context_help(*checked), nullptr);
    EXPECT_TRUE(context_help(*checked)->popup()->isVisible());
    // The card replaces Qt's own tool tip, so the two must not appear together.
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(WindowFealt, StartsFromTheCachedStateBoundToTheAccountUniverseAndRegion) {
    WindowWorld world;
    const Value friends = Value::list({Value::map({{"id", Value("101")},
                                                   {"battle_tag", Value("Aster#101")},
                                                   {"fealt_provider", Value("network")},
                                                   {"status", Value("accepted")}})});
    const Value records = Value::list({Value::map({{"id", Value("network:101:row")}})});
    world.seed("friends", friends);
    world.seed("fealt_circle_records", records);
    // Contradicts the friend list on purpose: player 101 is stored there as accepted, while the
    // choice saved here says false.
    world.seed("fealt_network_choices", Value::map({{"101", Value(false)}}));
    // A summary of the wrong kind starts empty.
    world.seed("fealt_circle_summary", Value::list({Value(1)}));
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY),
               Value::map({{"universe_id", Value(13)}, {"universe_uid", Value("u-35")}}));
    world.seed(std::string(engine::ACTIVE_REGION_KEY), Value("EU"));
    auto window = world.make();

    const auto& state = window->fealt_state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->versions(), window->versions());
    const fealt::FealtScope& scope = state->snapshot()->scope();
    // The account is the server's base address paired with the user id as text. Universe and
    // region come from the registry and the active region seeded above.
    EXPECT_EQ(scope.account, (std::pair<std::string, std::string>{world.api->base(), "5"}));
    EXPECT_EQ(scope.universe_id, std::optional<std::int64_t>(13));
    EXPECT_EQ(scope.universe_uid, "u-35");
    EXPECT_EQ(scope.region, "EU");
    // The stored choice wins over the stored status.
    ASSERT_EQ(window->friends().size(), 1U);
    EXPECT_EQ(window->friends().at(0)["status"], Value("unfealted"));
    EXPECT_EQ(window->shared(), records);
    EXPECT_EQ(window->follow_summary(), Value::map({}));

    // The Advisor leases the state the window holds.
    const auto lease = window->snapshot_leases()->capture({std::string(fealt::FEALT_DATASET)});
    // The lease and the state must refer to the same snapshot, so the Advisor cannot work from a
    // copy that has fallen behind.
    EXPECT_EQ(lease.source(std::string(fealt::FEALT_DATASET)).object_as<fealt::FealtSnapshot>(), state->snapshot());

    // Writes through the accessors stay in memory; empty values write the
    // empty list or map.
    const std::int64_t stamp = window->versions()->stamp(std::string(fealt::FEALT_DATASET));
    window->set_follow_summary(Value::map({{"count", Value(1)}}));
    // A null value is passed here and an empty list on the next line. Both must read back as an
    // empty list.
    window->set_friends(Value());
    window->set_shared(Value::list({}));
    EXPECT_EQ(window->follow_summary()["count"], Value(1));
    EXPECT_EQ(window->friends(), Value::list({}));
    EXPECT_EQ(window->shared(), Value::list({}));
    EXPECT_GT(window->versions()->stamp(std::string(fealt::FEALT_DATASET)), stamp);
    // The cache still holds the three seeded values, including the summary of the wrong kind: it
    // was ignored at start but not overwritten.
    EXPECT_EQ(window->store()->cache("friends"), friends);
    EXPECT_EQ(window->store()->cache("fealt_circle_records"), records);
    EXPECT_EQ(window->store()->cache("fealt_circle_summary"), Value::list({Value(1)}));
}

TEST(WindowFealt, ThePageSitsAtItsIndexAndItsCommandsShowIt) {
    WindowWorld world;
    auto window = world.make();
    QTabWidget* tabs = window->tabs();
    FealtDirectoryView* page = window->fealt_catalog();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(window->fealt_page(), nullptr);
    EXPECT_EQ(tabs->widget(3), window->fealt_page()->page());
    EXPECT_EQ(tabs->widget(3)->objectName(), "page");
    EXPECT_TRUE(tabs->widget(3)->isAncestorOf(page));
    EXPECT_EQ(tabs->tabText(3), "Fealt");
    EXPECT_EQ(window->page_meta()[3].page_title, "Fealt Circle");
    ASSERT_NE(page->register_table(), nullptr);
    EXPECT_EQ(window->fealt_page()->friends_table, page->register_table());
    EXPECT_EQ(page->register_table()->columnCount(), 4);
    // The cast gives the three pointers one common type, which the braced list needs in a range
    // loop.
    for (QScrollArea* area : {static_cast<QScrollArea*>(page->deck_list()->list()), page->deck_list()->summary_scroll(),
                              page->inspector_scroll()}) {
        ASSERT_NE(area, nullptr);
    }
    EXPECT_FALSE(page->inspector_scroll()->accessibleName().isEmpty());
    EXPECT_FALSE(window->_orsendi_loaded());
    EXPECT_EQ(window->fealt_page()->season_timer()->interval(), 60000);
    EXPECT_TRUE(window->fealt_page()->season_timer()->isActive());
    EXPECT_TRUE(window->fealt_page()->remove_follow_button->isHidden());
    EXPECT_EQ(window->fealt_page()->remove_follow_button->text(), "Unfealt selected");
    // The register's table and the roster's lists take the wheel first.
    const auto& areas = window->canvas_host()->wheel_scroll_areas;
    // Each area the window names for the wheel must also be registered with the canvas host. The
    // host stores guarded pointers, so the search has to use the same type.
    for (QAbstractScrollArea* area : window->fealt_wheel_areas()) {
        EXPECT_NE(std::find(areas.begin(), areas.end(), QPointer<QAbstractScrollArea>(area)), areas.end());
    }
    EXPECT_NE(std::find(areas.begin(), areas.end(),
                        QPointer<QAbstractScrollArea>(window->fealt_page()->friends_table)),
              areas.end());
    EXPECT_EQ(tabs->currentIndex(), 0);

    // The shell's Fealt players request and a deck anchor both show the page.
    Q_EMIT window->shell_view()->fealt_players_requested();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->currentIndex() == 3; }, 5000));
    EXPECT_EQ(window->chrome().page_title->text(), "Fealt Circle");
    // Goes back to the first tab, because the page is already showing and the next request could
    // not otherwise be seen to open it.
    tabs->setCurrentIndex(0);
    Q_EMIT window->catalog_library()->anchorRequested(QStringLiteral("101"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->currentIndex() == 3; }, 5000));
    EXPECT_EQ(window->status()->text().toStdString().rfind("Unable to complete action", 0), std::string::npos);

    // Once the session has ended the command is refused and the page stays.
    tabs->setCurrentIndex(0);
    window->account_state()->end_session();
    Q_EMIT window->shell_view()->fealt_players_requested();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->status()->text().toStdString().rfind("Unable to complete action", 0) == 0; }, 5000));
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST(WindowFealt, ACommandedChoicePersistsAndTheDirectoryListsIt) {
    WindowWorld world;
    world.seed("friends", Value::list({Value::map({{"id", "101"},
                                                   {"battle_tag", "Ash#1"},
                                                   {"status", "unfealted"},
                                                   {"fealt_provider", "network"},
                                                   {"snapshot_status", "not_downloaded"}})}));
    auto window = world.make();
    FealtDirectoryView* page = window->fealt_catalog();
    // Looks the player up by id and compares the status. A player who is not listed gives false,
    // so each check also proves that the directory contains the entry.
    const auto listed = [&](const std::string& status) {
        for (const Value& player : page->players()) {
            if (player["id"] == Value("101")) return player["status"] == Value(status);
        }
        return false;
    };
    EXPECT_TRUE(listed("unfealted"));
    // Calls the command by name through the bridge, without a button. The checks follow with no
    // event processing in between, so the choice has to be saved and listed by the time the answer
    // is returned.
    const runtime::CommandAnswer answer =
        window->commands().bridge()->invoke("app._set_network_fealt", {Value("101"), Value(true)});
    EXPECT_TRUE(std::holds_alternative<runtime::CommandAccepted>(answer)) << answer.index();
    EXPECT_EQ(window->store()->cache("fealt_network_choices"), Value::map({{"101", true}}));
    EXPECT_TRUE(listed("accepted"));
}

TEST(WindowFealt, TheStopClosesTheRefreshOnce) {
    WindowWorld world;
    auto window = world.make();
    WindowShutdownPort port(*window);
    // An empty step would convert to false, so this confirms that shutdown has something to run
    // under the name "fealt".
    EXPECT_TRUE(static_cast<bool>(port.step("fealt")));
    window->show();
    EXPECT_TRUE(window->close());
    // No diagnostics means that none of the shutdown steps left a complaint. The same is asked
    // again after the second close.
    EXPECT_TRUE(window->shutdown_receipt().diagnostics().empty());
    EXPECT_TRUE(window->update_controller()->closed());
    EXPECT_TRUE(window->tracking_overlay()->closed());
    // Closed: a refresh is stale at once, without reaching for the server.
    const fealt::FealtRefreshOutcome late = window->fealt_refresh().refresh(Value::map({}));
    EXPECT_FALSE(late.admitted);
    EXPECT_EQ(late.value, Value::map({}));
    // A second close does not run the stop again.
    window->show();
    (void)window->close();
    EXPECT_TRUE(window->shutdown_receipt().diagnostics().empty());
}

TEST(WindowFealt, AFealtChoiceIsSavedAndFealtingALeaderQueuesTheRefresh) {
    WindowWorld world;
    // Builds a player who starts as unfealted, so a status of accepted can only come from a choice
    // made in the test.
    auto entry = [](const char* id, const char* provider, bool self = false) {
        return Value::map({{"id", Value(id)},
                           {"fealt_provider", Value(provider)},
                           {"is_self", Value(self)},
                           {"status", Value("unfealted")}});
    };
    world.seed("friends", Value::list({entry("101", "network"), entry("5", "network", true), entry("900", "orsendi")}));
    auto window = world.make();
    // The account lane is held so the queued refresh stays in the queue.
    WindowTestLaneHold lane(*window);
    auto fealt_circle_queued = [&] {
        const auto keys = window->scheduled_refreshes();
        return std::find(keys.begin(), keys.end(), "fealt-circle") != keys.end();
    };
    auto choose = [&](Value player, bool fealted) {
        (void)window->commands().bridge()->invoke("app._set_network_fealt", {std::move(player), Value(fealted)});
    };
    const Value before = window->friends();

    // Unknown players, the own entry and the Orsendi account change nothing here.
    for (const char* id : {"404", "5", "900"}) choose(Value(id), true);
    EXPECT_EQ(window->friends(), before);
    EXPECT_EQ(window->store()->cache("fealt_network_choices").size(), 0U);
    EXPECT_FALSE(fealt_circle_queued());

    // A leaderboard player, named by number: saved at once, then refreshed.
    choose(Value(101), true);
    // The command was given the number 101, while the list holds the text "101". The two must
    // match, and the choice is saved under the text key.
    EXPECT_EQ(window->friends().at(0)["status"], Value("accepted"));
    EXPECT_EQ(window->store()->cache("fealt_network_choices"), Value::map({{"101", Value(true)}}));
    // The saved friend list follows too, so the new status is stored in both the choices and the
    // list.
    EXPECT_EQ(window->store()->cache("friends").at(0)["status"], Value("accepted"));
    EXPECT_TRUE(fealt_circle_queued());

    // Unfealting is saved the same way.
    choose(Value("101"), false);
    EXPECT_EQ(window->friends().at(0)["status"], Value("unfealted"));
    // The choice is kept as an explicit false and the key is not removed, so an unfealted player
    // remains distinct from one who was never chosen.
    EXPECT_EQ(window->store()->cache("fealt_network_choices"), Value::map({{"101", Value(false)}}));
}

}  // namespace
}  // namespace lorvane::ui
