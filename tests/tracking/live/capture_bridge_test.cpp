// The capture bridge on a hand-run loop with real worker threads, the real
// log reader and processor, and a real result buffer and gate over the
// account store's version registry.
#include "tracking/live/capture_bridge.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/expect_error.h"
#include "support/manual_event_loop.h"
#include "tracking/live/capture_world.h"

namespace lorvane::tracking {
namespace {

using test_support::CaptureWorld;

// A CaptureBridge is stepped by hand: poll starts a step on a worker, and running the loop hands
// its completion to two callbacks that record into this struct. Drained steps are counted apart
// from ready ones because a step can end without delivering, as after close or a change of
// universe. Each test uses the gap between the two counts to tell a dropped result from a step
// that never finished. The fixture supplies the store, result buffer, loop and counters, so
// bridges made within one test share them.
struct Deliveries {
    int ready = 0;
    int drained = 0;
    std::shared_ptr<const CaptureStep> step;
    std::string error;
};

class CaptureBridgeTest : public testing::Test {
protected:
    CaptureBridgeTest() {
        world.use_registry();
        (void)world.store->versions()->bind_scope({.session_epoch = 1,
                                                    .account_id = std::optional<std::string>("account-1"),
                                                    .universe_epoch = 1,
                                                    .universe_uid = "u-1"});
        builder = std::make_shared<runtime::CalculationRequestBuilder>(
            std::make_shared<runtime::SnapshotLeaseProvider>(world.store->versions(),
                                                             std::map<runtime::DatasetRef, runtime::SourceReader>{}));
        // Takes its registry from the same store as the builder above. The bridge constructor
        // refuses a builder whose gate is missing or sits on another registry.
        gate = std::make_shared<runtime::CalculationResultGate>(world.store->versions());
    }

    std::shared_ptr<LiveCaptureRuntime> make_runtime() {
        return std::make_shared<LiveCaptureRuntime>(
            std::make_unique<capture::HearthstoneReader>(world.logs.install_dir(), "", 20000),
            std::make_unique<PostMatchProcessor>(world.store, world.profile()));
    }

    // With gated false both the builder and the gate are null, because a builder without a gate
    // would throw. The callbacks capture the fixture, so it has to outlive any call to them.
    std::shared_ptr<CaptureBridge> make_bridge(bool gated = true) {
        auto bridge = std::make_shared<CaptureBridge>(make_runtime(), buffer, loop, "", gated ? builder : nullptr,
                                                      gated ? gate : nullptr);
        bridge->set_on_ready([this](const std::shared_ptr<const CaptureStep>& step, const std::string& error) {
            ++seen.ready;
            seen.step = step;
            seen.error = error;
        });
        bridge->set_on_drained([this] { ++seen.drained; });
        return bridge;
    }

    // Polls and runs the loop until the step drained.
    void step(CaptureBridge& bridge) {
        // The count is taken before the poll so the wait is for this step and not an earlier one:
        // from 1, the loop runs until it reaches 2.
        const int drained = seen.drained;
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(bridge.poll(CaptureReadContext()));
        ASSERT_TRUE(loop->run_until([&] { return seen.drained > drained; }));
    }

