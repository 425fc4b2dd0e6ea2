// Calculation admission:
// - jobs per second through submit, run and release with empty operations,
//   each on its own named thread (goal: at least 5,000 per second);
// - submit and choose with 1 and with 64 waiting jobs, on a thread factory
//   that runs each body at once on the calling thread (goal: the rate with 64
//   at least 0.5 times the rate with 1, since choosing is one pass over at
//   most 64 waiting jobs).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "runtime/calculation/calculation_scheduler.h"
#include "runtime/named_thread.h"

namespace {

using namespace lorvane::runtime;

constexpr int BATCH = 256;

void BM_JobsOnNamedThreads(benchmark::State& state) {
    auto scheduler = CalculationScheduler::create();
    std::mutex mutex;
    std::condition_variable finished;
    std::int64_t completed = 0;
    std::int64_t submitted = 0;
    const auto operation = [&] {
        std::lock_guard lock(mutex);
        ++completed;
        finished.notify_all();
    };
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            const std::string key = "job-" + std::to_string(submitted);
            for (;;) {
                try {
                    (void)scheduler->submit(key, operation, 2);
                    break;
                } catch (const CalculationQueueFull&) {
                    std::unique_lock lock(mutex);
                    const std::int64_t seen = completed;
                    finished.wait(lock, [&] { return completed != seen; });
                }
            }
            ++submitted;
        }
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return completed == submitted; });
    }
    join_named_threads();
    state.SetItemsProcessed(submitted);
}
BENCHMARK(BM_JobsOnNamedThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SubmitAndChoose(benchmark::State& state) {
    const auto waiting = static_cast<int>(state.range(0));
    std::function<void()> started;
    auto scheduler = CalculationScheduler::create(
        {.thread_factory = [&started](std::string, std::function<void()> body) { started = std::move(body); }});
    // One background job holds the background slot (its body never runs),
    // so the background jobs below stay waiting and every choice scans them.
    (void)scheduler->submit("background", [] {}, 0);
    for (int i = 1; i < waiting; ++i) (void)scheduler->submit("waiting-" + std::to_string(i), [] {}, 0);
    for (auto _ : state) {
        (void)scheduler->submit("interactive", [] {}, 2);
        const std::function<void()> body = std::move(started);
        body();  // runs and releases the key, which chooses again
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitAndChoose)->Arg(1)->Arg(64);

}  // namespace
