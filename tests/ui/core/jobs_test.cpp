// The GUI job lane: real "Lorvane job" threads handing back through the Qt
// event loop of the test program.
#include "ui/core/jobs.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/named_thread.h"

namespace lorvane::ui {
namespace {

constexpr int JOBS_WAIT_MS = 20000;

std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Jobs, AProbeRunsOnAJobThreadAndCompletesOnTheGuiThread) {
    auto operations = std::make_shared<runtime::OperationStateStore>();
    Jobs jobs(nullptr, true, operations, "probe");
    EXPECT_TRUE(jobs.durable());
    EXPECT_EQ(jobs.operation_key(), "probe");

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
    ASSERT_TRUE(jobs.run([]() -> Value { throw std::runtime_error("probe failed"); },
                         [&](Value, std::string text) { error = std::move(text); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, JOBS_WAIT_MS));
    EXPECT_EQ(*error, "probe failed");
    jobs.close();
    EXPECT_TRUE(jobs.closed());
    EXPECT_FALSE(jobs.run([] { return Value(); }, [](Value, std::string) {}));
}

TEST(Jobs, ALaneWithoutScopeStartsNothing) {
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
    ASSERT_TRUE(jobs->run(
        [released, &started] {
            started.set_value();
            released.wait();
            return Value(1);
        },
        [&](Value, std::string) { delivered = true; }));
    started.get_future().wait();
    delete jobs;
    release.set_value();
    // The job thread has ended, its hand-back included.
    runtime::join_named_threads();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace lorvane::ui