    CaptureWorld world;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    std::shared_ptr<runtime::CalculationResultGate> gate;
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    // Counts add up over all steps of a test unless the test resets them.
    Deliveries seen;
};

TEST_F(CaptureBridgeTest, TheRequestBuilderAndTheGateMustShareOneRegistry) {
    // A gate on a fresh registry, so it cannot match the builder, which uses the store's.
    const auto other = std::make_shared<runtime::CalculationResultGate>(std::make_shared<runtime::DatasetVersionRegistry>());
    test::expect_error<ValueError>([&] { (void)CaptureBridge(make_runtime(), buffer, loop, "", builder, nullptr); },
                                   CAPTURE_ONE_VERSION_AUTHORITY);
    test::expect_error<ValueError>([&] { (void)CaptureBridge(make_runtime(), buffer, loop, "", builder, other); },
                                   "Capture inputs and gate require one version authority");
    // A gate alone, or both on one registry, is fine.
    EXPECT_NO_THROW((void)CaptureBridge(make_runtime(), buffer, loop, "", nullptr, other));
    EXPECT_NO_THROW((void)CaptureBridge(make_runtime(), buffer, loop, "", builder, gate));
}

TEST_F(CaptureBridgeTest, OneStepAtATimeDeliveredOnTheLoopThread) {
    for (const bool gated : {true, false}) {
        SCOPED_TRACE(gated ? "gated" : "straight into the buffer");
        // Both passes run on one fixture, and the wait below expects exactly one drained step per
        // pass.
        seen = {};
        const auto bridge = make_bridge(gated);
        EXPECT_EQ(bridge->view()->status, capture::CaptureReadState().status);  // the default state first
        ASSERT_TRUE(bridge->poll(CaptureReadContext()));
        EXPECT_TRUE(bridge->running());
        EXPECT_FALSE(bridge->poll(CaptureReadContext()));  // a step runs
        ASSERT_TRUE(loop->run_until([&] { return seen.drained == 1; }));
        EXPECT_FALSE(bridge->running());
        EXPECT_EQ(seen.ready, 1);
        ASSERT_NE(seen.step, nullptr);
        EXPECT_EQ(seen.error, "");
        EXPECT_EQ(seen.step->state->status, std::string("Watching ") + lorvane::test::CAPTURE_SESSION_NAME);
        EXPECT_TRUE(bridge->writes().idle());
        EXPECT_EQ(CAPTURE_THREAD_NAME, "Lorvane live capture");
    }
    // Serials must differ even for bridges built from the same fixture parts.
    EXPECT_NE(make_bridge()->serial(), make_bridge()->serial());
}

TEST_F(CaptureBridgeTest, AStepRunningAtCloseDrainsWithoutDelivering) {
    const auto bridge = make_bridge();
    // A complete first step sets the baseline of one ready and one drained.
    step(*bridge);
    world.logs.append_copy(0);
    ASSERT_TRUE(bridge->poll(CaptureReadContext()));
    // The loop has not run since the poll, so the completion of the second step is still to be
    // handled when the bridge closes.
    bridge->close();
    EXPECT_TRUE(bridge->runtime()->stopped());
    EXPECT_FALSE(bridge->poll(CaptureReadContext()));  // closed
    // The drained call has to come even after close, or an owner waiting for the last step would
    // never learn that it ended.
    ASSERT_TRUE(loop->run_until([&] { return seen.drained == 2; }));
    EXPECT_EQ(seen.ready, 1);  // only the first step's
    EXPECT_FALSE(bridge->poll(CaptureReadContext()));
    EXPECT_TRUE(bridge->writes().wait_idle(std::chrono::seconds(10)));
    EXPECT_TRUE(bridge->writes().closed());
}

TEST_F(CaptureBridgeTest, AUniverseChangeDuringAStepDropsItsResultButKeepsWhatItWrote) {
    const auto bridge = make_bridge();
    step(*bridge);
    world.logs.append_copy(0);
    // The scope is rebound right after this poll and before the loop runs, so the completion is
    // handled under u-2 however fast the worker was.
    ASSERT_TRUE(bridge->poll(CaptureReadContext()));
    (void)world.store->versions()->bind_scope({.universe_uid = "u-2"});
    ASSERT_TRUE(loop->run_until([&] { return seen.drained == 2; }));
    EXPECT_EQ(seen.ready, 1);
    // The record is stored although ready stayed at 1: the step itself commits, and delivery only
    // reports it.
    EXPECT_TRUE(world.store->memory().get_record(test_support::copy_record_id(0)).has_value());
    EXPECT_EQ(world.stored_ids(), std::vector<std::string>{test_support::copy_record_id(0)});
}

TEST_F(CaptureBridgeTest, ADeletedBridgeDropsItsCompletion) {
    auto bridge = make_bridge();
    ASSERT_TRUE(bridge->poll(CaptureReadContext()));
    // This reference points into the bridge, so it may be used only until the reset below.
    auto& writes = bridge->writes();
    EXPECT_TRUE(writes.wait_idle(std::chrono::seconds(10)));
    bridge.reset();
    ASSERT_TRUE(loop->wait_for_post(std::chrono::seconds(10)));
    // The completion is still posted after the bridge is gone. The one task must run without
    // reaching either callback.
    EXPECT_EQ(loop->run_posted(), 1U);
    EXPECT_EQ(seen.drained, 0);
    EXPECT_EQ(seen.ready, 0);
}

}  // namespace
}  // namespace lorvane::tracking
