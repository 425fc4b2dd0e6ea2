// The result path's hot operations:
// - record: samples per second into a recorder of limit 128 (goal: at least
//   2,000,000 per second on one thread, and no heap growth once the rings are
//   full: see the heap_growth counter);
// - publish + consume pairs through the gate with 10 and with 1,000 sections
//   held (goal: the rate with 1,000 at least 0.8 times the rate with 10, since
//   every buffer operation but clear is constant time).
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "support/heap.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/calculation/performance_recorder.h"
#include "runtime/versions/published_value.h"
#include "runtime/calculation/result_gate.h"

namespace {

using namespace lorvane;
using namespace lorvane::runtime;

double heap_in_use() {
    if (const auto held = test::thread_heap_bytes()) return static_cast<double>(*held);
#if defined(__GLIBC__)
    return static_cast<double>(mallinfo2().uordblks);
#else
    return 0;
#endif
}

void BM_Record(benchmark::State& state) {
    PerformanceRecorder recorder(128);
    double value = 0;
    // Fill the rings first, so the loop measures the steady state.
    for (int i = 0; i < 256; ++i) (void)recorder.record("calculation.execute", MetricKind::duration, value);
    const double heap_before = heap_in_use();
    for (auto _ : state) {
        benchmark::DoNotOptimize(recorder.record("calculation.execute", MetricKind::duration, value));
        value += 0.001;
    }
    state.counters["heap_growth"] = heap_in_use() - heap_before;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Record);

void BM_PublishConsume(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    (void)registry->bind_scope({.session_epoch = 1, .session_owner_id = uuid4(), .region_scope = "EU"});
    const DatasetKey key = registry->register_dataset("matches", uuid4());
    PublishedValue<Value> matches;
    (void)registry->publish({key}, [&](const std::vector<DatasetStamp>&) {
        matches.install(std::make_shared<const Value>(Value::list({1, 2, 3})));
    });
    const CalculationResultGate gate(registry);
    ResultBuffer buffer;

    std::vector<std::string> names;
    std::vector<ResultSnapshotPtr> results;
    const DataVersionVector inputs = registry->vector(std::vector<DatasetRef>{key});
    for (std::size_t i = 0; i < sections; ++i) {
        names.push_back("section." + std::to_string(i));
        buffer.invalidate(names.back(), 1);
        results.push_back(ResultSnapshot::make(
            {.revision = 1, .value = *matches.load(), .input_versions = inputs, .section_id = names.back()}));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const CalculationGateDecision published = gate.publish(buffer, names[i], results[i]);
        GateConsumption taken = gate.consume(buffer, names[i]);
        benchmark::DoNotOptimize(published);
        benchmark::DoNotOptimize(taken);
        if (++i == sections) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishConsume)->Arg(10)->Arg(1000);

}  // namespace
