// Scheduling decisions, seen through a thread factory that only records the
// bodies it is given; the test runs them when it wants, on its own thread.
#include "runtime/calculation/calculation_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/error_report.h"
#include "runtime/calculation/result_buffer.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

// Rethrowing is the way to read a message out of an exception_ptr. The pointer must not be null,
// because std::rethrow_exception has undefined behaviour on null.
std::string text_of(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "not an exception";
    }
}

// Jobs are named by their keys, so the thread names tell which job started.
struct Harness {
    // One thread the scheduler asked for. The body stays here until finish() runs it and is null
    // from then on, while the entry itself remains, so started() still lists jobs that have ended.
    struct Started {
        std::string key;
        std::function<void()> body;
    };

    // The caller's options keep their budgets, but a thread_factory among them is overwritten. The
    // factory captures this, so a harness must stay at its address while its scheduler can still
    // start jobs.
    explicit Harness(CalculationSchedulerOptions options = {}) {
        options.thread_factory = [this](std::string name, std::function<void()> body) {
            // The throw comes before the push_back, so a refused start never shows up in threads
            // or started().
            if (failing_starts > 0) {
                --failing_starts;
                throw std::runtime_error("no thread for " + name);
            }
            // The scheduler passes prefix plus job name, such as "Lorvane a"; cutting off the
            // prefix leaves "a", which equals the key because submit() uses the key as the name
            // too.
            threads.push_back({name.substr(CALCULATION_THREAD_PREFIX.size()), std::move(body)});
        };
        scheduler = CalculationScheduler::create(std::move(options));
    }

    std::shared_ptr<CalculationCancellation> submit(const std::string& key, int priority,
                                                    std::function<void()> work = {}) {
        // The key goes in twice, first as the scheduler's key and last as the job name that the
        // thread factory sees.
        return scheduler->submit(
            key,
            [this, key, work = std::move(work)] {
                if (work) work();
                // Reached only when work returned normally, so an operation that throws is missing
                // from ran and shows up in failed instead.
                ran.push_back(key);
            },
            priority, [this, key] { cancelled.push_back(key); },
            [this, key](std::exception_ptr error) { failed.push_back(key + ": " + text_of(error)); }, key);
    }

    [[nodiscard]] std::vector<std::string> started() const {
        std::vector<std::string> keys;
        for (const Started& thread : threads) keys.push_back(thread.key);
        return keys;
    }

    // Runs the thread of that job to its end (operation, then release).
    void finish(const std::string& key) {
        // Takes the first entry with this key. If a key was started twice, the earlier, already
        // run entry is found and the check below fails.
        const auto it = std::find_if(threads.begin(), threads.end(), [&](const Started& t) { return t.key == key; });
        // A failed ASSERT leaves only this function; the calling test carries on with its next
        // line.
        ASSERT_NE(it, threads.end()) << key << " has not started";
        ASSERT_TRUE(it->body) << key << " has run already";
        // The body must leave the vector before it runs: releasing the slot can start another job,
        // whose push_back may reallocate threads and invalidate the iterator.
        const std::function<void()> body = std::move(it->body);
        // A moved-from std::function has an unspecified value, so the null that marks a finished
        // job is set by hand.
        it->body = nullptr;
        body();
    }

    // True for a key that has no thread, which includes one that was cancelled, failed to start or
    // was never submitted.
    [[nodiscard]] bool waiting(const std::string& key) const {
        const auto s = started();
        return std::find(s.begin(), s.end(), key) == s.end();
    }

    [[nodiscard]] std::vector<PerformanceSample> samples(std::string_view label) const {
        std::vector<PerformanceSample> out;
        for (const PerformanceSample& sample : scheduler->timings()->events()) {
            if (sample.operation == label) out.push_back(sample);
        }
        return out;
    }

    // How many of the next thread starts the factory refuses; each refusal counts it down by one.
    int failing_starts = 0;
    std::vector<Started> threads;
    std::vector<std::string> ran;
    std::vector<std::string> cancelled;
    std::vector<std::string> failed;
    // Members are destroyed in reverse order, so the harness drops its scheduler before the
    // vectors that the job callbacks write to.
    std::shared_ptr<CalculationScheduler> scheduler;
};

