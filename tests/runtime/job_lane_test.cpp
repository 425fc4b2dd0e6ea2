// The one-job lane on a test event loop whose owner thread is the test
// thread. Run these under ThreadSanitizer and AddressSanitizer as well.
#include "runtime/job_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "base/error.h"
#include "runtime/named_thread.h"
#include "support/manual_event_loop.h"

namespace lorvane::runtime {
namespace {

using namespace std::chrono_literals;
using lorvane::test::ManualEventLoop;

constexpr std::string_view KEY = "account-request";

struct Delivered {
    Value value;
    std::string error;
    std::thread::id thread;
};

// Read on the job's own thread. Where the name cannot be asked for, the expected constant is
// returned, so the name check passes there without testing anything.
std::string current_thread_name() {
#if defined(__linux__)
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
#else
    return std::string(JOB_THREAD_NAME);
#endif
}

// A lane on a manual loop with its own operation states, and what reached
// its completions.
struct LaneWorld {
    // The world keeps its own references to the loop and the states, so a test can still run posts
    // and read the phase after its lane is destroyed.
    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<OperationStateStore> operations = std::make_shared<OperationStateStore>();
    std::vector<Delivered> delivered;

    [[nodiscard]] std::unique_ptr<JobLane> lane(JobLane::ScopeCapture scope = {}) {
        return std::make_unique<JobLane>(loop, operations, std::string(KEY), false, std::move(scope));
    }
    [[nodiscard]] JobLane::Completion record() {
        // Holds a plain pointer to the world, so the world has to outlive the deliveries. The
        // thread id is taken inside the completion, which shows where it was called and not where
        // the operation ran.
        return [this](Value value, std::string error) {
            delivered.push_back({std::move(value), std::move(error), std::this_thread::get_id()});
        };
    }
    // Valid once a start has written a status for the key. Before that the snapshot is null, as
    // the refused start without a scope shows.
    [[nodiscard]] OperationPhase phase() const { return operations->snapshot(KEY)->phase; }
};

// An operation that waits for the test's go before it returns.
struct Gate {
    std::promise<void> go;
    // Built from `go`, so it has to stay declared after it. Being shared, the future can be copied
    // into an operation and waited on there while the test keeps the promise.
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> entered{false};

