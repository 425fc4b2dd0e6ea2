// The window's job runner on the real account lane: real "Lorvane job"
// threads handing back through a manual event loop on the test thread, a
// real account store as the lane's scope owner, and a recording window.
// Run these under ThreadSanitizer as well.
#include "features/shell/job_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "account/session/account_state_store.h"
#include "base/error.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/named_thread.h"
#include "support/expect_error.h"
#include "support/manual_event_loop.h"

namespace lorvane::shell {
namespace {

using namespace std::chrono_literals;
using runtime::OperationPhase;

constexpr const char* KEY = "account-request";
constexpr const char* INITIAL_STATUS = "Welcome";

// The first member turns true once the job has ended. The second is the text to show, and nullopt
// means there is no new text.
const ShellOperationModel RUNNING{false, std::string("Working\u2026")};
const ShellOperationModel ENDED{true, std::nullopt};
const ShellOperationModel ENDED_WITH_BOOM{true, std::string("boom")};

// The window behind the runner's port: what it was asked to show, and a
// refresh drain posted 0 ms later on the loop, as the window posts it.
struct RecordingWindow final : JobRunnerWindow {
    explicit RecordingWindow(std::shared_ptr<test::ManualEventLoop> loop_, const account::AccountStateStore& account_)
        : loop(std::move(loop_)), account(account_) {}

    bool closed() const override { return is_closed; }
    // Reads the store at each call, so ending the session there is all a test has to do for the
    // runner to see it.
    bool session_active() const override { return account.snapshot()->active; }
    void render_operation(const ShellOperationModel& model) override {
        renders.push_back(model);
        if (model.message) status = *model.message;
    }
    void show_status(std::string text) override { status = std::move(text); }
    void schedule_refresh_drain() override {
        ++drains_scheduled;
        // The post captures this, so it may run only while the window exists. Scheduling and
        // running are counted apart, which lets a test see that the drain waits for the loop.
        loop->post_after(0ms, [this] { ++drains_run; });
    }

    std::shared_ptr<test::ManualEventLoop> loop;
    // Only a reference, so the store must outlive the window. RunnerWorld keeps to this by
    // declaring account before window.
    const account::AccountStateStore& account;
    bool is_closed = false;
    std::vector<ShellOperationModel> renders;
    std::string status = INITIAL_STATUS;
    int drains_scheduled = 0;
    int drains_run = 0;
};

// One signed-in session with its account lane, the window and its runner.
struct RunnerWorld {
    // Members are built in the order they are declared, not in the order of this list. The loop,
    // the operations and the account must therefore stay declared above the lane, which takes them
    // in its constructor.
    explicit RunnerWorld(runtime::JobLane::ThreadStarter starter = {})
        : lane(loop, operations, KEY, true, account.lane_scope(), std::move(starter)) {
        // Without an active session the runner refuses every job, so each world starts with one
        // and a test ends it when it needs to.
        account.start_session(Value::map({{"id", Value(7)}}));
    }
    // The body of a destructor runs before the members are destroyed, so the join happens while
    // the loop, the stores and the lane still exist for a job that is finishing.
    ~RunnerWorld() {
        // No job thread outlives its world.
        runtime::join_named_threads();
    }

    // The snapshot is read without a check, so an operation must already be recorded under KEY.
    [[nodiscard]] OperationPhase phase() const { return operations->snapshot(KEY)->phase; }
    // Waits until the lane has handed back (delivered or dropped).
    [[nodiscard]] bool handed_back() { return loop->run_until([this] { return !lane.busy(); }); }

    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    std::shared_ptr<runtime::OperationStateStore> operations = std::make_shared<runtime::OperationStateStore>();
    account::AccountStateStore account{"profile"};
    runtime::JobLane lane;
    RecordingWindow window{loop, account};
    JobRunner runner{lane, window};
    std::vector<Value> callbacks;

    [[nodiscard]] JobRunner::Callback record() {
        return [this](Value value) { callbacks.push_back(std::move(value)); };
    }
};

// An operation that waits for the test's go.
struct Hold {
    std::promise<void> go;
    // Takes its future from go, which must stay declared first. A shared_future can be copied, so
    // the lambda built from it can be copied too, and every copy waits for the same promise.
    std::shared_future<void> released = go.get_future().share();

