// The GUI job lane: real "Lorvane job" threads handing back through the Qt
// event loop of the test program.
#include "ui/core/jobs.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "account/session/account_state_store.h"
#include "base/error.h"
#include "runtime/named_thread.h"
#include "support/expect_error.h"

namespace lorvane::ui {
namespace {

// An upper limit only: qWaitFor returns as soon as its condition holds, so the full time is spent
// only when a test fails.
constexpr int JOBS_WAIT_MS = 20000;

std::string current_thread_name() {
    // Zero-filled, so the result is a terminated string even if the call writes nothing.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Jobs, AProbeRunsOnAJobThreadAndCompletesOnTheGuiThread) {
    auto operations = std::make_shared<runtime::OperationStateStore>();
    Jobs jobs(nullptr, true, operations, "probe");
    EXPECT_TRUE(jobs.durable());
    EXPECT_EQ(jobs.operation_key(), "probe");

    // Written on the job thread without a lock. The test reads it only after the completion has
    // been delivered, which happens after the work has ended.
    std::string worker_name;
    std::optional<std::pair<Value, std::string>> delivered;
    QThread* completion_thread = nullptr;
    ASSERT_TRUE(jobs.run(
        [&] {
            worker_name = current_thread_name();
            return Value("probe");
        },
        [&](Value value, std::string error) {
            completion_thread = QThread::currentThread();
            delivered.emplace(std::move(value), std::move(error));
        }));
    // Holds even if the work has already ended, because the completion needs the event loop and
    // that doesn't turn until qWaitFor below.
    EXPECT_TRUE(jobs.busy());
    // One job at a time.
    EXPECT_FALSE(jobs.run([] { return Value(); }, [](Value, std::string) {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, JOBS_WAIT_MS));
    EXPECT_EQ(worker_name, "Lorvane job");
    EXPECT_EQ(completion_thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(delivered->first, Value("probe"));
    EXPECT_EQ(delivered->second, "");
    EXPECT_FALSE(jobs.busy());
    EXPECT_EQ(operations->snapshot("probe")->phase, runtime::OperationPhase::completed);

    // A failure comes back as its text; a closed lane takes nothing.
    std::optional<std::string> error;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // as returning void.
    ASSERT_TRUE(jobs.run([]() -> Value { throw std::runtime_error("probe failed"); },
                         [&](Value, std::string text) { error = std::move(text); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, JOBS_WAIT_MS));
    EXPECT_EQ(*error, "probe failed");
    jobs.close();
    EXPECT_TRUE(jobs.closed());
    EXPECT_FALSE(jobs.run([] { return Value(); }, [](Value, std::string) {}));
}

TEST(Jobs, ALaneWithoutScopeStartsNothing) {
    // The scope provider returns an empty optional, which makes run() refuse instead of starting
    // an unscoped job.
    Jobs jobs(nullptr, false, nullptr, "account-request", [] { return std::optional<runtime::JobLane::ScopeCheck>(); });
    EXPECT_FALSE(jobs.run([] { return Value(); }, [](Value, std::string) {}));
    EXPECT_FALSE(jobs.busy());
}

TEST(Jobs, DeletedWhileItsJobRunsDeliversNothing) {
    auto* jobs = new Jobs(nullptr, true, std::make_shared<runtime::OperationStateStore>(), "probe");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    bool delivered = false;
    // The job holds its own copy of the shared future, so it can go on waiting after the lane is
    // deleted.
    ASSERT_TRUE(jobs->run(
        [released, &started] {
            started.set_value();
            released.wait();
            return Value(1);
        },
        [&](Value, std::string) { delivered = true; }));
    // Makes sure the job is really running before the lane goes away.
    started.get_future().wait();
    // The job is still blocked at this point, so the destructor must return without waiting for
    // it; waiting would hang the test.
    delete jobs;
    release.set_value();
    // The job thread has ended, its hand-back included.
    runtime::join_named_threads();
    // Runs after the join, so a completion that was posted would already be queued and would show
    // up in the check below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// The account lane as the window makes it: durable, on a shared operation
// store, scoped by a signed-in account store.
struct AccountLane {
    explicit AccountLane(runtime::JobLane::ThreadStarter starter = {}, bool signed_in = true) {
        // The session starts before the lane asks for its scope; passing false leaves the account
        // signed out, which makes run() refuse.
        if (signed_in) account.start_session(Value::map({{"id", Value(5)}}));
        jobs = std::make_unique<Jobs>(nullptr, true, operations, "account-request", account.lane_scope(),
                                      std::move(starter));
        // The lane is also the context object, so the connection ends with it. A null status is
        // recorded as "none".
        QObject::connect(jobs.get(), &Jobs::statusChanged, jobs.get(), [this](runtime::OperationStatus status) {
            phases.emplace_back(status ? std::string(runtime::phase_name(status->phase)) : "none");
        });
    }

    // The store and the account are declared before the lane, so they are destroyed after it.
    std::shared_ptr<runtime::OperationStateStore> operations = std::make_shared<runtime::OperationStateStore>();
    account::AccountStateStore account{"profile"};
    std::unique_ptr<Jobs> jobs;
    std::vector<std::string> phases;
};

TEST(Jobs, AnnouncesAcceptanceAndDeliveryAndKeepsTheLastError) {
    AccountLane lane;
    std::vector<std::string> completions;
    const auto record = [&](Value, std::string error) { completions.push_back(std::move(error)); };

    ASSERT_TRUE(lane.jobs->run([]() -> Value { throw ValueError("boom"); }, record));
    // The phase is already recorded when run() returns, before the event loop has turned.
    EXPECT_EQ(lane.phases, std::vector<std::string>{"running"});
    ASSERT_EQ(lane.jobs->operation_status(), lane.operations->snapshot("account-request"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completions.empty(); }, JOBS_WAIT_MS));
    EXPECT_EQ(lane.phases, (std::vector<std::string>{"running", "failed"}));
    EXPECT_EQ(lane.jobs->errors(), std::vector<std::string>{"boom"});
    EXPECT_EQ(lane.jobs->operation_status()->error, "boom");

    // Cleared so that the second job's phases are checked on their own.
    lane.phases.clear();
    ASSERT_TRUE(lane.jobs->run([] { return Value(2); }, record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions.size() == 2; }, JOBS_WAIT_MS));
    EXPECT_EQ(lane.phases, (std::vector<std::string>{"running", "completed"}));
    EXPECT_EQ(completions, (std::vector<std::string>{"boom", ""}));
    // The success has removed "boom", so the list holds the last job's error and not a history.
    EXPECT_TRUE(lane.jobs->errors().empty());
    EXPECT_EQ(lane.jobs->operation_status()->phase, runtime::OperationPhase::completed);
    EXPECT_TRUE(lane.jobs->write_finished());
}

TEST(Jobs, ClosedWhileADurableJobRunsWaitsForTheWriteAndDeliversNothing) {
    AccountLane lane;
    EXPECT_TRUE(lane.jobs->write_finished());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool delivered = false;
    ASSERT_TRUE(lane.jobs->run(
        [released] {
            released.wait();
            return Value(1);
        },
        [&](Value, std::string) { delivered = true; }));
    // A durable job counts as an unfinished write from acceptance on, and closing the lane doesn't
    // change that until the job ends.
    EXPECT_FALSE(lane.jobs->write_finished());
    lane.jobs->close();
    EXPECT_FALSE(lane.jobs->write_finished());
    release.set_value();
    // qWaitFor also turns the event loop while it waits; the two calls after it flush whatever is
    // still posted before delivery is ruled out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane.jobs->running(); }, JOBS_WAIT_MS));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lane.jobs->write_finished());
    EXPECT_FALSE(delivered);
    // Only the acceptance was announced.
    EXPECT_EQ(lane.phases, std::vector<std::string>{"running"});
    // The store records the outcome although the closed lane neither delivered nor announced it.
    EXPECT_EQ(lane.jobs->operation_status()->phase, runtime::OperationPhase::completed);
}

TEST(Jobs, RefusesWithoutASessionAndRaisesWhenTheThreadCannotStart) {
    {
        AccountLane lane({}, false);
        EXPECT_FALSE(lane.jobs->run([] { return Value(); }, [](Value, std::string) {}));
        // A refused run leaves no entry in the store, not even a failed one.
        EXPECT_EQ(lane.operations->snapshot("account-request"), nullptr);
        EXPECT_EQ(lane.jobs->operation_status(), nullptr);
        EXPECT_TRUE(lane.phases.empty());
    }
    const std::system_error failure(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "Thread limit reached");
    // This starter throws in place of starting a thread, so the failure happens inside run()
    // itself.
    AccountLane lane([failure](std::string, std::function<void()>) { throw failure; });
    // The system_error reaches the caller as a StateError with the same text. It is compared with
    // what() because that also holds the error code's description, which differs between
    // platforms.
    test::expect_error<StateError>(
        [&] { (void)lane.jobs->run([] { return Value(); }, [](Value, std::string) {}); }, failure.what());
    // The lane isn't left busy or with a pending write, although the job had been accepted for
    // starting.
    EXPECT_FALSE(lane.jobs->busy());
    EXPECT_TRUE(lane.jobs->write_finished());
    EXPECT_EQ(lane.jobs->errors(), std::vector<std::string>{failure.what()});
    EXPECT_EQ(lane.jobs->operation_status()->phase, runtime::OperationPhase::failed);
    // Listeners learn the failed status, never a running one left behind.
    EXPECT_EQ(lane.phases, std::vector<std::string>{"failed"});
}

}  // namespace
}  // namespace lorvane::ui