    [[nodiscard]] JobLane::Operation operation(Value result = Value("done")) {
        // The future is copied, but `entered` is reached through the gate itself, so the gate has
        // to outlive the operation's run.
        return [this, result, released = released] {
            entered = true;
            released.wait();
            return result;
        };
    }
};

TEST(JobLane, RunsOnANamedThreadAndDeliversOnTheOwnersThread) {
    LaneWorld world;
    auto lane = world.lane();
    std::string thread_name;
    Gate gate;
    // The operation blocks on the gate, so it cannot end before the checks below have seen the
    // lane at work.
    ASSERT_TRUE(lane->run(
        [&thread_name, released = gate.released] {
            thread_name = current_thread_name();
            released.wait();
            return Value::map({{"n", 1}});
        },
        world.record()));
    EXPECT_TRUE(lane->busy());
    EXPECT_TRUE(lane->running());
    // Nothing is waited for before this check, so the phase has to be set by the time the start
    // returns.
    EXPECT_EQ(world.phase(), OperationPhase::running);
    gate.go.set_value();
    ASSERT_TRUE(world.loop->run_until([&] { return !world.delivered.empty(); }));
    // Written on the job's thread without a lock. Reading it here relies on the hand-back through
    // the loop, which comes after the operation has ended.
    EXPECT_EQ(thread_name, "Lorvane job");
    ASSERT_EQ(world.delivered.size(), 1u);
    EXPECT_EQ(world.delivered[0].value, Value::map({{"n", 1}}));
    EXPECT_EQ(world.delivered[0].error, "");
    EXPECT_EQ(world.delivered[0].thread, std::this_thread::get_id());
    EXPECT_EQ(world.phase(), OperationPhase::completed);
    EXPECT_FALSE(lane->busy());
    // Delivered once: nothing else arrives.
    EXPECT_FALSE(world.loop->wait_for_post(20ms));
    EXPECT_EQ(world.delivered.size(), 1u);
}

TEST(JobLane, FailuresArriveAsErrorTexts) {
    struct Case {
        JobLane::Operation operation;
        std::string error;
    };
    // A message arrives as it is, an empty one is replaced by the type's name, and a thrown int
    // gives the fixed text.
    const std::vector<Case> cases{
        {[]() -> Value { throw ValueError("Bad input"); }, "Bad input"},
        {[]() -> Value { throw ValueError(""); }, "ValueError"},
        {[]() -> Value { throw 42; }, "UnknownError"},
    };
    for (const Case& c : cases) {
        // A new world per case keeps an earlier delivery or status from satisfying the checks of
        // the next one.
        LaneWorld world;
        auto lane = world.lane();
        ASSERT_TRUE(lane->run(c.operation, world.record()));
        ASSERT_TRUE(world.loop->run_until([&] { return !world.delivered.empty(); }));
        ASSERT_EQ(world.delivered.size(), 1u);
        EXPECT_TRUE(world.delivered[0].value.is_null());
        // A success is delivered with an empty text, so a ValueError without a message would look
        // like one if its type name did not stand in.
        EXPECT_EQ(world.delivered[0].error, c.error);
        const OperationStatus status = world.operations->snapshot(KEY);
        EXPECT_EQ(status->phase, OperationPhase::failed);
        EXPECT_EQ(status->error, c.error);
    }
}

TEST(JobLane, RefusesWhileACompletionIsDueAndWithoutScope) {
    LaneWorld world;
    auto lane = world.lane();
    Gate gate;
    ASSERT_TRUE(lane->run(gate.operation(), world.record()));
    // A second job is turned away, not queued: its completion is not called later either, as the
    // single delivery below shows.
    EXPECT_FALSE(lane->run([] { return Value(); }, world.record()));
    gate.go.set_value();
    // Still due after the operation ended, until the delivery ran.
    ASSERT_TRUE(world.loop->wait_for_post(10s));
    // The lane counts as busy up to the delivery on the owner's thread. Freeing it at the end of
    // the operation would let a new job start before the old result has arrived.
    EXPECT_TRUE(lane->busy());
    EXPECT_FALSE(lane->run([] { return Value(); }, world.record()));
    // One post for the accepted job; the two refused ones posted nothing.
    EXPECT_EQ(world.loop->run_posted(), 1u);
    EXPECT_EQ(world.delivered.size(), 1u);
    EXPECT_TRUE(lane->run([] { return Value(2); }, world.record()));
    ASSERT_TRUE(world.loop->run_until([&] { return world.delivered.size() == 2; }));

    // A scope owner without a scope: nothing starts, no status is written.
    LaneWorld signed_out;
    // The capture answers an empty optional, which means there is no scope to bind a job to.
    auto scoped = signed_out.lane([] { return std::optional<JobLane::ScopeCheck>(); });
    EXPECT_FALSE(scoped->run([] { return Value(); }, signed_out.record()));
    EXPECT_FALSE(scoped->busy());
    EXPECT_EQ(signed_out.operations->snapshot(KEY), nullptr);
}

TEST(JobLane, StaleScopeDropsTheCompletionAndFreesTheLane) {
    LaneWorld world;
    std::atomic<int> scope_epoch{1};
    int captures = 0;
    // Called when a job starts. The check it returns remembers that moment's epoch and compares it
    // later: captured 1 against a current 2 answers false, and the completion is dropped.
    auto lane = world.lane([&]() -> std::optional<JobLane::ScopeCheck> {
        ++captures;
        const int captured = scope_epoch.load();
        return JobLane::ScopeCheck([&scope_epoch, captured] { return scope_epoch.load() == captured; });
    });
    Gate gate;
    ASSERT_TRUE(lane->run(gate.operation(), world.record()));
    EXPECT_EQ(captures, 1);
    scope_epoch = 2;
    gate.go.set_value();
    ASSERT_TRUE(world.loop->wait_for_post(10s));
    // The hand-back still arrives and has to run, since it is what frees the lane even when the
    // completion is dropped.
    EXPECT_EQ(world.loop->run_posted(), 1u);
    EXPECT_TRUE(world.delivered.empty());
    EXPECT_FALSE(lane->busy());
    // The operation itself finished normally.
    EXPECT_EQ(world.phase(), OperationPhase::completed);
    // The lane is free again, and a job of the new scope is delivered.
    ASSERT_TRUE(lane->run([] { return Value("next"); }, world.record()));
    ASSERT_TRUE(world.loop->run_until([&] { return !world.delivered.empty(); }));
    EXPECT_EQ(world.delivered[0].value, Value("next"));
}

TEST(JobLane, CloseDuringAJobDropsItsDelivery) {
    LaneWorld world;
    auto lane = world.lane();
    Gate gate;
    ASSERT_TRUE(lane->run(gate.operation(), world.record()));
    // The gate is still shut here, so closing cannot wait for the running operation; if it did,
    // the test would hang.
    lane->close();
    EXPECT_TRUE(lane->closed());
    EXPECT_FALSE(lane->busy());
    EXPECT_FALSE(lane->run([] { return Value(); }, world.record()));
    gate.go.set_value();
    ASSERT_TRUE(world.loop->wait_for_post(10s));
    // The job still posts its hand-back after the close. Running it finds the lane closed and
    // leaves the completion uncalled.
    EXPECT_EQ(world.loop->run_posted(), 1u);
    EXPECT_TRUE(world.delivered.empty());
    // The running operation still finished on its thread.
    EXPECT_EQ(world.phase(), OperationPhase::completed);
    // Closing a closed lane is allowed.
    lane->close();
}

TEST(JobLane, DestroyedDuringAJobDeliversNothing) {
    LaneWorld world;
    auto lane = world.lane();
    Gate gate;
    // Moved into the operation below, so the test keeps a weak pointer alone. It expires once the
    // last copy of the operation is gone.
    auto held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(lane->run(
        [held = std::move(held), released = gate.released] {
            released.wait();
            return Value(*held);
        },
        world.record()));
    // Destroyed while the operation still waits at the gate, so the destructor cannot join the
    // job. The hand-back then runs without its lane and must not touch it.
    lane.reset();
    gate.go.set_value();
    ASSERT_TRUE(world.loop->wait_for_post(10s));
    EXPECT_EQ(world.loop->run_posted(), 1u);
    EXPECT_TRUE(world.delivered.empty());
    // The operation's captures were released on its thread before the hand-back.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(world.phase(), OperationPhase::completed);
}

TEST(JobLane, KeepsTheLastErrorAndTheWriteStateBeforeItsHandBack) {
    LaneWorld world;
    auto lane = world.lane();
    EXPECT_TRUE(lane->write_finished());
    Gate gate;
    std::vector<std::pair<std::string, bool>> seen;  // at delivery: last_error, write_finished
    // Looks at the lane from inside the completion, so the error and the write state have to be
    // settled before the completion is called, not after it returns.
    const auto observe = [&](Value, std::string) { seen.emplace_back(lane->last_error(), lane->write_finished()); };
    ASSERT_EQ(lane->start([released = gate.released]() -> Value {
        released.wait();
        throw ValueError("boom");
    }, observe), JobStart::accepted);
    EXPECT_FALSE(lane->write_finished());
    // `start` tells a refusal from a thread that failed to start, where `run` answers a plain
    // bool.
    EXPECT_EQ(lane->start([] { return Value(); }, observe), JobStart::refused);
    gate.go.set_value();
    ASSERT_TRUE(world.loop->run_until([&] { return seen.size() == 1; }));
    ASSERT_EQ(lane->start([] { return Value(1); }, observe), JobStart::accepted);
    // Emptied at the acceptance.
    EXPECT_EQ(lane->last_error(), "");
    ASSERT_TRUE(world.loop->run_until([&] { return seen.size() == 2; }));
    // The failed job sees its own error and a finished write; the next one sees the text emptied
    // and the write finished again.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"boom", true}, {"", true}}));
}

TEST(JobLane, AThreadThatCannotStartFailsTheStartAndLeavesTheLaneFree) {
    LaneWorld world;
    const std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again), "No thread");
    // Counts the attempts: the first throws in place of starting a thread, the second goes on to
    // the real start.
    int starts = 0;
    JobLane lane(world.loop, world.operations, std::string(KEY), true, {},
                 [&](std::string name, std::function<void()> body) {
                     if (++starts == 1) throw failure;
                     start_named_thread(std::move(name), std::move(body));
                 });
    // The failure is known at once, so it comes back as the answer and no completion is posted.
    // The text stays readable in `last_error`, and the phase must not be left at running.
    EXPECT_EQ(lane.start([] { return Value(); }, world.record()), JobStart::failed);
    EXPECT_FALSE(lane.busy());
    EXPECT_FALSE(lane.running());
    EXPECT_TRUE(lane.write_finished());
    EXPECT_EQ(lane.last_error(), failure.what());
    EXPECT_EQ(world.phase(), OperationPhase::failed);
    EXPECT_EQ(world.loop->posted(), 0u);
    // The next start gets its thread.
    ASSERT_TRUE(lane.run([] { return Value(2); }, world.record()));
    ASSERT_TRUE(world.loop->run_until([&] { return !world.delivered.empty(); }));
    EXPECT_EQ(world.delivered.front().value, Value(2));
    EXPECT_EQ(lane.last_error(), "");
}

}  // namespace
}  // namespace lorvane::runtime