TEST(CalculationScheduler, AdmitsTwoWorkersWithOneBackgroundSlot) {
    {
        Harness h;
        (void)h.submit("a", 2);
        (void)h.submit("b", 3);
        (void)h.submit("c", 3);
        EXPECT_EQ(h.started(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(h.scheduler->state(), (CalculationSchedulerState{.running = 2, .queued = 1}));
        h.finish("a");
        // The release at the end of a's body starts c on this same thread, so the result can be
        // checked at once without waiting.
        EXPECT_EQ(h.started(), (std::vector<std::string>{"a", "b", "c"}));
    }
    {
        Harness h;
        (void)h.submit("background", 0);
        (void)h.submit("collection", 1);
        // Priorities 0 and 1 share the single background slot, so collection waits although one of
        // the two workers is idle. The advisor job at priority 2 may take that worker.
        EXPECT_TRUE(h.waiting("collection"));
        (void)h.submit("advisor", 2);
        EXPECT_EQ(h.started(), (std::vector<std::string>{"background", "advisor"}));
        // The background count covers running jobs only; collection, still queued, is not in it.
        EXPECT_EQ(h.scheduler->state(), (CalculationSchedulerState{.running = 2, .queued = 1, .background = 1}));
        h.finish("background");
        EXPECT_EQ(h.started().back(), "collection");
    }
}

TEST(CalculationScheduler, AgingDecidesTheOrderButNeverTheBackgroundLimit) {
    struct Case {
        int dispatches;  // interactive dispatches while the background job runs
        std::string first;
    };
    // With 16 dispatches the waiting job rises from 0 to 2 and loses to newer at 3. With 24 it
    // reaches 3, a tie that the earlier submission wins.
    for (const Case& c : {Case{16, "newer"}, Case{24, "aged"}}) {
        Harness h;
        (void)h.submit("running-background", 0);
        (void)h.submit("aged", 0);
        for (int i = 0; i < c.dispatches; ++i) {
            const std::string key = "quick-" + std::to_string(i);
            (void)h.submit(key, 2);
            // Finishing each quick job at once frees its worker for the next, so the loop adds
            // dispatches without filling the queue.
            h.finish(key);
        }
        // A slot is free and the job has aged to priority 2 or 3, yet the
        // background limit holds it back.
        EXPECT_TRUE(h.waiting("aged")) << c.dispatches;
        (void)h.submit("holder", 2);
        (void)h.submit("newer", 3);
        EXPECT_TRUE(h.waiting("newer"));
        // This frees a worker and the background slot together, so aged and newer now compete on
        // priority alone; holder still occupies the other worker.
        h.finish("running-background");
        EXPECT_EQ(h.started().back(), c.first) << c.dispatches;
    }
}

TEST(CalculationScheduler, EqualAgedPrioritiesStartInSubmissionOrder) {
    Harness h;
    (void)h.submit("a", 3);
    (void)h.submit("b", 3);
    for (const char* key : {"c", "d", "e"}) (void)h.submit(key, 2);
    h.finish("a");
    h.finish("b");
    h.finish("c");
    EXPECT_EQ(h.started(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(CalculationScheduler, QueueBudgetAndKeysRefuseWithoutTrace) {
    Harness h;
    (void)h.submit("run-1", 2);
    (void)h.submit("run-2", 2);
    // Running jobs do not count against the budget: two run and exactly 64 wait.
    for (int i = 0; i < 64; ++i) (void)h.submit("wait-" + std::to_string(i), 2);
    expect_error<CalculationQueueFull>([&] { (void)h.submit("one-too-many", 2); }, "Calculation queue budget exceeded");
    // The same key meets the full queue again and not the duplicate-key error, so the first
    // refusal left no entry behind.
    expect_error<StateError>([&] { (void)h.submit("one-too-many", 2); }, CALCULATION_QUEUE_BUDGET_EXCEEDED);
    // The queue is still full here, so this shows that a duplicate key is reported ahead of the
    // budget, for a running key as well as for a waiting one.
    expect_error<ValueError>([&] { (void)h.submit("run-1", 2); }, CALCULATION_KEY_SCHEDULED);
    expect_error<ValueError>([&] { (void)h.submit("wait-3", 0); }, "Calculation key is already scheduled");
    EXPECT_EQ(h.scheduler->state().queued, 64);

    // Starting wait-0 brings the queue from 64 to 63, which leaves room for one more submission
    // before the budget is reached again.
    h.finish("run-1");
    EXPECT_EQ(h.started().back(), "wait-0");
    (void)h.submit("run-1", 2);  // accepted, and the released key is free again
    expect_error<CalculationQueueFull>([&] { (void)h.submit("late", 2); }, CALCULATION_QUEUE_BUDGET_EXCEEDED);
    EXPECT_EQ(h.scheduler->state(), (CalculationSchedulerState{.running = 2, .queued = 64}));
}

TEST(CalculationScheduler, CancelWithdrawsOnlyWaitingJobs) {
    Harness h;
    (void)h.submit("a", 2);
    (void)h.submit("b", 2);
    const auto c = h.submit("c", 2);
    (void)h.submit("d", 2);

    EXPECT_FALSE(h.scheduler->cancel("a"));
    EXPECT_FALSE(h.scheduler->cancel("never"));
    EXPECT_TRUE(h.scheduler->cancel("c"));
    EXPECT_FALSE(h.scheduler->cancel("c"));
    EXPECT_TRUE(c->cancelled());
    EXPECT_EQ(h.cancelled, std::vector<std::string>{"c"});
    const auto stale = h.samples("calculation.cancel");
    // One sample for four cancel calls: those that returned false recorded nothing.
    ASSERT_EQ(stale.size(), 1U);
    EXPECT_EQ(stale.front().kind, MetricKind::stale);
    EXPECT_EQ(stale.front().reason, "superseded");

    h.finish("a");
    EXPECT_EQ(h.ran, std::vector<std::string>{"a"});
    EXPECT_EQ(h.started(), (std::vector<std::string>{"a", "b", "d"}));
    (void)h.submit("c", 2);  // a withdrawn key is free at once
}

TEST(CalculationScheduler, CloseDropsWaitingJobsInOrder) {
    Harness h;
    (void)h.submit("running", 2);
    (void)h.submit("background", 0);
    std::vector<std::shared_ptr<CalculationCancellation>> tokens;
    // Both workers are taken by the two jobs above, so these three stay queued until close()
    // withdraws them.
    for (const char* key : {"w1", "w2", "w3"}) tokens.push_back(h.submit(key, 1));
    h.scheduler->close();
    EXPECT_EQ(h.cancelled, (std::vector<std::string>{"w1", "w2", "w3"}));
    EXPECT_TRUE(std::all_of(tokens.begin(), tokens.end(), [](const auto& t) { return t->cancelled(); }));
    const auto stale = h.samples("calculation.cancel");
    ASSERT_EQ(stale.size(), 3U);
    EXPECT_TRUE(std::all_of(stale.begin(), stale.end(), [](const auto& s) { return s.reason == "closed"; }));

    expect_error<StateError>([&] { (void)h.submit("later", 2); }, "Calculation scheduler is closed");
    // The priority is checked before the closed state, so a bad argument gives ValueError even on
    // a closed scheduler.
    expect_error<ValueError>([&] { (void)h.submit("later", 4); }, INVALID_CALCULATION_PRIORITY);
    // Running jobs end normally and nothing new starts.
    h.finish("running");
    h.finish("background");
    EXPECT_EQ(h.ran, (std::vector<std::string>{"running", "background"}));
    EXPECT_EQ(h.scheduler->state(), (CalculationSchedulerState{.closed = true}));
}

TEST(CalculationScheduler, FailedStartsAndOperationsReachFailed) {
    Harness h;
    (void)h.submit("x", 2);
    (void)h.submit("y", 2);
    (void)h.submit("a", 2);
    (void)h.submit("b", 2);
    h.failing_starts = 1;
    // Ending x makes the scheduler try a, whose thread start throws; the error goes to a's failed
    // callback and the same release moves on to b.
    h.finish("x");
    // a could not start: its slot went to b at once.
    EXPECT_EQ(h.failed, std::vector<std::string>{"a: no thread for Lorvane a"});
    EXPECT_EQ(h.started(), (std::vector<std::string>{"x", "y", "b"}));
    EXPECT_EQ(h.samples("calculation.thread-failure").size(), 1U);
    EXPECT_EQ(h.samples("calculation.thread-failure").front().kind, MetricKind::counter);
    (void)h.submit("a", 2);  // its key was released
    // y and b hold both workers, so the resubmitted a has to wait.
    EXPECT_EQ(h.scheduler->state().queued, 1);

    // An operation that throws reaches failed; a failed callback that throws
    // is reported, and the key is released all the same.
    Harness g;
    std::vector<std::string> reported;
    // The reporter is shared beyond this scheduler and the lambda refers to the local vector, so
    // the previous one must be put back before this test returns.
    const auto previous = set_error_reporter(
        [&](std::string_view where, std::exception_ptr error) { reported.push_back(std::string(where) + ": " + text_of(error)); });
    (void)g.submit("boom", 2, [] { throw ValueError("boom"); });
    (void)g.scheduler->submit(
        "loud", [] { throw ValueError("first"); }, 2, {},
        [](std::exception_ptr) { throw std::runtime_error("callback failed"); }, "loud");
    g.finish("boom");
    g.finish("loud");
    set_error_reporter(previous);
    EXPECT_EQ(g.failed, std::vector<std::string>{"boom: boom"});
    // The report carries the callback's own error under the thread name; the operation's "first"
    // went to the callback.
    EXPECT_EQ(reported, std::vector<std::string>{"Lorvane loud: callback failed"});
    EXPECT_EQ(g.scheduler->state(), CalculationSchedulerState{});
    (void)g.submit("loud", 2);
    EXPECT_EQ(g.started().back(), "loud");

    // Each run records how long it waited and how long it ran.
    EXPECT_EQ(g.samples("calculation.queue-wait").size(), 2U);
    // Two, although loud has just been given a third thread: that body has not run, and samples
    // are recorded by running it. Operations that throw are timed as well.
    EXPECT_EQ(g.samples("calculation.execute").size(), 2U);
}

TEST(CalculationScheduler, CallbacksMaySubmitAgain) {
    Harness h;
    (void)h.submit("a", 2);
    (void)h.submit("b", 2);
    (void)h.scheduler->submit(
        "c", [] {}, 2, [&] { (void)h.submit("c", 2); }, {}, "c");
    // The callback submits c from inside cancel(), which works only because the key is released
    // before the callback is called; otherwise the submission would be refused as a duplicate.
    EXPECT_TRUE(h.scheduler->cancel("c"));
    EXPECT_EQ(h.scheduler->state().queued, 1);  // the resubmitted c
}

TEST(CalculationScheduler, ArgumentChecks) {
    struct Case {
        CalculationSchedulerOptions options;
        std::string_view error;
    };
    // The background limit must be at least 1 and no more than the worker count, so 3 with 2
    // workers is refused.
    const std::vector<Case> cases{
        {{.max_workers = 0}, "Expected positive worker budget"},
        {{.background_limit = 0}, "Invalid background budget"},
        {{.max_workers = 2, .background_limit = 3}, INVALID_BACKGROUND_BUDGET},
        {{.max_pending = 0}, "Invalid pending budget"},
    };
    for (const Case& c : cases) {
        expect_error<ValueError>([&] { (void)CalculationScheduler::create(c.options); }, c.error);
    }
    // Any budget of at least 1 is taken as it is, without reserving it.
    for (const int budget : {1, 100'000'000, std::numeric_limits<int>::max()}) {
        Harness wide({.max_pending = budget});
        EXPECT_EQ(wide.scheduler->max_pending(), budget);
        int refused = 0;
        for (int i = 0; i < 70; ++i) {
            try {
                (void)wide.submit("job-" + std::to_string(i), 2);
            } catch (const CalculationQueueFull&) {
                ++refused;
            }
        }
        // Of 70 jobs two start and 68 are left to queue. A budget of 1 keeps job-2 and refuses 67;
        // the larger budgets keep all 68 and refuse none.
        const int queued = std::min(68, budget);
        EXPECT_EQ(wide.scheduler->state(), (CalculationSchedulerState{.running = 2, .queued = queued}));
        EXPECT_EQ(refused, 68 - queued);
        wide.finish("job-0");
        EXPECT_EQ(wide.started().back(), "job-2");
    }
    Harness h;
    for (int priority : {4, -1}) {
        expect_error<ValueError>([&] { (void)h.submit("p", priority); }, "Invalid calculation priority");
    }
    // Refused priorities leave neither a queued job nor a timing sample. The valid range is 0 to
    // 3.
    EXPECT_EQ(h.scheduler->state(), CalculationSchedulerState{});
    EXPECT_TRUE(h.scheduler->timings()->events().empty());
}

TEST(CalculationScheduler, SectionPriorities) {
    // Sections at 2 run as interactive work, while those at 1 and 0 fall under the background
    // limit and differ only in their order in the queue.
    const std::vector<std::pair<std::string_view, int>> cases{
        {"advisor", 2},       {"advisor-variations", 2}, {"global-voting", 2}, {"observer", 1},
        {"collection", 1},    {"catalog-votes", 1},      {"tournament.search", 0}, {"result", 0},
        {"catalog-history", 0},
    };
    for (const auto& [section, priority] : cases) EXPECT_EQ(section_priority(section), priority) << section;
}

TEST(CalculationScheduler, OneSchedulerPerBuffer) {
    ResultBuffer first;
    ResultBuffer second;
    const auto scheduler = calculation_scheduler(first);
    EXPECT_EQ(calculation_scheduler(first), scheduler);
    EXPECT_NE(calculation_scheduler(second), scheduler);
    EXPECT_EQ(scheduler->max_workers(), 2);
    EXPECT_EQ(scheduler->background_limit(), 1);
    EXPECT_EQ(scheduler->max_pending(), 64);

    // A weak pointer does not keep the scheduler alive, so it can show that the scheduler goes
    // away with its buffer and that nothing else still owns it.
    std::weak_ptr<CalculationScheduler> held;
    {
        ResultBuffer buffer;
        held = calculation_scheduler(buffer);
    }
    EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace lorvane::runtime
