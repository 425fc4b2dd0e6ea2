// Named threads, error texts, the scheduler on real threads and trees
// released on a thread of their own. Run these under ThreadSanitizer as well
// (-DLORVANE_SANITIZE=thread).
#include "runtime/named_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "base/error.h"
#include "base/value.h"
#include "runtime/background_release.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/calculation/result_buffer.h"

namespace lorvane::runtime {
namespace {

// Throws a copy and catches it again, so the pointer holds the error with its concrete type, which
// the type name checks depend on.
std::exception_ptr named_thread_thrown(auto error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

// An exception with an empty message and a type of this test's own, so the text has to fall back
// to the full type name, namespaces included.
class Quiet : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return ""; }
};

TEST(ErrorText, MessageOrTypeName) {
    struct Case {
        std::exception_ptr error;
        std::string text;
        std::string type;
    };
    // The project's errors give their short names, other exceptions their qualified type name. A
    // thrown int and a null pointer both count as unknown.
    const std::vector<Case> cases{
        {named_thread_thrown(ValueError("bad")), "bad", "ValueError"},
        {named_thread_thrown(ValueError("")), "ValueError", "ValueError"},
        {named_thread_thrown(StateError("")), "StateError", "StateError"},
        {named_thread_thrown(std::runtime_error("disk")), "disk", "std::runtime_error"},
        {named_thread_thrown(Quiet()), "lorvane::runtime::(anonymous namespace)::Quiet",
         "lorvane::runtime::(anonymous namespace)::Quiet"},
        {named_thread_thrown(42), "UnknownError", "UnknownError"},
        {nullptr, "UnknownError", "UnknownError"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(c.error), c.text);
        EXPECT_EQ(error_type_name(c.error), c.type);
    }
}

// The limit counts bytes, but the cut falls between UTF-8 characters. "Lorvane café " takes 14
// bytes and the next "é" would need bytes 15 and 16, so the prefix ends at 14. With euro signs, 8
// + 3 + 3 gives 14 and the third sign would end at 17, so it is left out.
TEST(NamedThread, NamePrefixKeepsWholeCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Lorvane advisor", "Lorvane advisor"},
        {"Lorvane advisor-variations", "Lorvane advisor"},
        {"Lorvane \xc3\xa9t\xc3\xa9 caf\xc3\xa9", "Lorvane \xc3\xa9t\xc3\xa9 c"},  // 15 bytes exactly
        {"Lorvane caf\xc3\xa9 \xc3\xa9t\xc3\xa9", "Lorvane caf\xc3\xa9 "},        // no half of "é"
        {"Lorvane \xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "Lorvane \xe2\x82\xac\xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& [name, prefix] : cases) {
        EXPECT_EQ(thread_name_prefix(name), prefix) << name;
        EXPECT_LE(thread_name_prefix(name).size(), THREAD_NAME_LIMIT);
    }
}

TEST(NamedThread, BodyErrorsAreReportedAndThreadsJoined) {
    // The two failing threads may report at the same time, each from its own thread, so the list
    // needs a lock.
    std::mutex mutex;
    std::vector<std::string> reported;
    const auto previous = set_error_reporter([&](std::string_view where, std::exception_ptr error) {
        std::lock_guard lock(mutex);
        reported.push_back(std::string(where) + ": " + error_text(error));
    });
    std::atomic<int> ran{0};
    start_named_thread("Lorvane failing", [] { throw ValueError("thread failed"); });
    start_named_thread("Lorvane odd", [] { throw 7; });
    // A thread that starts another one: joining waits for both.
    start_named_thread("Lorvane parent", [&] {
        ++ran;
        start_named_thread("Lorvane child", [&] { ++ran; });
    });
    // Join before the reporter is put back: a thread failing after that would report elsewhere,
    // and the installed reporter refers to locals of this test.
    join_named_threads();
    set_error_reporter(previous);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(named_thread_count(), 0U);
    // The threads may end in either order, so the reports are sorted before they are compared.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"Lorvane failing: thread failed", "Lorvane odd: UnknownError"}));
}

TEST(NamedThread, FinishedThreadsAreReapedAtTheNextStart) {
    for (int i = 0; i < 50; ++i) {
        std::promise<void> done;
        auto finished = done.get_future();
        start_named_thread("Lorvane short", [&done] { done.set_value(); });
        finished.wait();
    }
    // Each start joined the threads that had finished by then.
    EXPECT_LT(named_thread_count(), 50U);
    join_named_threads();
    EXPECT_EQ(named_thread_count(), 0U);
}

#if defined(__linux__)
TEST(NamedThread, CalculationThreadsCarryTheirJobName) {
    auto scheduler = CalculationScheduler::create();
    // Both jobs show the same name: "Lorvane advisor" is exactly 15 bytes, so the longer name
    // loses its "-variations".
    for (const auto& [job, expected] : std::vector<std::pair<std::string, std::string>>{
             {"advisor", "Lorvane advisor"}, {"advisor-variations", "Lorvane advisor"}}) {
        std::promise<std::string> seen;
        auto name = seen.get_future();
        (void)scheduler->submit(
            job,
            [&seen] {
                char buffer[32] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                seen.set_value(buffer);
            },
            2, {}, {}, job);
        // Waits for the job to run, so `seen` is still alive when the job fills it.
        EXPECT_EQ(name.get(), expected);
    }
    join_named_threads();
}
#endif

// Offers 500 short jobs of mixed priority and records the highest number seen running at once, in
// total and for background work alone.
TEST(CalculationSchedulerThreads, FiveHundredJobsRespectTheBudgets) {
    constexpr int JOBS = 500;
    auto scheduler = CalculationScheduler::create();
    std::atomic<int> running{0};
    std::atomic<int> background{0};
    std::atomic<int> most_running{0};
    std::atomic<int> most_background{0};
    std::atomic<int> failures{0};
    std::mutex mutex;
    std::condition_variable finished;
    int completed = 0;

    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop ends as
    // soon as another thread has stored a value at least as high: offering 2 against 1 stops if a
    // rival has just written 2.
    const auto raise_to = [](std::atomic<int>& most, int value) {
        int seen = most.load();
        while (value > seen && !most.compare_exchange_weak(seen, value)) {
        }
    };
    // A fixed seed repeats the same priorities and lengths from run to run with one standard
    // library; how the threads interleave still varies.
    std::mt19937 random(6);
    std::uniform_int_distribution<int> micros(0, 2000);
    std::uniform_int_distribution<int> priorities(0, 3);
    for (int i = 0; i < JOBS; ++i) {
        const int priority = priorities(random);
        const auto length = std::chrono::microseconds(micros(random));
        // Priorities 0 and 1 are counted as background, 2 and 3 are not.
        const bool is_background = priority < 2;
        const auto operation = [&, length, is_background] {
            // Uses the value the increment returned. Reading the counter again could miss a peak
            // if another job ended in between.
            raise_to(most_running, ++running);
            if (is_background) raise_to(most_background, ++background);
            std::this_thread::sleep_for(length);
            if (is_background) --background;
            --running;
            // The counters go down before the completion is announced, so a finished job is no
            // longer counted as running when the submitter wakes.
            std::lock_guard lock(mutex);
            ++completed;
            finished.notify_all();
        };
        // A full queue throws and takes nothing, so the same job is offered until it is accepted;
        // otherwise the total of 500 would not be reached.
        for (;;) {
            try {
                (void)scheduler->submit("job-" + std::to_string(i), operation, priority, {},
                                        [&](std::exception_ptr) { ++failures; });
                break;
            } catch (const CalculationQueueFull&) {
                // Wait for any job to end, then offer it again.
                std::unique_lock lock(mutex);
                const int seen = completed;
                // A job may end between the refusal and the lock above, and its notice is then
                // missed. The 50 ms bound turns that into a short delay before the next offer
                // instead of a lasting wait.
                finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return completed != seen; });
            }
        }
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(60), [&] { return completed == JOBS; }));
    }
    // The last completion is counted inside the operation, before its thread has ended. Joining
    // first lets the scheduler finish its own accounts before its state is compared.
    join_named_threads();
    EXPECT_EQ(named_thread_count(), 0U);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(most_running.load(), 2);
    EXPECT_LE(most_background.load(), 1);
    EXPECT_EQ(scheduler->state(), CalculationSchedulerState{});
}

