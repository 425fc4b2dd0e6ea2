// One refresh of the history models over 10 000 stored records made from the
// real tracker files (tests/support/history_records.h): the day groups, the journal's
// day index, the daily journal index, a page of 100 rows and the rank
// timeline of both league scales over the whole history.
//
// Baseline, measured in the same run over the same records: the day grouping
// alone. Target: refresh_vs_grouping at most 3.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "cards/classes/class_colors.h"
#include "features/history/history_view_model.h"
#include "features/history/rank_timeline.h"
#include "support/history_records.h"
#include "store/history/history_query.h"

namespace {

namespace history = lorvane::history;
namespace store = lorvane::store;
using lorvane::Value;

constexpr std::size_t RECORDS = 10000;
// Also sets the page total that refresh passes on: 10000 / 100 = 100.
constexpr std::size_t PAGE_ROWS = 100;

// Made on the first call and kept for the whole run. The benchmarks trigger that call before
// timing, otherwise the first measurement would include making the records.
const std::vector<Value>& records() {
    static const std::vector<Value> made = lorvane::test::history_records(RECORDS);
    return made;
}

// The ids of records 0, 100, 200 and so on, 1 % of the history. Building the set also builds the
// records.
const store::ExcludedIds& excluded() {
    static const store::ExcludedIds ids = [] {
        store::ExcludedIds out;
        for (std::size_t i = 0; i < records().size(); i += 100) out.insert(records()[i]["id"].as_string());
        return out;
    }();
    return ids;
}

// Class pairs for the first PAGE_ROWS records, in the same order as the rows of the page in
// refresh. The first class is derived from the deck label; an opponent class that is not a string
// becomes an empty string.
const std::vector<history::ClassPair>& page_classes() {
    static const std::vector<history::ClassPair> pairs = [] {
        std::vector<history::ClassPair> out;
        for (std::size_t i = 0; i < PAGE_ROWS; ++i) {
            const Value& record = records()[i];
            out.emplace_back(lorvane::cards::class_from_label(record["deck"]), record["opponent_class"].is_string()
                                                                                  ? record["opponent_class"].as_string()
                                                                                  : std::string());
        }
        return out;
    }();
    return pairs;
}

// Groups the records once and feeds that result to both day models, while the page and the
// timelines read the records directly. As the grouping is part of the work, refresh_vs_grouping
// should not fall much below 1.
void refresh() {
    const std::vector<store::HistoryDay> groups = store::grouped_days(records());
    const std::string selected = groups.empty() ? std::string() : groups.front().first;
    benchmark::DoNotOptimize(history::HistoryViewModelBuilder::session_days(groups, excluded(), selected));
    benchmark::DoNotOptimize(history::HistoryViewModelBuilder::daily_index(groups, excluded(), "", 0));
    // A view without a copy: it needs at least PAGE_ROWS records and stays valid because the
    // records are static.
    const std::span<const Value> page(records().data(), PAGE_ROWS);
    benchmark::DoNotOptimize(history::HistoryViewModelBuilder::page(page, excluded(), page_classes(), 0,
                                                                     static_cast<std::int64_t>(RECORDS / PAGE_ROWS)));
    benchmark::DoNotOptimize(history::build_rank_timeline(records(), "Legend", std::nullopt, "all"));
    benchmark::DoNotOptimize(history::build_rank_timeline(records(), "Bronze\u2013Diamond", std::nullopt, "all"));
}

void BM_HistoryGroupedDays(benchmark::State& state) {
    (void)records();
    // Also covers freeing the returned groups, as each result is a temporary.
    for (auto _ : state) benchmark::DoNotOptimize(store::grouped_days(records()));
    state.counters["records"] = static_cast<double>(records().size());
}
BENCHMARK(BM_HistoryGroupedDays)->Unit(benchmark::kMillisecond);

void BM_HistoryRefresh(benchmark::State& state) {
    (void)excluded();
    (void)page_classes();
    using Clock = std::chrono::steady_clock;
    constexpr int BASELINE_RUNS = 5;
    // The mean of five groupings, taken before the benchmark loop so that it does not count
    // towards the reported time.
    const auto b0 = Clock::now();
    for (int i = 0; i < BASELINE_RUNS; ++i) benchmark::DoNotOptimize(store::grouped_days(records()));
    const double baseline = std::chrono::duration<double>(Clock::now() - b0).count() / BASELINE_RUNS;

    double measured = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        // Timed by hand as well, because the ratio needs the refresh time inside this function, on
        // the same clock as the baseline.
        const auto t0 = Clock::now();
        refresh();
        measured += std::chrono::duration<double>(Clock::now() - t0).count();
        ++runs;
    }
    const double per_refresh = runs > 0 ? measured / static_cast<double>(runs) : 0.0;
    state.counters["grouping_ms"] = baseline * 1e3;
    state.counters["refresh_ms"] = per_refresh * 1e3;
    // With a grouping of 4 ms and a refresh of 10 ms this gives 2.5, within the target of 3. A
    // zero baseline reports 0 instead of dividing by it.
    state.counters["refresh_vs_grouping"] = baseline > 0 ? per_refresh / baseline : 0.0;
    state.counters["records"] = static_cast<double>(records().size());
}
BENCHMARK(BM_HistoryRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
