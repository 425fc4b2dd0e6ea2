// The committed history in memory: building the first snapshot, one commit of
// one changed record, and a deck-filtered page, at 10 000 and 100 000
// records of the full stored shape (51 fields, copy masks of a 4000-bit
// universe, 1 % excluded), all made before the measurement.
//
// Targets (linear growth, incremental commits, no scan):
// - build: per_record time at 100 000 at most 1.5 x that at 10 000, and
//   bytes_per_record at most 1.25 x;
// - commit: at most a fifth of the build time at the same size;
// - select of a deck that 50 records hold: within 2 x between the sizes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/value.h"
#include "peak_memory.h"
#include "store/history/history_query.h"
#include "store/history/match_memory_store.h"
#include "store/records/match_record.h"

namespace {

using lorvane::MutableValue;
using lorvane::Value;
namespace store = lorvane::store;

// Counts hex digits, not bits: 1000 digits of four bits each make the 4000 that bench_record
// stores as mask_bits. The two must change together.
constexpr int MASK_HEX = 1000;  // 4000 bits
// bench_record divides the history size by this, so a size must be at least 50, or the step
// becomes zero and the modulo divides by zero. The count is exact when the size is a multiple of
// 50, as 10000 and 100000 are.
constexpr int TARGET_DECK_RECORDS = 50;

// Steps a 64-bit linear congruential generator once per digit, relying on unsigned wraparound, so
// the same seed gives the same mask in every run. A digit is drawn only when the top five bits are
// zero, one time in 32, which is about 31 of the 1000 digits; the rest stay '0'.
std::string mask_hex(std::uint64_t seed) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex(MASK_HEX, '0');
    for (int i = 0; i < MASK_HEX; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // About 30 set copies in 4000 bits.
        if ((seed >> 59) == 0) hex[i] = DIGITS[(seed >> 40) & 15];
    }
    return hex;
}

Value bench_record(int index, int count) {
    MutableValue record = MutableValue::map();
    // Every stored field gets a null first, so the fields not assigned below still exist in the
    // record and it keeps its full shape.
    for (const std::string_view field : store::RECORD_FIELDS) record[field] = nullptr;
    // Days stop at 28, so the date is valid in every month. Index 30 gives day 3 of month 2,
    // 2026-02-03, and the dates repeat after 28 x 12 = 336 records.
    const int day = 1 + index % 28;
    char played_at[16];
    std::snprintf(played_at, sizeof played_at, "2026-%02d-%02d", 1 + (index / 28) % 12, day);
    char utc[40];
    std::snprintf(utc, sizeof utc, "%sT%02d:%02d:%02d+00:00", played_at, index % 24, index % 60, (index / 60) % 60);
    char id[40];
    // The unsigned product wraps at 32 bits and scatters the first group, so ids do not sort in
    // index order, while the decimal index at the end keeps them unique. Index 1 gives
    // 9e3779b1-0000-4000-8000-000000000001.
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", index * 2654435761U, index);
    record["id"] = std::string(id);
    record["region"] = index % 3 == 0 ? "EU" : index % 3 == 1 ? "US" : "ASIA";
    // The target deck is held by exactly 50 records spread over the history.
    const bool target = index % (count / TARGET_DECK_RECORDS) == 0;
    // The step is 200 at 10000 records and 2000 at 100000, so 50 indices hit the target deck at
    // either size. The others share up to 200 deck names.
    record["deck"] = target ? std::string("Target Deck") : "Deck " + std::to_string(index % 200);
    record["opponent"] = "Opponent " + std::to_string(index % 40);
    record["wins"] = index % 2;
    record["losses"] = 1 - index % 2;
    record["played_at"] = std::string(played_at);
    record["played_at_utc"] = std::string(utc);
    record["patch"] = "34.2.0";
    record["format"] = "Standard";
    record["rank"] = "Gold";
    record["rank_level"] = 1 + index % 10;
    record["opponent_class"] = "MAGE";
    record["own_class"] = "ROGUE";
    record["deleted"] = index % 97 == 0;
    record["state_revision"] = 1;
    record["source"] = "live";
    record["result"] = index % 2 ? "win" : "loss";
    record["game_key"] = "bench|" + std::to_string(index);
    // Odd seeds go to the own masks and even ones to the opponent masks, so no seed is used twice:
    // record 0 takes 1 and 2, record 1 takes 3 and 4.
    record["own_mask"] = mask_hex(static_cast<std::uint64_t>(index) * 2 + 1);
    record["opponent_mask"] = mask_hex(static_cast<std::uint64_t>(index) * 2 + 2);
    record["mask_bits"] = 4000;
    record["mask_index"] = 3;
    record["card_universe_version"] = 3;
    record["history_eligible"] = false;
    record["capture_data"] = MutableValue::map({{"game_type", "GT_RANKED"}, {"turns", index % 20}});
    return freeze(std::move(record));
}