TEST(CalculationSchedulerThreads, AJobOutlivesItsSchedulerAndBuffer) {
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> ran{false};
    // Watches the scheduler without keeping it alive, so the checks show who else holds it.
    std::weak_ptr<CalculationScheduler> held;
    {
        auto buffer = std::make_shared<ResultBuffer>();
        // Both the buffer and this pointer go at the end of the block while the job still waits at
        // the gate.
        auto scheduler = calculation_scheduler(*buffer);
        held = scheduler;
        (void)scheduler->submit("late", [gate, &ran] {
            gate.wait();
            ran = true;
        });
    }
    // Only the running job holds the scheduler now.
    EXPECT_FALSE(held.expired());
    go.set_value();
    join_named_threads();
    EXPECT_TRUE(ran.load());
    // The job's hold has to end with its thread, so after the join nothing keeps the scheduler.
    EXPECT_TRUE(held.expired());
}

// Releasing a tree on a thread of its own: the last holder's nodes are freed
// there while the caller goes on; a tree someone else still holds stays.

// Reports the thread that destroys it, then waits until the test lets it go
// (bounded), so that the caller's return is seen before the free ends.
struct ReleaseProbe {
    // A plain pointer: the promise has to outlive the probe, so the tests free the probe or join
    // its thread before they return.
    std::promise<std::pair<std::thread::id, std::string>>* freed;
    std::shared_future<void> go;
    // Reports first and waits second, or the test could not see the thread before letting it go.
    // The promise takes one value, so a probe must be built in place: destroying a temporary copy
    // would set it too early, and the second set would throw out of the destructor.
    ~ReleaseProbe() {
        char name[32] = {};
#if defined(__linux__)
        (void)pthread_getname_np(pthread_self(), name, sizeof(name));
#endif
        freed->set_value({std::this_thread::get_id(), std::string(name)});
        (void)go.wait_for(std::chrono::seconds(60));
    }
};

