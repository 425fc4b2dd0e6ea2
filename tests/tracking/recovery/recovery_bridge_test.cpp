// The recovery bridge and the window's recovery controller on a manual event
// loop (virtual time) with a recording window port, over a real account
// database and real saved logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "capture/encoding/encoding_test_support.h"
#include "cards/real_card_data.h"
#include "contract/timestamps.h"
#include "runtime/versions/snapshot_leases.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/store_records.h"
#include "tracking/recording/post_match_processor.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "tracking/recovery/recovery_fixtures.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;
using cards::test_support::real_registry;
using recovery_fixture::other_scope;

// Drives recovery jobs through the bridge and its controller and checks queueing, retries,
// refusals and what the window is told. Jobs write to a real store, and their completions reach
// the test only when it runs the manual loop, so timer delays can be checked to the millisecond.
// This port turns each window update into a text and keeps them in order, which lets a test
// compare the exact sequence; asking whether the window is open leaves no entry. The later tests
// cover shutdown and how clearing the history moves the recovery cutoff.
class RecoveryBridgeRecordingPort : public RecoveryWindowPort {
public:
    void set_status(const std::string& text) override { calls.push_back("status:" + text); }
    void set_records_page(std::int64_t page) override { calls.push_back("page:" + std::to_string(page)); }
    void refresh_local() override { calls.push_back("refresh"); }
    [[nodiscard]] bool window_open() const override { return open; }

    std::vector<std::string> calls;
    bool open = true;
};

// Wires the store, request builder, result gate, buffer and loop that the bridge needs. Builder
// and gate both take the store's version registry, since the bridge refuses two different ones.
class RecoveryBridgeTest : public testing::Test {
protected:
    RecoveryBridgeTest() {
        (void)store->versions()->bind_scope({.session_epoch = 1,
                                             .account_id = std::optional<std::string>("account-1"),
                                             .universe_epoch = 1,
                                             .universe_uid = "u-1"});
        // The reader map is empty: these jobs are requested without any dataset source behind the
        // provider.
        builder = std::make_shared<runtime::CalculationRequestBuilder>(std::make_shared<runtime::SnapshotLeaseProvider>(
            store->versions(), std::map<runtime::DatasetRef, runtime::SourceReader>{}));
        gate = std::make_shared<runtime::CalculationResultGate>(store->versions());
        // Stored up front so that requests with the real registry match the stored scope. Tests
        // that need capture-error rows overwrite it for a while.
        store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
        folder = recovery_fixture::make_folder(dir.path() / "logs");
    }

    // The controller reports to the fixture's port, so it must not outlive the fixture; the tests
    // keep it in a local variable.
    std::unique_ptr<CaptureRecoveryController> controller(const date::time_zone* zone = nullptr) {
        return std::make_unique<CaptureRecoveryController>(store, dir.path(), buffer, loop, nullptr, builder, gate,
                                                           port, zone);
    }

    // The boundary is the length of Power.log that the job may read, and it also tells sessions
    // apart: two payloads with different boundaries are two jobs, although the folder is the same.
    [[nodiscard]] SessionPayload payload(std::int64_t boundary) const {
        return {folder, folder / "Power.log", folder / "Decks.log", boundary, "24.6.0.200000"};
    }

    // The same session in the form the controller accepts, with the boundary carried as the
    // startup size.
    [[nodiscard]] capture::CaptureReadState state(std::int64_t boundary) const {
        capture::CaptureReadState read;
        read.log_dir = folder;
        read.power_path = folder / "Power.log";
        read.decks_path = folder / "Decks.log";
        read.session_startup_size = boundary;
        read.patch = "24.6.0.200000";
        return read;
    }

    // The full length is a boundary that can be replayed; adding 1000 to it gives one the file
    // cannot reach, which the tests use to force a failure.
    [[nodiscard]] std::int64_t power_size() const {
        return static_cast<std::int64_t>(fs::file_size(folder / "Power.log"));
    }

    // Runs the loop until the bridge has no active job.
    void drain(RecoveryBridge& bridge) {
        // A job waiting for its retry timer does not count as active, so this can return while a
        // retry is still due. The assertion ends only this helper, not the test.
        ASSERT_TRUE(loop->run_until([&] { return !bridge.active(); }));
    }

    // Declared before the store, whose initializer uses the path, and therefore also destroyed
    // after the fixture's own hold on the store is gone.
    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store =
        std::make_shared<store::PersistentDataManager>(dir.path() / "account" / "matches.sqlite3");
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    std::shared_ptr<runtime::CalculationResultGate> gate;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    RecoveryBridgeRecordingPort port;
    fs::path folder;
};

