// The window's scheduled refreshes and local-data check on the real window
// over a fresh profile and its real store, with the account lane held by a
// real job where queued keys must wait.
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/value.h"
#include "runtime/job_lane.h"
#include "store/history/history_snapshot.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/store_records.h"
#include "ui/advisor/advisor_page.h"
#include "ui/core/jobs.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

// Holds the window's account lane with a job that waits until released.
struct RefreshTestLaneHold {
    // Set once, by the destructor. The job waits on a shared future taken from this promise, so
    // the lane stays occupied for the holder's whole lifetime.
    std::promise<void> release;

    // Expects the lane to be free: the job must be accepted, so the tests build the holder right
    // after the window. While the job waits, jobs().busy() stays true and a queued refresh cannot
    // start.
    explicit RefreshTestLaneHold(Window& window) {
        // The job captures its own copy of the shared future, so it refers to nothing inside this
        // struct and can finish after the holder is gone.
        std::shared_future<void> held = release.get_future().share();
        EXPECT_EQ(window.jobs().start(
                      [held]() -> Value {
                          held.wait();
                          return Value();
                      },
                      [](Value, std::string) {}),
                  runtime::JobStart::accepted);
    }
    // A holder declared after its window is destroyed first, so the job can end before the window
    // is torn down.
    ~RefreshTestLaneHold() { release.set_value(); }
    // With the copy operations deleted there is no implicit move either. A moved-from promise has
    // no shared state, and set_value() in the destructor would throw on it.
    RefreshTestLaneHold(const RefreshTestLaneHold&) = delete;
    RefreshTestLaneHold& operator=(const RefreshTestLaneHold&) = delete;
};

enum class RefreshTestLocalChange { none, record, exclusion, record_during_setup };

