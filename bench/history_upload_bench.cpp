// Preparing the one-time history upload: the payload stream over n eligible
// imported records of a fresh account file, the part builder and the plan
// file's prepare, with the peak resident memory that preparation adds.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "capture/encoding/capture_encoder.h"
#include "peak_memory.h"
#include "store/imports/import_report.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_batches.h"
#include "store/uploads/history_upload_plan.h"
#include "store/uploads/history_upload_stream.h"
#include "support/fixtures.h"
#include "store/uploads/history_upload_kit.h"

namespace {

using namespace lorvane;
using namespace lorvane::store;

using lorvane::bench::current_rss_kib;

void BM_HistoryUploadPrepare(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    test::TempDir dir;
    auto store = std::make_shared<PersistentDataManager>(dir.path() / "matches.sqlite3");
    for (int from = 0; from < count; from += 1000) upload_kit::save_records(*store, from, std::min(count, from + 1000));
    const Value registry = import_kit::registry();
    const Value timeline = import_kit::timeline();
    // The application holds the process-wide card catalog long before an
    // upload runs; it is loaded here, outside the measured memory.
    benchmark::DoNotOptimize(capture::CaptureEncoder::default_catalog());
    long added_kib = 0;
    for (auto _ : state) {
        bench::reset_peak_rss();
        const long before = current_rss_kib();
        MutableValue counters = thaw(HistoryImportReportBuilder::upload_counters(count));
        HistoryUploadPayloadStream stream(store, registry, timeline, counters, {},
                                          [] { return upload_kit::NOW; });
        const std::string id = uuid4();
        auto plan = FrozenHistoryUploadPlanStore::open(dir.path(), id);
        const Value stored = plan->prepare(
            build_history_upload_batches([&stream] { return stream.next(); }, id), counters);
        benchmark::DoNotOptimize(stored);
        added_kib = std::max(added_kib, bench::peak_rss_kib() - before);
        if (stored["eligible"].as_int() != count) state.SkipWithError("not every record was eligible");
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate);
    state.counters["peak_added_MiB"] = static_cast<double>(added_kib) / 1024.0;
}

BENCHMARK(BM_HistoryUploadPrepare)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