TEST_F(RecoveryBridgeTest, TheRequestBuilderAndTheGateMustShareOneRegistry) {
    // This gate has a registry of its own, so its idea of the current versions could drift from
    // that of the request builder.
    const auto other =
        std::make_shared<runtime::CalculationResultGate>(std::make_shared<runtime::DatasetVersionRegistry>());
    test::expect_error<ValueError>(
        [&] { (void)RecoveryBridge(store, dir.path(), buffer, loop, nullptr, builder, other); },
        "Recovery inputs and gate require one version authority");
    EXPECT_NO_THROW((void)RecoveryBridge(store, dir.path(), buffer, loop, nullptr, builder, gate));
}

// Walks one bridge through its admission rules. True means that the work is taken care of, also
// when the same job already runs or waits; false means that it was refused.
TEST_F(RecoveryBridgeTest, RequestsAreQueuedOnceAndBounded) {
    const auto bridge = std::make_shared<RecoveryBridge>(store, dir.path(), buffer, loop, nullptr, builder, gate);
    std::vector<std::optional<RecoveryReport>> reports;
    bridge->set_on_ready([&](const std::string&, const std::optional<RecoveryReport>& report, const std::string& error) {
        EXPECT_EQ(error, "");
        reports.push_back(report);
    });
    EXPECT_FALSE(bridge->request(RECOVERY_SESSION, Value::map({}), payload(power_size())));  // not validated
    // Starts at once and so takes no place in the queue, which is why the count is still 0 after
    // the repeated request.
    ASSERT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(power_size())));
    EXPECT_TRUE(bridge->active());
    EXPECT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(power_size())));  // runs
    EXPECT_EQ(bridge->pending(), 0u);
    // Eight more wait; the ninth is refused.
    for (std::int64_t i = 1; i <= 8; ++i) {
        // Each boundary from 1 to 8 makes a distinct session, so none of them is merged with
        // another.
        EXPECT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(i))) << i;
    }
    EXPECT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(3)));  // already pending
    // Boundary 9 is new and the queue is full, while boundary 3 above was accepted because it
    // needed no new place.
    EXPECT_FALSE(bridge->request(RECOVERY_SESSION, real_registry(), payload(9)));
    EXPECT_EQ(bridge->pending(), 8u);
    // A newer incomplete request replaces the pending one.
    bridge->invalidate();
    // Lets the invalidated job end before the reports are cleared, so that the counts below start
    // from nothing.
    drain(*bridge);
    reports.clear();
    // Accepted again although the same session was started before: a run that was invalidated does
    // not count as completed.
    ASSERT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(power_size())));
    EXPECT_TRUE(bridge->request(RECOVERY_INCOMPLETE, real_registry()));
    // Takes the place of the waiting request instead of joining it, so one job is pending and it
    // carries the other registry.
    EXPECT_TRUE(bridge->request(RECOVERY_INCOMPLETE, other_scope(real_registry())));
    EXPECT_EQ(bridge->pending(), 1u);
    // Two outcomes are due, the session first and then the one incomplete request that was left.
    ASSERT_TRUE(loop->run_until([&] { return reports.size() == 2; }));
    drain(*bridge);
    ASSERT_TRUE(reports[0].has_value());
    EXPECT_EQ(reports[0]->examined, 1);
    EXPECT_EQ(reports[0]->recovered, 0);  // played before today
    ASSERT_TRUE(reports[1].has_value());
    EXPECT_TRUE(reports[1]->stale);  // the replacing registry is not the stored one
    // A completed session is not run again.
    EXPECT_FALSE(bridge->request(RECOVERY_SESSION, real_registry(), payload(power_size())));
    // Closing refuses later requests and also closes the write side.
    bridge->close();
    EXPECT_FALSE(bridge->request(RECOVERY_INCOMPLETE, real_registry()));
    EXPECT_TRUE(bridge->writes().closed());
}

