// The main window over a fresh profile: its session, page stack, page table,
// commands and history relay, with real widgets.
#include "ui/shell/window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "account/session/account_state_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "support/expect_error.h"
#include "runtime/profile/profile_paths.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/store_records.h"
#include "tracking/live/capture_control.h"
#include "tracking/rank/rank_window.h"
#include "ui/history/match_history_page.h"
#include "ui/shell/plain_shell_view.h"
#include "ui/shell/window_commands.h"

namespace lorvane::ui {
namespace {

Value user_record(int id, const char* tag = "Wanderer#1") {
    return Value::map({{"id", Value(id)}, {"battle_tag", Value(tag)}});
}

struct WindowWorld {
    test::TempDir dir;
    std::shared_ptr<account::Api> api = account::Api::create("https://account.invalid", "T");
    double now = 1'800'000'000.0;

    std::unique_ptr<Window> make(std::shared_ptr<account::AccountStateStore> account = {},
                                 std::shared_ptr<cards::MetadataCatalogRepository> catalog = {}) {
        WindowOptions options;
        options.wall_clock = [this] { return now; };
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        return std::make_unique<Window>(api, user_record(5), dir.path(), std::move(account), std::move(catalog),
                                        std::move(options));
    }
    // Writes cached values into the account's store before a window opens it.
    void seed(const std::string& key, const Value& value) const {
        const auto folder = runtime::resolve_profile_paths(dir.path()).account(api->base(), Value(5));
        std::filesystem::create_directories(folder.database().parent_path());
        store::PersistentDataManager store(folder.database());
        store.cache(key, value);
    }
    [[nodiscard]] Value cached(const std::string& key) const {
        const auto folder = runtime::resolve_profile_paths(dir.path()).account(api->base(), Value(5));
        store::PersistentDataManager store(folder.database());
        return store.cache(key);
    }
};

TEST(Window, StartsOrReplacesTheSessionOfItsAccountStore) {
    WindowWorld world;
    auto fresh = std::make_shared<account::AccountStateStore>("p");
    const auto epoch = fresh->snapshot()->session_epoch;
    auto window = world.make(fresh);
    EXPECT_TRUE(fresh->snapshot()->active);
    EXPECT_EQ(fresh->snapshot()->session_epoch, epoch + 1);
    EXPECT_EQ(window->versions(), fresh->versions());
    window.reset();

    auto active = std::make_shared<account::AccountStateStore>("p");
    active->start_session(user_record(5, "Old#1"));
    const auto started = active->snapshot()->session_epoch;
    window = world.make(active);
    EXPECT_EQ(active->snapshot()->session_epoch, started);
    EXPECT_EQ(window->user()["battle_tag"].as_string(), "Wanderer#1");
}

TEST(Window, RefusesACatalogOnAnotherRegistry) {
    WindowWorld world;
    auto catalog = std::make_shared<cards::MetadataCatalogRepository>(world.dir.path());
    test::expect_error<ValueError>([&] { (void)world.make({}, catalog); }, ONE_VERSION_AUTHORITY);
}

TEST(Window, BuildsTheTwelvePagesWithTheirIndicesAndTitles) {
    WindowWorld world;
    auto window = world.make();
    QTabWidget* tabs = window->tabs();
    ASSERT_EQ(tabs->count(), 12);
    ASSERT_EQ(window->page_meta().size(), 12U);
    EXPECT_EQ(window->page_meta()[11], shell::TOURNAMENT_PAGE_META);
    EXPECT_EQ(window->catalog_index(), 8);
    EXPECT_EQ(window->global_stats_index(), 10);
    EXPECT_EQ(window->tournament_index(), 11);
    for (int hidden : {4, 5, 6, 7, 9}) EXPECT_FALSE(tabs->isTabVisible(hidden)) << hidden;
    for (int shown : {0, 1, 2, 3, 8, 10, 11}) EXPECT_TRUE(tabs->isTabVisible(shown)) << shown;

    QTabWidget* history = window->matches_subtabs();
    ASSERT_EQ(history->count(), 4);
    EXPECT_EQ(history->tabText(window->stream_replays_index()), "Stream Replays");
    EXPECT_EQ(window->stream_replays_index(), 3);
    EXPECT_EQ(history->currentIndex(), 2);
    EXPECT_FALSE(history->isTabVisible(1));

    // Without a validated card universe there is no capture encoder, and the
    // status line says so instead of the welcome.
    EXPECT_EQ(window->capture_encoder(), nullptr);
    EXPECT_EQ(window->status()->text().toStdString(),
              std::string(CAPTURE_NEEDS_UNIVERSE) + "Cached card state is not validated");
    EXPECT_EQ(window->shell_view()->page_title->text(), "Matchup Advisor");
    EXPECT_EQ(window->shell_view()->nav_buttons.size(), 7U);
    EXPECT_EQ(window->windowTitle(), "Lorvane");
    EXPECT_EQ(window->minimumSize(), QSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT));
}

TEST(Window, PageButtonsRouteThroughCommandsAndRefuseAfterTheSessionEnds) {
    WindowWorld world;
    auto window = world.make();
    QPushButton* global_stats = window->shell_view()->findChild<QPushButton*>("pageButton10");
    ASSERT_NE(global_stats, nullptr);
    QTest::mouseClick(global_stats, Qt::LeftButton);
    EXPECT_EQ(window->tabs()->currentIndex(), 10);
    EXPECT_EQ(window->shell_view()->page_title->text(), "Global Stats");
    EXPECT_EQ(window->status()->text().toStdString().rfind(CAPTURE_NEEDS_UNIVERSE, 0), 0U);

    window->_retire_account_session();
    EXPECT_EQ(window->user()["battle_tag"].as_string(), "Wanderer#1");
    QPushButton* cards = window->shell_view()->findChild<QPushButton*>("pageButton2");
    ASSERT_NE(cards, nullptr);
    QTest::mouseClick(cards, Qt::LeftButton);
    EXPECT_EQ(window->tabs()->currentIndex(), 10);
    EXPECT_EQ(window->status()->text().toStdString(),
              "Unable to complete action: This application session is no longer current");
}

TEST(Window, RelaysHistoryProgressForTheCurrentSessionOnly) {
    WindowWorld world;
    auto window = world.make();
    auto report = window->history_progress_callback();
    std::thread([&] { report("Importing 3 of 9"); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->status()->text() == "Importing 3 of 9"; }, 5000));