    [[nodiscard]] runtime::JobLane::Operation operation() {
        return [released = released] {
            released.wait();
            return Value(1);
        };
    }
};

TEST(JobRunner, DoesNothingWhileClosedInactiveOrBusy) {
    struct Case {
        const char* name;
        std::function<void(RunnerWorld&, Hold&)> prepare;
    };
    const std::vector<Case> cases{
        {"window closed", [](RunnerWorld& w, Hold&) { w.window.is_closed = true; }},
        {"session inactive", [](RunnerWorld& w, Hold&) { w.account.end_session(); }},
        {"lane busy",
         [](RunnerWorld& w, Hold& hold) {
             // Occupies the lane directly, past the runner, with a handler that does nothing. The
             // window records nothing from this job, so the checks for an untouched window hold
             // for this case as well.
             ASSERT_TRUE(w.lane.run(hold.operation(), [](Value, std::string) {}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerWorld world;
        // Declared after the world and so destroyed before it. If an assertion leaves the test
        // early, the abandoned promise wakes the waiting job, and the join in the world's
        // destructor can finish.
        Hold hold;
        c.prepare(world, hold);
        bool ran = false;
        EXPECT_FALSE(world.runner.run(
            [&ran] {
                ran = true;
                return Value(7);
            },
            world.record()));
        // Released only after the refused call, so the lane is certainly busy during it. In the
        // other two cases no job is waiting.
        hold.go.set_value();
        ASSERT_TRUE(world.handed_back());
        world.loop->advance(0ms);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(world.window.renders.empty());
        EXPECT_TRUE(world.callbacks.empty());
        EXPECT_EQ(world.window.status, INITIAL_STATUS);
        EXPECT_EQ(world.window.drains_scheduled, 0);
    }
}

TEST(JobRunner, ShowsTheOutcomeCallsBackOnSuccessAndAlwaysDrains) {
    struct Case {
        const char* name;
        runtime::JobLane::Operation operation;
        bool callback_throws;
        ShellOperationModel ended;
        std::size_t callbacks;
        std::string status;
    };
    const std::vector<Case> cases{
        // A success shows no text of its own: the status line keeps the
        // running text until the next message.
        {"success", [] { return Value(7); }, false, ENDED, 1, "Working\u2026"},
        {"operation fails", []() -> Value { throw ValueError("boom"); }, false, ENDED_WITH_BOOM, 0,
         "boom"},
        {"callback fails", [] { return Value(7); }, true, ENDED, 1, "Unable to refresh view: bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerWorld world;
        ASSERT_TRUE(world.runner.run(c.operation, [&world, throws = c.callback_throws](Value value) {
            // The value is stored before the throw, which is why the failing callback still counts
            // as one call.
            world.callbacks.push_back(std::move(value));
            if (throws) throw ValueError("bad");
        }));
        // Checked before the loop runs. The running state is shown inside run itself, while the
        // outcome has to wait for the loop, however fast the job thread is.
        EXPECT_EQ(world.window.renders, std::vector<ShellOperationModel>{RUNNING});
        EXPECT_EQ(world.window.status, "Working\u2026");
        ASSERT_TRUE(world.handed_back());
        // A callback that throws does not turn the job into a failed one: the ended model carries
        // no error, and the callback's error reaches only the status line.
        EXPECT_EQ(world.window.renders, (std::vector<ShellOperationModel>{RUNNING, c.ended}));
        ASSERT_EQ(world.callbacks.size(), c.callbacks);
        if (c.callbacks > 0) {
            EXPECT_EQ(world.callbacks.front(), Value(7));
        }
        EXPECT_EQ(world.window.status, c.status);
        // The drain is posted 0 ms after the delivery, once.
        EXPECT_EQ(world.window.drains_scheduled, 1);
        // The drain is still pending after the hand-back and runs with the next advance, so a
        // refresh does not start in the middle of a delivery.
        EXPECT_EQ(world.window.drains_run, 0);
        world.loop->advance(0ms);
        EXPECT_EQ(world.window.drains_run, 1);
    }
}

TEST(JobRunner, AThreadThatCannotStartShowsItsErrorAndRaises) {
    const std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "Thread limit reached");
    // The text is taken from what() because the standard library adds the system's own wording for
    // the error code, which differs between platforms.
    const std::string text = failure.what();
    // This starter throws instead of creating a thread, so the failure happens inside the call to
    // run.
    RunnerWorld world([failure](std::string, std::function<void()>) { throw failure; });
    bool ran = false;
    // The starter's system_error reaches the caller as a StateError with the same text.
    test::expect_error<StateError>(
        [&] {
            (void)world.runner.run(
                [&ran] {
                    ran = true;
                    return Value(7);
                },
                world.record());
        },
        text);
    EXPECT_FALSE(ran);
    EXPECT_EQ(world.window.renders, (std::vector<ShellOperationModel>{RUNNING, {true, text}}));
    EXPECT_EQ(world.window.status, text);
    EXPECT_FALSE(world.lane.busy());
    EXPECT_EQ(world.phase(), OperationPhase::failed);
    EXPECT_EQ(world.operations->snapshot(KEY)->error, text);
    EXPECT_TRUE(world.lane.write_finished());
    EXPECT_EQ(world.lane.last_error(), text);
    // The failure is handled within run: nothing goes through the loop and no drain is scheduled.
    // A job that fails after its thread has started does schedule one.
    EXPECT_EQ(world.loop->posted(), 0u);
    world.loop->advance(0ms);
    EXPECT_TRUE(world.callbacks.empty());
    EXPECT_EQ(world.window.drains_scheduled, 0);
}

TEST(JobRunner, AJobOfAnEndedSessionOrAClosedWindowReachesNothing) {
    struct Case {
        const char* name;
        std::function<void(RunnerWorld&)> interrupt;
    };
    const std::vector<Case> cases{
        {"session ended", [](RunnerWorld& w) { w.account.end_session(); }},
        {"window closed", [](RunnerWorld& w) { w.window.is_closed = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerWorld world;
        Hold hold;
        ASSERT_TRUE(world.runner.run(hold.operation(), world.record()));
        // The job is still waiting for its release here, so the interruption surely comes before
        // the hand-back. The outcome is then dropped, and the window keeps the running text.
        c.interrupt(world);
        hold.go.set_value();
        ASSERT_TRUE(world.handed_back());
        world.loop->advance(0ms);
        EXPECT_EQ(world.window.renders, std::vector<ShellOperationModel>{RUNNING});
        EXPECT_TRUE(world.callbacks.empty());
        EXPECT_EQ(world.window.status, "Working\u2026");
        EXPECT_EQ(world.window.drains_scheduled, 0);
        // The job itself ran to its end.
        EXPECT_EQ(world.phase(), OperationPhase::completed);
        EXPECT_TRUE(world.lane.write_finished());
    }
}

}  // namespace
}  // namespace lorvane::shell
