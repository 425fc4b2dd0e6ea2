// RankBridge on a hand-run event loop with a real job lane and the built
// reader helper answering from scenario files.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "runtime/job_lane.h"
#include "support/manual_event_loop.h"
#include "support/reader_package.h"
#include "tracking/rank/rank_bridge.h"
#include "tracking/rank/standard_rank_read.h"

#if defined(LORVANE_READER_PATH)

namespace lorvane::tracking {
namespace {

using namespace std::chrono_literals;
using test::rank_scenario;

// One call of the delivery callback. The thread is kept so a test can prove that results arrive on
// the loop's thread and not on the one that did the read.
struct Delivered {
    RankReadRequestPtr request;
    RankMatchDelta verdict;
    Value value;
    std::string error;
    std::thread::id thread;
};

// The bridge is declared last and created last, in the constructor body, because its callbacks use
// the members above it; it is also destroyed first.
class RankBridgeTest : public testing::Test {
protected:
    RankBridgeTest()
        : package(LORVANE_READER_PATH),
          gateway(std::make_shared<NativeReaderGateway>(package.environment())),
          loop(std::make_shared<test::ManualEventLoop>()),
          lane(std::make_shared<runtime::JobLane>(loop, nullptr, "rank-request")) {
        // The last element is the region, "UNKNOWN" until a test or a delivery replaces the tuple.
        // The bridge asks for this context through a callback, so changing the field is enough to
        // move the scope.
        current.scope = Value::tuple({1, 1, "", "UNKNOWN"});
        // The read callback captures its own copies of the gateway, locator and counter instead of
        // the fixture, and the counter is atomic, because the lane may run it on another thread.
        bridge = std::make_unique<RankBridge>(
            loop, lane,
            [gateway = gateway, locator = NativeReaderExecutableLocator("darwin", package.package()),
             reads = reads]() {
                reads->fetch_add(1);
                return read_standard_rank(*gateway, locator, 12.0);
            },
            [this] { return current; },
            [this](const RankReadRequestPtr& request, const RankMatchDelta& verdict, const Value& value,
                   const std::string& error) {
                delivered.push_back({request, verdict, value, error, std::this_thread::get_id()});
                // Runs inside the delivery, so a change it makes to the context is already in
                // place when the bridge carries on.
                if (on_delivery) on_delivery(value);
            });
    }

    // The order matters: the closed bridge asks for no further reads, then the lane is closed, and
    // the wait lets a job still running finish before the reader package it uses is destroyed.
    ~RankBridgeTest() override {
        bridge->close();
        lane->close();
        while (lane->running()) std::this_thread::sleep_for(5ms);
    }

    // Runs the loop until the read in flight has come back.
    void settle() {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(loop->run_until([&] { return !lane->busy(); })) << "read did not come back";
    }