    auto stale = window->history_progress_callback();
    window->account_state()->end_session();
    window->account_state()->start_session(user_record(5));
    stale("Old session");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_NE(window->status()->text(), "Old session");
    report = window->history_progress_callback();
    report("New session");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->status()->text() == "New session"; }, 5000));

    // After the window is gone a call is dropped.
    window.reset();
    report("Nobody listens");
    QCoreApplication::processEvents();
}

TEST(Window, RestoresARecentRelevantGlobalSnapshotOnly) {
    struct Case {
        const char* name;
        double age;
        const char* history;
        bool kept;
    };
    for (const Case& item : {Case{"fresh", 60.0, "relevant", true}, Case{"an hour old", 3600.0, "relevant", true},
                             Case{"too old", 3601.0, "relevant", false}, Case{"future", -5.0, "relevant", false},
                             Case{"not relevant", 60.0, "recent", false}}) {
        WindowWorld world;
        const Value cascade = Value::map({{"history", Value(item.history)},
                                          {"fetched_at", Value(world.now - item.age)},
                                          {"views", Value::list({Value("v")})}});
        world.seed("global_cascade", cascade);
        auto window = world.make();
        if (item.kept) {
            EXPECT_EQ(window->global_snapshot(), cascade) << item.name;
        } else {
            EXPECT_EQ(window->global_snapshot(), Value::map({})) << item.name;
        }
        EXPECT_EQ(window->patches(), Value::list({})) << item.name;
    }
}

TEST(Window, RenewsAMissingParticipationStampAndKeepsAValidOne) {
    WindowWorld world;
    {
        auto window = world.make();
        const Value stamp = window->store()->cache(store::FEALT_PARTICIPATION);
        ASSERT_TRUE(stamp.is_map());
        EXPECT_EQ(stamp["sharing"], Value(true));
    }
    const Value first = world.cached(std::string(store::FEALT_PARTICIPATION));
    world.now += 5000.0;
    { auto window = world.make(); }
    EXPECT_EQ(world.cached(std::string(store::FEALT_PARTICIPATION)), first);
}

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
    const auto before = window->rendered_history_stamps();
    ASSERT_TRUE(before.has_value());
    const Value record = test::write_loop_record(1);
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->personal_stamp() > before->first; },
        5000));
    EXPECT_EQ(window->personal().size(), 1U);
}

TEST(Window, StartsMatchDetectionAndStopsItFromTheHistoryPage) {
    WindowWorld world;
    auto window = world.make();
    MatchHistoryPage* page = window->history_page();
    EXPECT_TRUE(window->capture_control().detecting());
    EXPECT_EQ(page->capture_button()->text().toStdString(), tracking::CAPTURE_STOP_BUTTON);
    EXPECT_EQ(window->tabs()->widget(1), page);
    QTest::mouseClick(page->capture_button(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->capture_control().detecting(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->capture_button()->text().toStdString() == tracking::CAPTURE_START_BUTTON; }, 5000));
}

TEST(Window, ReadsTheRankAtOnceAndEveryTenSeconds) {
    WindowWorld world;
    auto window = world.make();
    EXPECT_TRUE(window->rank_controller().rank_timer().active());
    QLabel* rank_status = window->history_page()->rank_status();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rank_status->text().isEmpty(); }, 5000));
    EXPECT_EQ(rank_status->text().toStdString().rfind(tracking::RANK_UNAVAILABLE_PREFIX, 0), 0U)
        << rank_status->text().toStdString();
}

TEST(Window, QueuesTheObserverRefreshAfterConstructionOnce) {
    WindowWorld world;
    auto window = world.make();
    EXPECT_TRUE(window->scheduled_refreshes().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    window->_queue_scheduled_refresh("orsendi", {});
    window->_queue_scheduled_refresh("observer", {});
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer", "orsendi"}));
    EXPECT_TRUE(window->sync_timer()->isActive());
    EXPECT_TRUE(window->snapshot_timer()->isActive());
    EXPECT_TRUE(window->personal_publication_timer()->isActive());
    EXPECT_TRUE(window->snapshot_timer()->isSingleShot());
    EXPECT_EQ(window->sync_timer()->interval(), SYNC_INTERVAL_MS);
}

}  // namespace
}  // namespace lorvane::ui
