// Fealt refresh costs: decoding a 50-player network package (10 decks of real
// card masks, 15 matchups and 24 buckets each) into evidence rows and
// published decks, against parsing the same JSON text; and a state commit
// that changes nothing on a 20,000-row record list, against comparing two
// equal lists.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "features/fealt/state/fealt_state.h"
#include "support/split_mix64.h"

namespace {

using lorvane::Value;

// A whole multiple of 1800, so the bucket times counted back from it in steps of 1800 are
// multiples of 1800 too. The package and the snapshots built from it share this one time instead
// of the machine's clock, which keeps the input the same from run to run.
constexpr std::int64_t FEALT_BENCH_NOW = 1776938400;

// Built on the first call and kept, so both package benchmarks work on the same bytes. They call
// it before their timed loops, which keeps the building out of the figures.
const std::string& fealt_bench_package_text() {
    static const std::string text = [] {
        // The fixed seed makes the package repeatable. Every draw comes from this one sequence, so
        // adding, removing or moving a draw changes all the decks and counts after it.
        lorvane::test::SplitMix64 random(96);
        const auto& decks = lorvane::cards::test_support::real_decks();
        std::vector<Value::Entry> players;
        for (int p = 0; p < 50; ++p) {
            Value::Items player_decks;
            for (int d = 0; d < 10; ++d) {
                // Drawn with replacement: one player can hold the same deck more than once.
                const auto& deck = decks[static_cast<std::size_t>(random.next(static_cast<std::int64_t>(decks.size())))];
                Value::Items matchups;
                for (int m = 0; m < 15; ++m) {
                    Value::Items buckets;
                    std::int64_t wins = 0;
                    std::int64_t losses = 0;
                    for (int b = 0; b < 24; ++b) {
                        const std::int64_t w = random.next(4);
                        const std::int64_t l = random.next(4);
                        wins += w;
                        losses += l;
                        // Newest first: bucket 0 lies at FEALT_BENCH_NOW and bucket 23 at 23 *
                        // 1800 = 41400 before it.
                        buckets.push_back(Value::list({FEALT_BENCH_NOW - 1800 * b, w, l}));
                    }
                    // The matchup's wins and losses are the sums over its own 24 buckets, so the
                    // two levels agree.
                    matchups.push_back(Value::map({{"name", "Opponent " + std::to_string(m)},
                                                   {"class", "WARRIOR"},
                                                   {"source", "real"},
                                                   {"id", 100 + m},
                                                   {"wins", wins},
                                                   {"losses", losses},
                                                   {"buckets", Value::list(std::move(buckets))}}));
                }
                // The deck's own wins and losses are drawn separately and need not equal the sums
                // of its matchups. The braced list evaluates its entries left to right, so wins is
                // drawn before losses.
                player_decks.push_back(Value::map({
                    {"mask", Value(lorvane::cards::WireMaskCodec::to_base64(
                                 deck.mask, Value(lorvane::cards::test_support::REAL_MASK_BITS)))},
                    {"class", Value(deck.class_name)},
                    {"archetype", Value::map({{"name", Value(deck.name)}})},
                    {"last_seen", FEALT_BENCH_NOW},
                    {"wins", 10 + random.next(50)},
                    {"losses", 10 + random.next(50)},
                    {"matchups", Value::list(std::move(matchups))},
                }));
            }
            // Players are keyed by id text, "1000" to "1049"; the decode benchmark passes that key
            // on as the target id.
            players.emplace_back(std::to_string(1000 + p), Value::map({{"decks", Value::list(std::move(player_decks))}}));
        }
        return lorvane::write_json(Value::map({{"type", "fealt-network-package"},
                                               {"version", 13},
                                               {"universe_id", lorvane::cards::test_support::REAL_UNIVERSE_ID},
                                               {"package_id", 7},
                                               {"players", Value::map(std::move(players))}}),
                                   lorvane::JsonFormat::compact());
    }();
    return text;
}

void BM_FealtPackageParse(benchmark::State& state) {
    const std::string& text = fealt_bench_package_text();
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::parse_json(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FealtPackageParse)->Unit(benchmark::kMillisecond);

// The text is parsed once, ahead of the loop, so parsing is not in the decode time. Bytes are
// still counted from the text's size, which puts the throughput on the same scale as
// BM_FealtPackageParse.
void BM_FealtPackageDecode(benchmark::State& state) {
    const std::string& text = fealt_bench_package_text();
    const Value package = lorvane::parse_json(text);
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (const auto& [id, player] : package["players"].as_map()) {
            // Each player gets a snapshot and envelope of its own, carrying the package's
            // universe_id; making these wrappers is part of the measured time.
            const Value snapshot = Value::map({{"version", 13},
                                               {"universe_id", package["universe_id"]},
                                               {"generated_at", FEALT_BENCH_NOW},
                                               {"player", player}});
            const Value envelope = Value::map({{"following", true},
                                               {"target", Value::map({{"id", Value(id)}})},
                                               {"snapshot", snapshot}});
            const Value out = lorvane::fealt::orsendi_snapshot_records(envelope, "", FEALT_BENCH_NOW + 60);
            rows += static_cast<std::int64_t>(out.size());
            benchmark::DoNotOptimize(lorvane::fealt::published_player_decks(snapshot));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    // rows adds up over all iterations, and kIsRate divides that total by the elapsed time, so it
    // must not be divided by the iteration count first.
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FealtPackageDecode)->Unit(benchmark::kMillisecond);

// Each call builds a new list with the same contents: ids differ by index, and row 12, for
// example, has 12 % 7 = 5 wins and 12 % 5 = 2 losses.
Value fealt_bench_records() {
    Value::Items rows;
    for (int i = 0; i < 20000; ++i) {
        rows.push_back(Value::map({{"id", "network:" + std::to_string(i)}, {"wins", i % 7}, {"losses", i % 5},
                                   {"deck", "Deck"}, {"opponent", "Opponent"}, {"fealt_provider", "network"}}));
    }
    return Value::list(std::move(rows));
}

void BM_FealtNoOpCommit(benchmark::State& state) {
    lorvane::fealt::FealtStateStore store({"https://accounts.invalid", "1"}, Value::map({{"records", fealt_bench_records()}}),
                                          [](const Value&) {});
    // Made by a second call, so it equals the store's records in content but was built separately
    // from them.
    const Value equal = fealt_bench_records();
    for (auto _ : state) benchmark::DoNotOptimize(store.commit({.fields = {{"records", equal}}}));
}
BENCHMARK(BM_FealtNoOpCommit)->Unit(benchmark::kMillisecond);

void BM_FealtEqualListsBaseline(benchmark::State& state) {
    const Value a = fealt_bench_records();
    const Value b = fealt_bench_records();
    // The lists are equal to the last row, so no early difference can cut the comparison short.
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_FealtEqualListsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