    test::ReaderPackage package;
    std::shared_ptr<NativeReaderGateway> gateway;
    std::shared_ptr<test::ManualEventLoop> loop;
    std::shared_ptr<runtime::JobLane> lane;
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    RankReadContext current;
    std::vector<Delivered> delivered;
    std::function<void(const Value&)> on_delivery;
    std::unique_ptr<RankBridge> bridge;
};

TEST(RankBridgeRules, MissingRankAndTimerInterval) {
    // A region alone is still a missing rank, and so is Legend without a positive position. Gold
    // needs no legend_rank to be complete.
    EXPECT_TRUE(rank_missing(Value()));
    EXPECT_TRUE(rank_missing(Value::map({{"region", "EU"}, {"region_only", true}})));
    EXPECT_TRUE(rank_missing(Value::map({{"rank", "Legend"}, {"legend_rank", Value()}})));
    EXPECT_TRUE(rank_missing(Value::map({{"rank", "Legend"}, {"legend_rank", 0}})));
    EXPECT_FALSE(rank_missing(Value::map({{"rank", "Legend"}, {"legend_rank", 1234}})));
    EXPECT_FALSE(rank_missing(Value::map({{"rank", "Gold"}, {"rank_level", 7}})));
    // The interval is the delay in whole milliseconds plus one, so the timer fires after the read
    // is due and not just before: 0.25 s gives 250 + 1 = 251 ms, and 0.0004 s gives 0 + 1 = 1 ms.
    EXPECT_EQ(rank_retry_interval(0.0004), 1ms);
    EXPECT_EQ(rank_retry_interval(0.25), 251ms);
    EXPECT_EQ(rank_retry_interval(0), 1ms);
    EXPECT_EQ(rank_retry_interval(2.95), 2951ms);
    EXPECT_EQ(INVALID_NATIVE_RESPONSE, "Invalid native response");
}

// Legend without a position is delivered each time as an accepted result without error, yet counts
// as missing, so the bridge keeps asking until the attempts run out.
TEST_F(RankBridgeTest, LegendWithoutPositionIsReadNineTimesThenNoMore) {
    package.answer(rank_scenario(51, 0));
    current.game_key = "g1";
    bridge->request("g1", "", true, 0);
    // Each round finishes one read and then jumps past the next delay. Nine reads need eight jumps
    // of 3.001 s, about 24 s of loop time, which keeps the run well below the 90 s checked
    // afterwards. The loop ends when a read leaves no timer armed.
    while (true) {
        settle();
        if (!bridge->timer().active()) break;
        loop->advance(3001ms);  // past the longest retry delay
    }
    EXPECT_EQ(reads->load(), 9);
    EXPECT_LT(loop->monotonic(), 90.0);
    ASSERT_EQ(delivered.size(), 9u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].request->attempt, static_cast<int>(i) + 1);
        EXPECT_EQ(delivered[i].value["rank"].as_string(), "Legend");
        EXPECT_EQ(delivered[i].error, "");
        EXPECT_EQ(delivered[i].thread, std::this_thread::get_id());
        EXPECT_TRUE(delivered[i].verdict.accepted);
    }
    // The attempts of g1 stay used up: neither 100 s of waiting nor a new request for the same
    // game starts a tenth read.
    loop->advance(100s);
    bridge->request("g1", "", true, 0);
    EXPECT_FALSE(lane->busy());
    EXPECT_EQ(reads->load(), 9);
}

TEST_F(RankBridgeTest, ResultAfterCancelIsNeitherDeliveredNorRetried) {
    package.answer(rank_scenario(52, 0, test::ACCOUNT_HI_BYTE_4));  // an error that would retry
    current.game_key = "g1";
    bridge->request("g1", "", true, 0);
    ASSERT_TRUE(lane->busy());
    // The read is already on the lane and still runs to its end; cancelling makes the scheduler
    // disown its result. Without the cancel this error would leave a retry pending and the timer
    // armed.
    bridge->scheduler().cancel("g1", "");
    settle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(bridge->scheduler().pending().empty());
    EXPECT_FALSE(bridge->timer().active());
    loop->advance(10s);
    EXPECT_EQ(reads->load(), 1);
}

TEST_F(RankBridgeTest, RegionMovingDeliveryRequestsOneQuietGameRead) {
    package.answer(rank_scenario(52));  // region only: EU
    current.game_key = "g1";
    current.queue_token = "q1";
    // The first answer moves the region in the scope from "UNKNOWN" to "EU" while it is being
    // delivered, which makes the requests made under the old scope stale.
    on_delivery = [&](const Value& value) {
        if (value.is_map() && value.contains("region")) {
            current.scope = Value::tuple({1, 1, "", value["region"].as_string()});
        }
    };
    bridge->request("", "q7", true, 5);  // pending under the old scope
    bridge->request("g1", "q1", false, 0);
    ASSERT_TRUE(lane->busy());
    settle();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(write_json(delivered[0].value, JsonFormat::compact()), R"({"region":"EU","region_only":true})");
    const auto& pending = bridge->scheduler().pending();
    // The q7 request is gone with its old scope, although its 5 s had not passed. What remains is
    // a single new read for g1 that carries the new scope and is due in 0.5 s.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->game_key, "g1");
    EXPECT_TRUE(pending[0]->quiet);
    EXPECT_EQ(pending[0]->context.scope, current.scope);
    EXPECT_DOUBLE_EQ(pending[0]->due_at, loop->monotonic() + 0.5);
    EXPECT_TRUE(bridge->timer().active());
    package.answer(rank_scenario(24));
    // The timer was armed for 500 + 1 ms, so nothing starts at exactly 500 ms and the last
    // millisecond triggers the read.
    loop->advance(500ms);
    EXPECT_FALSE(lane->busy());
    loop->advance(1ms);
    ASSERT_TRUE(lane->busy());
    settle();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].value["label"].as_string(), "Gold 7");
    EXPECT_TRUE(delivered[1].request->quiet);
}