TEST(WindowRefresh, LocalDataCheckInvalidatesTheAdvisorAndQueuesALocalRefresh) {
    struct Case {
        const char* name;
        RefreshTestLocalChange change;
        bool invalidated;
        std::vector<std::string> queued;
    };
    // The last two columns are separate outcomes: a record committed while the setup dialog is
    // open still invalidates both calculations, yet queues no refresh, whereas the same record
    // without the dialog queues "local-state".
    const std::vector<Case> cases = {
        {"unchanged", RefreshTestLocalChange::none, false, {}},
        {"committed record", RefreshTestLocalChange::record, true, {"local-state"}},
        {"exclusion only", RefreshTestLocalChange::exclusion, true, {"local-state"}},
        {"during the universe setup", RefreshTestLocalChange::record_during_setup, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowWorld world;
        auto window = world.make();
        RefreshTestLaneHold lane(*window);
        const Value record = test::write_loop_record(1);
        if (c.change == RefreshTestLocalChange::exclusion) {
            // The record has to be stored and already rendered before the baseline is taken.
            // Otherwise the later check would see a new record as well, and the case would not
            // isolate the exclusion.
            ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
            window->refresh_local();
        }
        LatestCalculation* advisor = window->advisor_page()->advisor_calculation();
        LatestCalculation* variations = window->advisor_page()->variation_calculation();
        // Read after the preparation above, because refresh_local() may itself move these
        // revisions. What counts is the step from here.
        const std::int64_t advisor_revision = advisor->revision();
        const std::int64_t variations_revision = variations->revision();
        const auto stamps = window->rendered_history_stamps();

        switch (c.change) {
        case RefreshTestLocalChange::none:
            break;
        case RefreshTestLocalChange::record:
            ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
            break;
        case RefreshTestLocalChange::exclusion:
            window->store()->set_record_excluded(record["id"].as_string(), true);
            // An exclusion leaves the history revision as it was rendered, so a check that
            // compared the first stamp alone would miss this change. The second stamp is the
            // exclusion revision.
            ASSERT_EQ(window->store()->snapshot()->revision, stamps->first);
            break;
        case RefreshTestLocalChange::record_during_setup:
            window->store()->cache(store::CARD_UNIVERSE_REGISTRY, Value::map({{"universe_uid", "u-refresh"}}));
            window->_open_universe_setup();
            ASSERT_NE(window->history_setup(), nullptr);
            ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
            break;
        }
        // Checked before the event loop runs, so the registry's own
        // delivery of the change has not re-read the history yet.
        window->_local_data_changed();
        EXPECT_EQ(advisor->revision() > advisor_revision, c.invalidated);
        EXPECT_EQ(variations->revision() > variations_revision, c.invalidated);
        // "observer" is absent here, unlike in the tests below: the construction's refresh is
        // queued from the event loop, which has not run since make().
        EXPECT_EQ(window->scheduled_refreshes(), c.queued);
        // The check invalidates and queues but does not read the history itself, so the rendered
        // stamps stay at the old values.
        EXPECT_EQ(window->rendered_history_stamps(), stamps);
    }
}

TEST(WindowRefresh, QueuedLocalRefreshRereadsTheHistoryOnceTheLaneIsFree) {
    WindowWorld world;
    auto window = world.make();
    // Held through a pointer so that the lane can be released in the middle of the test.
    auto lane = std::make_unique<RefreshTestLaneHold>(*window);
    // Lets the construction's Observer refresh enter the queue first, which fixes the order
    // expected below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{test::write_loop_record(2)}), 1);
    window->_local_data_changed();
    const std::vector<std::string> waiting = {"observer", "local-state"};
    ASSERT_EQ(window->scheduled_refreshes(), waiting);
    // A job started on the lane outside the job runner schedules no drain
    // when it ends: the key waits for the next enqueue or drain.
    lane.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->jobs().busy(); }, 10000));
    EXPECT_EQ(window->scheduled_refreshes(), waiting);
    // One key per turn: the Observer refresh starts no job, so the local
    // refresh follows one turn later.
    window->_drain_scheduled_refreshes();
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"local-state"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->scheduled_refreshes().empty(); }, 10000));
    const auto snapshot = window->store()->snapshot();
    // The re-read history is stamped with both store revisions, so the next local-data check has
    // an up-to-date pair to compare with.
    EXPECT_EQ(window->rendered_history_stamps(),
              std::make_optional(std::make_pair(snapshot->revision, snapshot->exclusion_revision)));
    EXPECT_EQ(window->personal().size(), 1U);
}

TEST(WindowRefresh, PublicationTicksQueueTheirRefreshesInOrder) {
    WindowWorld world;
    auto window = world.make();
    RefreshTestLaneHold lane(*window);
    // The construction's Observer refresh arrives 0 ms later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    ASSERT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer"}));
    window->_snapshot_refresh();
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer", "public"}));
    window->_personal_snapshot_refresh();
    // A second tick for a key already waiting adds no entry and does not move the key: "public"
    // keeps its place ahead of "fealt-circle".
    window->_snapshot_refresh();
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer", "public", "fealt-circle"}));
}

TEST(WindowRefresh, PendingUploadCheckWithNothingPendingQueuesNothing) {
    WindowWorld world;
    auto window = world.make();
    RefreshTestLaneHold lane(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, 5000));
    window->_background_sync();
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer"}));
}

TEST(WindowRefresh, ClosedWindowQueuesNothing) {
    WindowWorld world;
    auto window = world.make();
    RefreshTestLaneHold lane(*window);
    window->show();
    ASSERT_TRUE(window->close());
    window->_snapshot_refresh();
    window->_personal_snapshot_refresh();
    window->_local_data_changed();
    // With the lane still held, a key accepted here could not have been drained, so the empty list
    // below means that the closed window refused it.
    window->_queue_scheduled_refresh("orsendi", {});
    EXPECT_TRUE(window->scheduled_refreshes().empty());
}

}  // namespace
}  // namespace lorvane::ui
