// The latest-only channel on a real event loop, with the real registry, gate,
// buffer, operation store, write lifecycle and scheduler. Deterministic cases
// run the budget on a thread factory that only keeps the job bodies; the test
// runs them on its own thread when it wants. Cases marked real use the
// default factory, so jobs end on named worker threads.
#include "ui/core/latest_calculation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/captured_reports.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "runtime/calculation/result_gate.h"
#include "support/expect_error.h"

namespace lorvane::ui {
namespace {

using namespace runtime;
using ::lorvane::test::expect_error;

// Checks that a channel delivers the result of its newest request and drops what became outdated
// on the way. A submission takes a revision and goes to the shared budget; the job publishes its
// result, and a notice then returns through the event loop, where the channel emits its signals
// and admits a request that was waiting. The deterministic cases split that path in two:
// run_next() does the job's part and latest_calculation_deliver() the channel's part, so a test
// can change data or the clock in between. The real cases wait on the event loop instead and join
// the workers where their locals must outlive the jobs.
constexpr double NOW = 1'700'000'000.0;
constexpr int LATEST_CALCULATION_WAIT_MS = 10'000;

using ::lorvane::test::CapturedReports;

// A thread factory that keeps each job body until the test runs it. Bodies
// that are never run would keep their jobs (and the channel cores they hold)
// alive, so whatever is left runs when the factory goes.
class ManualThreads {
public:
    ManualThreads() = default;
    // The factory's closure holds this object's address, so a copy would not receive the jobs
    // started through it.
    ManualThreads(const ManualThreads&) = delete;
    ManualThreads& operator=(const ManualThreads&) = delete;
    // Counts again after each body, because running one can start another job and so add a body.
    ~ManualThreads() {
        while (waiting() > 0) run_next();
    }