// One generated input: the records and the ids of those among them that count as excluded.
struct History {
    std::vector<Value> records;
    std::set<std::string> excluded;
};

// Builds each size once and shares it between the benchmarks, which call this before their timed
// loops. The returned reference stays valid when another size is added, because std::map does not
// move its elements.
const History& bench_history(int count) {
    static std::map<int, History> made;
    auto [it, fresh] = made.try_emplace(count);
    if (fresh) {
        it->second.records.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            it->second.records.push_back(bench_record(i, count));
            // Picks 50, 150, 250 and so on, which is 1 %. The offset of 50 keeps the exclusions
            // off the target deck, whose indices are multiples of 200 or 2000.
            if (i % 100 == 50) it->second.excluded.insert(it->second.records.back()["id"].as_string());
        }
    }
    return it->second;
}

using lorvane::bench::current_rss_kib;

void BM_HistorySnapshotBuild(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const History& input = bench_history(count);
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lorvane::bench::reset_peak_rss();
        const long before = current_rss_kib();
        state.ResumeTiming();
        auto built = std::make_unique<store::MatchMemoryStore>(input.records, input.excluded);
        benchmark::DoNotOptimize(built->snapshot().get());
        state.PauseTiming();
        // The peak also covers temporary memory used during the build. Each iteration overwrites
        // the value, so the counter reports the last build.
        bytes = static_cast<double>(lorvane::bench::peak_rss_kib() - before) * 1024.0;
        // Destroyed while the timer is paused, so teardown is not timed and the store is gone
        // before the next memory reading.
        built.reset();
        state.ResumeTiming();
    }
    // The inverted rate is time per record: a 20 ms build of 10000 records reads as 2
    // microseconds.
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.counters["bytes_per_record"] = bytes / count;
}
BENCHMARK(BM_HistorySnapshotBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HistoryCommitOne(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const History& input = bench_history(count);
    store::MatchMemoryStore memory(input.records, input.excluded);
    // An editable copy that keeps the id of the middle record, so each commit changes that record
    // and the shared input stays as it was.
    MutableValue changed = thaw(input.records[static_cast<std::size_t>(count / 2)]);
    std::int64_t wins = 0;
    for (auto _ : state) {
        // The deck moves between two buckets, so the index takes the change too.
        changed["wins"] = 10 + (wins % 2);
        // The increment comes after both uses of the counter's value: the first commit writes 10
        // wins and Deck B, the second 11 and Deck A.
        changed["deck"] = wins++ % 2 ? "Deck A" : "Deck B";
        store::HistoryChange change;
        // Not moved, unlike in bench_record, because the next iteration edits the same record
        // again.
        change.records.push_back(freeze(changed));
        benchmark::DoNotOptimize(memory.apply(change));
    }
}
BENCHMARK(BM_HistoryCommitOne)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HistorySelectDeck(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const History& input = bench_history(count);
    store::MatchMemoryStore memory(input.records, input.excluded);
    const store::HistoryQuery query({.status = "all", .deck = Value("Target Deck")});
    // Taken once before the loop, so only the selection is timed.
    const auto snapshot = memory.snapshot();
    std::size_t selected = 0;
    for (auto _ : state) {
        const store::HistoryPageResult page = store::HistoryQueryEngine::select(snapshot, query);
        selected = page.records.size();
        benchmark::DoNotOptimize(page.visible.data());
    }
    state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_HistorySelectDeck)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