TEST(BackgroundRelease, TheLastHolderIsFreedOnItsOwnThreadWhileTheCallerGoesOn) {
    std::promise<std::pair<std::thread::id, std::string>> freed;
    std::promise<void> go;
    auto future = freed.get_future();
    {
        // The probe sits inside a list inside a map, so it is freed when the whole tree is taken
        // down, not by dropping a single value.
        Value tree = Value::map(
            {{"rows", Value::list({Value::of(std::make_shared<const ReleaseProbe>(&freed, go.get_future().share())),
                                  Value("text")})}});
        // Moved, so the test gives up its own hold. A copy would keep the nodes alive until the
        // block ends and free them on this thread.
        release_in_background(std::move(tree));
    }
    // Back here while the probe is still being freed.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto [thread, name] = future.get();
    // Opened after the thread and name are read, so the probe's destructor was still waiting while
    // the caller went on.
    go.set_value();
    EXPECT_NE(thread, std::this_thread::get_id());
#if defined(__linux__)
    EXPECT_EQ(name, RELEASE_THREAD_NAME);
#endif
    join_named_threads();
}

TEST(BackgroundRelease, ATreeStillHeldElsewhereStaysWithItsHolder) {
    std::promise<std::pair<std::thread::id, std::string>> freed;
    std::promise<void> go;
    // Opened beforehand, because here the probe is freed on the test's own thread, which would
    // otherwise wait up to 60 seconds for itself.
    go.set_value();
    auto future = freed.get_future();
    Value kept = Value::list({Value::of(std::make_shared<const ReleaseProbe>(&freed, go.get_future().share()))});
    // Passes a copy; `kept` still holds the list, so dropping the background hold frees nothing.
    release_in_background(kept);
    join_named_threads();
    // After the join no release is still under way, so a wait of zero is enough to tell that the
    // probe is alive.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Drops the last hold; the destructor runs inside this assignment, so the future is ready on
    // the next line.
    kept = Value();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get().first, std::this_thread::get_id());
    // A null value is accepted as well, though it has no tree to free.
    release_in_background(Value());
}

}  // namespace
}  // namespace lorvane::runtime