    // The closure returns at once without running anything, so the budget counts the job as
    // started while the test decides when it happens. This object must outlive every use of the
    // factory.
    [[nodiscard]] ThreadFactory factory() {
        return [this](std::string name, std::function<void()> body) {
            const std::lock_guard lock(mutex_);
            names_.push_back(name);
            bodies_.push_back(std::move(body));
        };
    }
    // Bodies started and not yet run.
    [[nodiscard]] std::size_t waiting() const {
        const std::lock_guard lock(mutex_);
        return bodies_.size();
    }
    // Names stay in the list after their bodies have run, so it records the starts in order.
    [[nodiscard]] std::vector<std::string> names() const {
        const std::lock_guard lock(mutex_);
        return names_;
    }
    // Runs the oldest started body to its end, on this thread.
    void run_next() {
        // The body is moved out under the lock and called after the lock is released. Its end may
        // start the next job, which enters the factory and takes the same mutex; holding it here
        // would deadlock.
        std::function<void()> body;
        {
            const std::lock_guard lock(mutex_);
            // A fatal assertion leaves only this function, so the calling test goes on after the
            // failure is recorded.
            ASSERT_FALSE(bodies_.empty()) << "no job has started";
            body = std::move(bodies_.front());
            bodies_.pop_front();
        }
        body();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> bodies_;
    std::vector<std::string> names_;
};

// Delivers every posted event, as the event loop would.
void latest_calculation_deliver() { QCoreApplication::processEvents(); }

// Runs the event loop until the condition holds, waking on every event (the
// tick wakes it when nothing else comes); false after the time limit.
bool wait_until(const std::function<bool()>& done) {
    QTimer tick;
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    // The condition comes before the time check, so one that already holds returns true without
    // handling an event. The 20 ms tick limits how long a wait can run past the limit.
    while (!done()) {
        if (clock.elapsed() > LATEST_CALCULATION_WAIT_MS) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The signal carries the value first and the error text second; an empty text means success.
Value ready_value(const QSignalSpy& spy, qsizetype i) { return spy.at(i).at(0).value<Value>(); }
std::string ready_error(const QSignalSpy& spy, qsizetype i) { return spy.at(i).at(1).toString().toStdString(); }
// The status pointer may be null, which reads as "none" here instead of being dereferenced.
std::string phase_of(const QSignalSpy& spy, qsizetype i) {
    const auto status = spy.at(i).at(0).value<std::shared_ptr<const OperationStatusSnapshot>>();
    return status ? std::string(phase_name(status->phase)) : std::string("none");
}
std::vector<std::string> reasons_of(const QSignalSpy& spy) {
    std::vector<std::string> out;
    for (const QList<QVariant>& args : spy) out.push_back(args.at(0).toString().toStdString());
    return out;
}

// One channel on a deterministic budget, with a gate over a registry that
// holds the dataset "matches".
struct Channel {
    explicit Channel(bool with_gate = true, std::string section_key = "advisor",
                     CalculationSchedulerOptions options = {}, std::optional<int> priority = {}) {
        // Replaces any factory given in the options, so no test that uses this struct starts a
        // real thread through its budget.
        options.thread_factory = threads.factory();
        budget = CalculationScheduler::create(std::move(options));
        // Copied before the key is moved into the channel, since the tests need it later to look
        // into the buffer.
        section = section_key;
        channel = std::make_unique<LatestCalculation>(nullptr, buffer, std::move(section_key),
                                                      with_gate ? gate : nullptr, budget, priority);
        // The spies are attached before the first submission, so their counts start with the
        // channel's first signal.
        ready = std::make_unique<QSignalSpy>(channel.get(), &LatestCalculation::ready);
        outdated = std::make_unique<QSignalSpy>(channel.get(), &LatestCalculation::outdated);
        status = std::make_unique<QSignalSpy>(channel.get(), &LatestCalculation::statusChanged);
    }

    // Takes the versions as they are at the moment of the call. A vector taken before commit() no
    // longer matches the registry after it.
    [[nodiscard]] DataVersionVector inputs() const { return registry->vector(std::vector<DatasetRef>{"matches"}); }
    // Publishes a new version of "matches" with a write step that does nothing, which is enough to
    // make earlier input vectors outdated.
    void commit() const {
        (void)registry->publish({matches}, [](const std::vector<DatasetStamp>&) {});
    }
    // Dropped results are seen through the budget's samples, as they emit no signal when
    // superseded or closed. The reasons come back in the order of the recorded events.
    [[nodiscard]] std::vector<std::string> stale(std::string_view label) const {
        std::vector<std::string> reasons;
        for (const PerformanceSample& sample : budget->timings()->events()) {
            if (sample.operation == label && sample.kind == MetricKind::stale) reasons.push_back(sample.reason);
        }
        return reasons;
    }
    // Declared first, so leftover jobs run after the channel is gone.
    ManualThreads threads;
    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    // The initializer uses the registry, so the registry has to stay declared above it.
    DatasetKey matches = registry->register_dataset("matches", "matches-owner");
    double now = NOW;
    // The gate reads the clock through this object at each check, so assigning to now moves its
    // time at once. The struct must not move while the gate is in use.
    std::shared_ptr<CalculationResultGate> gate =
        std::make_shared<CalculationResultGate>(registry, [this] { return now; });
    std::shared_ptr<ResultBuffer> buffer = std::make_shared<ResultBuffer>();
    std::shared_ptr<CalculationScheduler> budget;
    std::string section;
    std::unique_ptr<LatestCalculation> channel;
    // The spies come after the channel, so they are destroyed before the object they watch.
    std::unique_ptr<QSignalSpy> ready;
    std::unique_ptr<QSignalSpy> outdated;
    std::unique_ptr<QSignalSpy> status;
};

// The counter rises when the job's body runs, not when it is submitted, so it tells which requests
// were really calculated. It has to outlive the job.
ChannelOperation returning(std::int64_t value, std::atomic<int>* runs = nullptr) {
    return [value, runs] {
        if (runs != nullptr) ++*runs;
        return Value(value);
    };
}

// The first request starts at once. The second and third arrive while it is unfinished, so the
// third replaces the second and waits: three submissions, two runs, one delivery. The gate must
// not change this.
TEST(LatestCalculation, ThreeQuickSubmissionsRunTheFirstAndOnlyDeliverTheLast) {
    for (const bool with_gate : {false, true}) {
        SCOPED_TRACE(with_gate ? "with a gate" : "without a gate");
        Channel c(with_gate);
        std::atomic<int> runs{0};
        for (std::int64_t v = 1; v <= 3; ++v) {
            c.channel->submit(returning(v, &runs), with_gate ? std::optional(c.inputs()) : std::nullopt);
            ASSERT_EQ(c.status->count(), v);
            EXPECT_EQ(phase_of(*c.status, v - 1), "queued");
        }
        // One body for three submissions: a channel has at most one job in the budget and keeps
        // the newer request to itself.
        EXPECT_EQ(c.threads.waiting(), 1U);
        EXPECT_TRUE(c.channel->running());
        EXPECT_EQ(c.channel->revision(), 3);

        c.threads.run_next();  // the first job: its result is refused by revision
        EXPECT_EQ(c.stale("calculation.publish"), (std::vector<std::string>{"channel-changed"}));
        EXPECT_EQ(c.threads.waiting(), 0U) << "the third request waits for the first job's completion";
        // The first job's notice is dropped as superseded, and handling it is what admits the
        // third request.
        latest_calculation_deliver();
        EXPECT_EQ(c.ready->count(), 0);
        EXPECT_EQ(c.stale(CALCULATION_COMPLETION_SAMPLE), (std::vector<std::string>{"superseded"}));
        ASSERT_EQ(c.threads.waiting(), 1U);

        c.threads.run_next();
        latest_calculation_deliver();
        // The additional pass gives a surplus notice the chance to arrive before the signals are
        // counted.
        latest_calculation_deliver();
        ASSERT_EQ(c.ready->count(), 1);
        EXPECT_EQ(ready_value(*c.ready, 0), Value(3));
        EXPECT_EQ(ready_error(*c.ready, 0), "");
        EXPECT_EQ(runs.load(), 2) << "the second request never runs";
        EXPECT_EQ(c.outdated->count(), 0);
        EXPECT_EQ(phase_of(*c.status, c.status->count() - 1), "completed");
        EXPECT_FALSE(c.channel->running());
        EXPECT_TRUE(c.channel->writes().idle());
    }
}

// A job that has not started can be taken back, unlike the running one in the case above, so the
// first request is never calculated here.
TEST(LatestCalculation, ASubmissionWithdrawsTheJobStillWaitingInTheBudget) {
    Channel c(false);
    (void)c.budget->submit("other-1", [] {}, 3);
    (void)c.budget->submit("other-2", [] {}, 3);
    std::atomic<int> runs{0};
    c.channel->submit(returning(1, &runs));
    // The two other jobs hold both running places, so the channel's job can only queue.
    EXPECT_EQ(c.budget->state().queued, 1);
    EXPECT_FALSE(c.channel->writes().idle());

    c.channel->submit(returning(2, &runs));  // withdraws the first job; its notice is on its way
    // The queue is empty between the two requests: the second is not admitted until the notice of
    // the withdrawn job has been handled.
    EXPECT_EQ(c.budget->state().queued, 0);
    EXPECT_TRUE(c.channel->writes().idle()) << "the withdrawn job's ticket is finished";
    latest_calculation_deliver();
    EXPECT_EQ(c.stale(CALCULATION_COMPLETION_SAMPLE), (std::vector<std::string>{"superseded"}));
    EXPECT_EQ(c.ready->count(), 0);
    EXPECT_EQ(c.outdated->count(), 0);
    EXPECT_EQ(c.budget->state().queued, 1) << "the newer request is admitted after the late notice";

    while (c.threads.waiting() > 0) c.threads.run_next();
    latest_calculation_deliver();
    ASSERT_EQ(c.ready->count(), 1);
    EXPECT_EQ(ready_value(*c.ready, 0), Value(2));
    // Only the second request's body ran; a withdrawn job that still ran would make this 2.
    EXPECT_EQ(runs.load(), 1);
    // The thread is named after the section. The last name belongs to the channel's job because
    // the other two started before it.
    EXPECT_EQ(c.threads.names().back(), "Lorvane advisor");
}

// Each case stores a good result of 1 and then submits a 2 that the gate may refuse, either when
// the job publishes it or when its notice arrives.
TEST(LatestCalculation, GateRefusalsBecomeOutdated) {
    struct Case {
        const char* name;
        bool tracked;
        std::optional<double> deadline;
        bool commit_during_run;
        // Set after the job has run and before its notice is handled, so a deadline can pass
        // between the two.
        double clock_at_completion;
        std::vector<std::int64_t> ready;
        std::vector<std::string> outdated;
        std::optional<std::int64_t> latest;     // the buffer's latest value afterwards
        std::optional<std::int64_t> last_good;  // and its last good value
        std::string retained;                   // empty: accepted
    };
    // In the second case the deadline is NOW + 10: the job publishes at NOW, then the clock moves
    // to exactly NOW + 10, which already counts as expired, and both slots read empty. In the
    // third case the deadline of NOW - 1 refuses the publication itself, so the earlier 1 remains
    // the last good value. The untracked request passes no inputs, and its past deadline has no
    // effect.
    const std::vector<Case> cases{
        {"inputs changed during the run", true, std::nullopt, true, NOW, {1}, {"inputs-changed"}, {}, 1,
         "inputs-changed"},
        {"deadline passes before the completion", true, NOW + 10, false, NOW + 10, {1}, {"time-expired"}, {}, {},
         "missing-result"},
        {"deadline passed before the publication", true, NOW - 1, false, NOW, {1}, {"time-expired"}, {}, 1, ""},
        {"untracked request with a past deadline", false, NOW - 100, false, NOW + 100, {1, 2}, {}, 2, 2, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Channel c;
        // A good result first, for the section's last good slot.
        c.channel->submit(returning(1), c.inputs());
        c.threads.run_next();
        latest_calculation_deliver();
        ASSERT_EQ(c.ready->count(), 1);

        // Committing inside the job changes the data after the inputs were recorded at submission
        // and before the result is published, which is the interval the gate has to cover.
        ChannelOperation operation = [&c, commit = k.commit_during_run] {
            if (commit) c.commit();
            return Value(2);
        };
        c.channel->submit(std::move(operation), k.tracked ? std::optional(c.inputs()) : std::nullopt, k.deadline);
        // A context exists only for a request that came with its inputs; the one from the first
        // submission must not linger for an untracked request.
        EXPECT_EQ(c.channel->latest_context().has_value(), k.tracked);
        c.threads.run_next();
        c.now = k.clock_at_completion;
        latest_calculation_deliver();

        std::vector<std::int64_t> ready;
        for (qsizetype i = 0; i < c.ready->count(); ++i) ready.push_back(ready_value(*c.ready, i).as_int());
        EXPECT_EQ(ready, k.ready);
        EXPECT_EQ(reasons_of(*c.outdated), k.outdated);
        const ResultSnapshotPtr latest = c.buffer->peek(c.section);
        // The second argument asks for the last good result, which can outlive a refused newer
        // one: after the first case the latest slot is empty and this one still holds 1.
        const ResultSnapshotPtr last_good = c.buffer->peek(c.section, true);
        EXPECT_EQ(latest ? std::optional(latest->value().as_int()) : std::nullopt, k.latest);
        EXPECT_EQ(last_good ? std::optional(last_good->value().as_int()) : std::nullopt, k.last_good);
        EXPECT_EQ(c.channel->retained_status().reason, k.retained);
        EXPECT_FALSE(c.channel->running());
    }
}

// An exception must not escape the worker. It becomes a result with a null value and a text, also
// for a thrown int, which has no message to show.
TEST(LatestCalculation, AFailedOperationIsDeliveredAsAnErrorResult) {
    struct Case {
        const char* name;
        ChannelOperation operation;
        std::string error;
    };
    const std::vector<Case> cases{
        {"an error", [] () -> Value { throw ValueError("boom"); }, "boom"},
        {"no exception type at all", [] () -> Value { throw 7; }, std::string(UNKNOWN_ERROR_TYPE)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Channel c;
        c.channel->submit(k.operation, c.inputs());
        c.threads.run_next();
        latest_calculation_deliver();
        ASSERT_EQ(c.ready->count(), 1);
        // Failure arrives through the same signal as success, so a page has to look at the error
        // text to tell it from a calculated null.
        EXPECT_TRUE(ready_value(*c.ready, 0).is_null());
        EXPECT_EQ(ready_error(*c.ready, 0), k.error);
        const OperationStatus status = c.channel->operation_status();
        ASSERT_TRUE(status);
        EXPECT_EQ(phase_name(status->phase), "failed");
        EXPECT_EQ(status->error, k.error);
        EXPECT_EQ(c.buffer->peek(c.section, true), nullptr) << "an error result is no last good result";
        // The failure is also kept with the channel's writes, apart from the result in the buffer.
        EXPECT_EQ(c.channel->writes().errors(), std::vector<std::string>{k.error});
    }
}

// submit() does not throw when the budget turns the job away. The refusal comes back through the
// event loop as the result of that request, so a page handles it like a failed calculation.
TEST(LatestCalculation, BudgetRefusalsAreErrorResultsOfTheRequest) {
    struct Case {
        const char* name;
        std::function<void(CalculationScheduler&)> prepare;
        std::string_view error;
    };
    const std::vector<Case> cases{
        {"queue full",
         [](CalculationScheduler& budget) {
             // Two jobs take the running places and 64 fill the queue, 66 in all, so the channel's
             // job is the first one too many.
             for (int i = 0; i < 2 + 64; ++i) (void)budget.submit("other-" + std::to_string(i), [] {}, 3);
         },
         "Calculation queue budget exceeded"},
        {"budget closed", [](CalculationScheduler& budget) { budget.close(); }, CALCULATION_SCHEDULER_CLOSED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Channel c;
        k.prepare(*c.budget);
        c.channel->submit(returning(1), c.inputs());
        latest_calculation_deliver();
        ASSERT_EQ(c.ready->count(), 1);
        EXPECT_TRUE(ready_value(*c.ready, 0).is_null());
        EXPECT_EQ(ready_error(*c.ready, 0), k.error);
        EXPECT_EQ(c.channel->writes().errors(), std::vector<std::string>{std::string(k.error)});
        // A refused request must not leave the channel marked as running, or later submissions
        // would wait for a notice that does not come.
        EXPECT_FALSE(c.channel->running());
    }
    // The table spells the text out and this ties it to the constant, so changing either one alone
    // fails.
    EXPECT_EQ(cases[0].error, CALCULATION_QUEUE_BUDGET_EXCEEDED);
}

TEST(LatestCalculation, AnInvalidPriorityChangesNothing) {
    struct Case {
        std::optional<int> channel_priority;
        std::optional<int> submitted;
    };
    // -1 and 4 are refused while 3 is accepted elsewhere in these tests. The last case gives the
    // channel itself a bad default of 7, which is found at the submission that falls back to it
    // and not at construction.
    for (const Case& k : {Case{{}, -1}, Case{{}, 4}, Case{7, {}}}) {
        Channel c(true, "advisor", {}, k.channel_priority);
        expect_error<ValueError>([&] { c.channel->submit(returning(1), c.inputs(), {}, k.submitted); },
                                 INVALID_CALCULATION_PRIORITY);
        // The priority is checked before anything else happens, so the refusal uses up no
        // revision, emits no status and starts no job.
        EXPECT_EQ(c.channel->revision(), 0);
        EXPECT_EQ(c.status->count(), 0);
        EXPECT_EQ(c.threads.waiting(), 0U);
        EXPECT_EQ(c.channel->operation_status(), nullptr);
    }
    Channel c;
    expect_error<ValueError>([&] { c.channel->submit(returning(1), {}, {}, 9); }, "Invalid calculation priority");
}

// Closing stops new work but not a job already started: that one still runs to its end, and its
// failure is recorded although nobody is told through a result signal.
TEST(LatestCalculation, AClosedChannelIgnoresSubmissionsAndDrainsItsRunningJob) {
    Channel c(false);
    c.channel->submit([]() -> Value { throw ValueError("late failure"); });
    c.channel->close();
    // One status for the submission and one for the close.
    EXPECT_EQ(c.status->count(), 2);
    EXPECT_TRUE(c.channel->writes().closed());
    // Closed and idle are separate: the started job keeps the writes busy until it ends, and a
    // shutdown has to wait for that.
    EXPECT_FALSE(c.channel->writes().idle());
    // Read after the close, so a change made by closing is not taken for one made by the ignored
    // submission.
    const std::int64_t revision = c.channel->revision();

    std::atomic<int> runs{0};
    c.channel->submit(returning(2, &runs));
    // The ignored submission still reports a status, but it changes no revision, leaves no context
    // and starts no job.
    EXPECT_EQ(c.status->count(), 3);
    EXPECT_EQ(c.channel->revision(), revision);
    EXPECT_EQ(c.channel->latest_context(), std::nullopt);

    c.threads.run_next();
    // Idle as soon as the job ends, before its notice is handled, so waiting for the writes does
    // not need the event loop.
    EXPECT_TRUE(c.channel->writes().idle());
    EXPECT_EQ(c.channel->writes().errors(), std::vector<std::string>{"late failure"});
    latest_calculation_deliver();
    EXPECT_EQ(c.stale(CALCULATION_COMPLETION_SAMPLE), (std::vector<std::string>{"closed"}));
    EXPECT_EQ(c.ready->count(), 0);
    EXPECT_EQ(c.outdated->count(), 0);
    EXPECT_EQ(c.threads.waiting(), 0U);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(c.channel->running());
}

// An exception thrown by a page's slot is caught and reported instead of passing through the event
// loop, and the channel stays usable.
TEST(LatestCalculation, AThrowingPageSlotIsReportedAndTheChannelGoesOn) {
    CapturedReports reports;
    Channel c(false);
    std::vector<std::int64_t> seen;
    // Connected after the spy, and Qt calls direct connections in the order they were made, so the
    // spy has counted the signal before this slot throws.
    QObject::connect(c.channel.get(), &LatestCalculation::ready, c.channel.get(), [&](const Value& value) {
        seen.push_back(value.as_int());
        if (seen.size() == 1) throw ValueError("page slot failed");
    });
    c.channel->submit(returning(1));
    c.threads.run_next();
    latest_calculation_deliver();
    ASSERT_EQ(reports.lines().size(), 1U);
    EXPECT_NE(reports.lines()[0].find("page slot failed"), std::string::npos) << reports.lines()[0];
    EXPECT_EQ(c.status->count(), 2) << "the completion still reports its status";

    c.channel->submit(returning(2));
    c.threads.run_next();
    latest_calculation_deliver();
    // The slot that threw is still connected and receives the next result.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(c.ready->count(), 2);
}

// (real) From here on jobs run on named worker threads.

TEST(LatestCalculation, ReadyIsDeliveredOnTheApplicationThread) {
    auto buffer = std::make_shared<ResultBuffer>();
    // No budget is passed, so the default one runs the job on a real worker thread.
    LatestCalculation channel(nullptr, buffer, "advisor");
    std::mutex mutex;
    std::thread::id worker;
    std::string worker_name;
    bool on_application_thread = false;
    std::optional<Value> received;
    QObject::connect(&channel, &LatestCalculation::ready, &channel, [&](const Value& value) {
        on_application_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        received = value;
    });
    channel.submit([&] {
        // Thread names on Linux hold 15 characters and a terminating zero. "Lorvane advisor" is
        // exactly 15 long, so a longer section name would not fit whole.
        char name[16] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof(name));
        // The worker writes the identity and the name, and the test reads them under the same
        // mutex.
        const std::lock_guard lock(mutex);
        worker = std::this_thread::get_id();
        worker_name = name;
        return Value(7);
    });
    ASSERT_TRUE(wait_until([&] { return received.has_value(); }));
    EXPECT_EQ(*received, Value(7));
    EXPECT_TRUE(on_application_thread);
    const std::lock_guard lock(mutex);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(worker_name, "Lorvane advisor");
}

// The job must not depend on the channel object: destroyed in the middle of a run, it lets the
// calculation end and publish but sends no signal.
TEST(LatestCalculation, DestroyingTheChannelWhileItsJobRunsDropsTheNotice) {
    auto buffer = std::make_shared<ResultBuffer>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    QObject probe;
    int signals_after_submit = 0;

    auto channel = std::make_unique<LatestCalculation>(nullptr, buffer, "collection");
    // The job refers to the local flags, so it has to be over before this test returns; joining
    // the threads below ensures that.
    channel->submit([&, released] {
        started = true;
        released.wait();
        finished = true;
        return Value(1);
    });
    // Connected after the submission, so the status it emitted is not counted and the expected
    // number is zero.
    QObject::connect(channel.get(), &LatestCalculation::ready, &probe, [&] { ++signals_after_submit; });
    QObject::connect(channel.get(), &LatestCalculation::outdated, &probe, [&] { ++signals_after_submit; });
    QObject::connect(channel.get(), &LatestCalculation::statusChanged, &probe, [&] { ++signals_after_submit; });
    // Waits until the body is really running; otherwise the channel could be destroyed before the
    // job begins, which is a different case.
    ASSERT_TRUE(wait_until([&] { return started.load(); }));

    // The job is still blocked here, so it certainly finishes after the channel is gone.
    channel.reset();
    release.set_value();
    // Joining before the delivery means that a notice sent by the finished job would already be
    // posted and would show up in the counts.
    join_named_threads();
    latest_calculation_deliver();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(signals_after_submit, 0);
    // The channel was not closed: its accepted result stays for other users.
    const ResultSnapshotPtr latest = buffer->peek("collection");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->value(), Value(1));
}

// Runs the channel against real timing: submissions, job ends and notices overlap in changing
// ways, yet the channel must not run two jobs together or lose the last request.
TEST(LatestCalculation, ManyQuickSubmissionsAdmitOneJobAtATimeAndDeliverTheLast) {
    CapturedReports reports;
    auto buffer = std::make_shared<ResultBuffer>();
    LatestCalculation channel(nullptr, buffer, "advisor");
    std::atomic<int> active{0};
    std::atomic<int> most_active{0};
    std::atomic<int> runs{0};
    std::optional<std::int64_t> last;
    QObject::connect(&channel, &LatestCalculation::ready, &channel,
                     [&](const Value& value) { last = value.as_int(); });
    constexpr int SUBMISSIONS = 1000;
    for (int i = 0; i < SUBMISSIONS; ++i) {
        channel.submit([&, i] {
            const int now_active = ++active;
            int seen = most_active.load();
            // Raises the recorded maximum without a lock. A failed exchange loads the current
            // maximum into seen, so the loop ends once that is at least this job's count.
            while (now_active > seen && !most_active.compare_exchange_weak(seen, now_active)) {
            }
            ++runs;
            // The jobs take 0, 1 or 2 ms in turn, so some end before the next submission and
            // others during it.
            std::this_thread::sleep_for(std::chrono::microseconds(1000 * (i % 3)));
            --active;
            return Value(i);
        });
        latest_calculation_deliver();
        // Now and then the channel drains, so many jobs run and end while
        // newer submissions arrive.
        if (i % 10 == 9) {
            // Drains after every tenth submission, and the last one, i = 999, is among them.
            ASSERT_TRUE(wait_until([&] { return !channel.running(); }));
        }
    }
    ASSERT_TRUE(wait_until([&] { return last == SUBMISSIONS - 1; })) << "last: " << last.value_or(-1);
    EXPECT_EQ(most_active.load(), 1);
    // There are 100 drains, each after ten new submissions, and the newest of those has to run, so
    // at least 100 jobs run. The upper number depends on timing.
    EXPECT_GE(runs.load(), SUBMISSIONS / 10);
    EXPECT_TRUE(channel.writes().idle());
    // The workers must be finished before the reports are read, or one written at the very end
    // could be missed.
    join_named_threads();
    EXPECT_EQ(reports.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lorvane::ui