TEST_F(RecoveryBridgeTest, ARetryIsQueuedOnlyWhileFewerThanEightJobsWait) {
    const auto bridge = std::make_shared<RecoveryBridge>(store, dir.path(), buffer, loop, nullptr, builder, gate);
    std::vector<std::string> errors;
    std::vector<std::size_t> waiting;  // pending jobs when each outcome is reported
    // Reads the queue length inside the callback, because the number that matters is the one at
    // the moment the failure is reported.
    bridge->set_on_ready([&](const std::string&, const std::optional<RecoveryReport>&, const std::string& error) {
        errors.push_back(error);
        waiting.push_back(bridge->pending());
    });
    // A session that fails runs while eight others fill the queue.
    ASSERT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(power_size() + 1000)));
    ASSERT_TRUE(bridge->active());
    for (std::int64_t i = 1; i <= 8; ++i) ASSERT_TRUE(bridge->request(RECOVERY_SESSION, real_registry(), payload(i)));
    EXPECT_EQ(bridge->pending(), 8u);
    ASSERT_TRUE(loop->run_until([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], "Replay file was truncated before its frozen boundary");
    EXPECT_EQ(waiting[0], 8u);  // no ninth job for the retry
    // The waiting jobs run one after another at once; the failure is not run again.
    ASSERT_TRUE(loop->run_until([&] { return errors.size() == 9; }));
    drain(*bridge);
    EXPECT_EQ(bridge->pending(), 0u);
    // Skips the first entry, the failure. The other eight boundaries lie within the file, so those
    // runs end without an error.
    EXPECT_EQ(std::vector<std::string>(errors.begin() + 1, errors.end()), std::vector<std::string>(8, ""));
    EXPECT_LE(*std::max_element(waiting.begin(), waiting.end()), 8u);
    EXPECT_EQ(loop->scheduled(), 0u);  // no retry timer left armed
    bridge->close();
}

// One run and two retries give three equal messages. The retries start 500 ms and 1000 ms after a
// failure, and each limit is checked one millisecond early and then on time.
TEST_F(RecoveryBridgeTest, AFailingSessionIsRetriedTwiceThenBlockedForThirtySeconds) {
    const auto recovery = controller();
    const std::string text = "Capture recovery: Replay file was truncated before its frozen boundary";
    ASSERT_TRUE(recovery->request_session(state(power_size() + 1000)));
    // Counts the port's calls anew each time, so the waits below see messages as they arrive.
    const auto statuses = [&] { return port.calls.size(); };
    ASSERT_TRUE(loop->run_until([&] { return statuses() == 1; }));
    EXPECT_EQ(port.calls.back(), "status:" + text);
    loop->advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(recovery->worker()->active());
    loop->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(recovery->worker()->active());
    ASSERT_TRUE(loop->run_until([&] { return statuses() == 2; }));
    loop->advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(recovery->worker()->active());
    loop->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(loop->run_until([&] { return statuses() == 3; }));
    drain(*recovery->worker());
    EXPECT_EQ(port.calls, std::vector<std::string>(3, "status:" + text));
    // Blocked for 30 s, then asked again.
    EXPECT_FALSE(recovery->request_session(state(power_size() + 1000)));
    // 29000 ms and then 1000 ms more make the full 30 s: still refused at the first check,
    // accepted at the second.
    loop->advance(std::chrono::milliseconds(29000));
    EXPECT_FALSE(recovery->request_session(state(power_size() + 1000)));
    loop->advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(recovery->request_session(state(power_size() + 1000)));
    ASSERT_TRUE(loop->run_until([&] { return statuses() == 4; }));
    drain(*recovery->worker());
    recovery->shutdown();
}

TEST_F(RecoveryBridgeTest, ARecoveryThatChangedHistoryRefreshesTheWindow) {
    // Two capture-error rows, recorded while no universe was stored.
    store->cache(CARD_UNIVERSE_REGISTRY, Value::map({}));
    {
        PostMatchProcessor processor(store, dir.path());
        capture::DetectedMatchSnapshot first = capture::test_support::good_game();
        capture::DetectedMatchSnapshot second = first;
        // Key and time both differ from the first game, so the store gets two rows and not the
        // same game twice.
        second.key = "Hearthstone_2025_03_01_19_00_00|03:30:00";
        second.played_at_utc = "2025-03-02T03:30:00+00:00";
        (void)processor.process(first, {});
        (void)processor.process(second, {});
    }
    // Without a stored universe the rows could not be classified, so it must be back before the
    // request.
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    const auto recovery = controller();
    ASSERT_TRUE(recovery->request_incomplete());
    ASSERT_TRUE(loop->run_until([&] { return port.calls.size() == 3; }));
    // The order is part of the check: the page goes back to the first one before the refresh, and
    // the message comes last.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"page:0", "refresh", "status:Recovered 2 matches into local history."}));
    drain(*recovery->worker());
    // A stale run shows nothing.
    port.calls.clear();
    bool ready = false;
    // Replaces the controller's own callback and passes the outcome on by hand, so the test can
    // see that a result arrived although the window shows nothing.
    recovery->worker()->set_on_ready(
        [&](const std::string& kind, const std::optional<RecoveryReport>& report, const std::string& error) {
            ready = true;
            ASSERT_TRUE(report.has_value());
            EXPECT_TRUE(report->stale);
            recovery->finished(kind, report, error);
        });
    // Asked of the worker directly, because the controller's request takes no registry and a
    // foreign one is needed to make the run stale.
    ASSERT_TRUE(recovery->worker()->request(RECOVERY_INCOMPLETE, other_scope(real_registry())));
    ASSERT_TRUE(loop->run_until([&] { return ready; }));
    EXPECT_TRUE(port.calls.empty());
    // Nothing once the window is closed.
    port.open = false;
    recovery->finished("incomplete", RecoveryReport{.recovered = 1}, "");
    recovery->finished("incomplete", std::nullopt, "failed");
    EXPECT_TRUE(port.calls.empty());
    recovery->shutdown();
}