TEST_F(RankBridgeTest, NoTimerWhileTheLaneIsBusyAndIntervalsFromTheDelay) {
    package.answer(rank_scenario(24));
    current.game_key = "g1";
    current.queue_token = "q2";
    bridge->request("g1", "", true, 0);
    ASSERT_TRUE(lane->busy());
    // While g1's read holds the lane a timer would be of no use, as no second read could start.
    // The q2 request just waits in the scheduler until that read is done.
    bridge->request("", "q2", true, 0.25);
    EXPECT_FALSE(bridge->timer().active());
    settle();
    // The delivery pumped: q2 is due in 0.25 s, so the timer is armed for 251 ms.
    EXPECT_TRUE(bridge->timer().active());
    loop->advance(250ms);
    EXPECT_FALSE(lane->busy());
    loop->advance(1ms);
    EXPECT_TRUE(lane->busy());
    settle();

    current.queue_token = "q3";
    // A delay under one millisecond still goes through the timer: the lane stays idle after the
    // request and the read starts once 1 ms has passed.
    bridge->request("", "q3", true, 0.0004);
    EXPECT_TRUE(bridge->timer().active());
    EXPECT_FALSE(lane->busy());
    loop->advance(1ms);
    EXPECT_TRUE(lane->busy());
    settle();
    // One read each for g1, q2 and q3, with each result delivered once.
    EXPECT_EQ(reads->load(), 3);
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(RankBridgeTest, AfterCloseNoReadStartsAndLateResultsAreDropped) {
    package.answer(rank_scenario(24));
    current.queue_token = "q1";
    bridge->request("", "q1", true, 0);
    ASSERT_TRUE(lane->busy());
    // At the close, q1 is being read and q2 is waiting, so both cases are covered: the late result
    // is dropped and the waiting request never arms the timer. Later calls to request and pump
    // have no effect either.
    bridge->request("", "q2", true, 0.5);
    bridge->close();
    settle();
    EXPECT_TRUE(delivered.empty());
    bridge->request("", "q3", true, 0);
    bridge->pump();
    loop->advance(10s);
    EXPECT_FALSE(lane->busy());
    EXPECT_FALSE(bridge->timer().active());
    EXPECT_EQ(reads->load(), 1);
}

TEST_F(RankBridgeTest, NonResultValuesBecomeInvalidNativeResponse) {
    current.queue_token = "q1";
    auto request = bridge->scheduler().request(current, loop->monotonic(), "", "q1", true, 0);
    // Taking the request out first puts it in the state of a read in flight, so the entry found
    // pending at the end is the retry, attempt 2, and not this first request.
    ASSERT_EQ(bridge->scheduler().take_due(loop->monotonic()), request);
    // Calls done directly, without the lane. The map looks like a rank but is not the result type
    // a read returns, so its content is discarded and the fixed error text is delivered with a
    // null value.
    bridge->done(request, Value::map({{"rank", "Gold"}}), "");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].value.is_null());
    EXPECT_EQ(delivered[0].error, "Invalid native response");
    // The failure retries after 0.45 s.
    ASSERT_EQ(bridge->scheduler().pending().size(), 1u);
    EXPECT_EQ(bridge->scheduler().pending()[0]->attempt, 2);
}

}  // namespace
}  // namespace lorvane::tracking

#endif