TEST_F(RecoveryBridgeTest, AResultAfterCloseIsRefusedAndReportedToNoOne) {
    const auto recovery = controller();
    ASSERT_TRUE(recovery->request_session(state(power_size())));
    // Called while the job may still be writing, so its result arrives at a closed bridge.
    recovery->shutdown();
    // Waits in real time for the worker; the virtual clock has no influence on it.
    ASSERT_TRUE(recovery->worker()->writes().wait_idle(std::chrono::seconds(20)));
    // The worker finishes its write ticket first and only then posts its
    // completion, which ends the active job on the loop's thread.
    ASSERT_TRUE(loop->run_until([&] { return !recovery->worker()->active(); }));
    // The refused result must not stay in the buffer, where a later reader could pick it up.
    EXPECT_EQ(buffer->consume(RECOVERY_SECTION), nullptr);
    EXPECT_TRUE(port.calls.empty());
    EXPECT_FALSE(recovery->request_incomplete());
}

TEST_F(RecoveryBridgeTest, DeletingLocalHistoryMovesTheRecoveryCutoff) {
    store->cache(CARD_UNIVERSE_REGISTRY, Value::map({}));
    {
        PostMatchProcessor processor(store, dir.path());
        (void)processor.process(capture::test_support::good_game(), {});
    }
    ASSERT_EQ(store->records(true).size(), 1u);
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    const auto recovery = controller(contract::time_zone_named("Europe/Berlin"));
    EXPECT_EQ(recovery->delete_local_history(), 1);
    // Taken as soon as the deletion returns, as an upper limit for the stored cutoff.
    const double cleared_by = contract::SYSTEM_CLOCK.wall_time();
    EXPECT_TRUE(store->records(true).empty());
    const Value after = store->cache(CAPTURE_RECOVERY_AFTER);
    ASSERT_TRUE(after.is_string());
    const std::string text = after.as_string();
    // Berlin is at +01:00 in winter and +02:00 in summer, and this test uses the real clock, so
    // either may appear.
    EXPECT_TRUE(text.ends_with("+01:00") || text.ends_with("+02:00")) << text;
    const std::optional<double> at = recovery_timestamp(after);
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(*at, contract::SYSTEM_CLOCK.wall_time(), 60);
    // The cutoff is taken before the records go, never after the clear.
    EXPECT_LE(*at, cleared_by);
    // An empty history deletes nothing and still moves the cutoff.
    EXPECT_EQ(recovery->delete_local_history(), 0);
    ASSERT_TRUE(store->cache(CAPTURE_RECOVERY_AFTER).is_string());
}

// Covers the clearing function itself with a fixed time. The three texts differ but name one
// instant: 12:15 UTC is 05:15 at -07:00 and 21:15 at +09:00.
TEST_F(RecoveryBridgeTest, ClearingWithoutAWorkerStillMovesTheCutoffInTheZone) {
    // 2026-04-23T12:15:00Z.
    constexpr double NOW = 1776946500.0;
    struct Case {
        const char* zone;
        const char* cutoff;
    };
    const std::vector<Case> cases = {
        {"America/Los_Angeles", "2026-04-23T05:15:00-07:00"},
        {"UTC", "2026-04-23T12:15:00+00:00"},
        {"Asia/Tokyo", "2026-04-23T21:15:00+09:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Saved anew for each zone, since the round before has emptied the store.
        ASSERT_EQ(store->save_imported_many(std::vector<Value>{test::write_loop_record(1), test::write_loop_record(2)}),
                  2);
        EXPECT_EQ(clear_history_from(*store, NOW, contract::time_zone_named(c.zone)), 2);
        EXPECT_TRUE(store->records(true).empty());
        const Value after = store->cache(CAPTURE_RECOVERY_AFTER);
        EXPECT_EQ(after, Value(c.cutoff));
        EXPECT_EQ(recovery_timestamp(after), std::optional<double>(NOW));
        // With no records left and a minimum of 0, the stored deletion time alone decides the
        // cutoff.
        EXPECT_EQ(recovery_cutoff(store->records(true), after, 0.0), NOW);
    }
}

}  // namespace
}  // namespace lorvane::tracking
