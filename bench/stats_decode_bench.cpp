// Statistics publication decoding on a seeded synthetic "five-v1" publication
// of realistic size: 600 archetypes, 3 windows x 5 cohorts, each block with
// 150,000 archetype rows (distinct pairs) and 80,000 deck rows, about 60 MB of
// JSON.
//
// - BM_StatsParseJson: parse_json of the text (bytes/s).
// - BM_StatsDecode/<context>: StatsArtifactDecoder::decode (archetype rows of
//   the requested blocks per second).
// - BM_StatsBaseline/<context>: one pass over the same blocks reading the four
//   integers of every archetype row with read_int and summing them.
//
// Target: decode at most 3 x the baseline's time for each context (one pass
// per block), i.e. its rows/s at least a third of the baseline's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "account/published/stats_artifact_decoder.h"
#include "base/json.h"
#include "base/text.h"
#include "publications/rank_context.h"
#include "publications/stats_access.h"
#include "publications/voting_payload.h"
#include "synthetic_stats.h"

namespace {

using lorvane::Value;
using lorvane::publications::RankContext;

using lorvane::bench::ARCHETYPES;
using lorvane::bench::synthetic_stats_text;

const std::string& publication_text() { return synthetic_stats_text(); }

const Value& publication() {
    static const Value value = lorvane::parse_json(publication_text());
    return value;
}

RankContext context_of(std::int64_t which) { return which == 0 ? RankContext("Legend", 250) : RankContext("Gold"); }

// The blocks that decode reads for the context, as (window key, rank key).
std::vector<std::pair<std::string, std::string>> requested_blocks(const RankContext& context) {
    using lorvane::account::StatsArtifactDecoder;
    std::vector<std::pair<std::string, std::string>> blocks;
    for (const auto& rank : StatsArtifactDecoder::RANK_MAP) {
        const auto buckets = context.buckets();
        if (std::find(buckets.begin(), buckets.end(), rank.label) == buckets.end()) continue;
        const std::string_view key = StatsArtifactDecoder::five_v1_rank_key(rank.label, buckets);
        if (key.empty()) continue;
        for (const auto& window : StatsArtifactDecoder::WINDOW_MAP) blocks.emplace_back(window.key, key);
    }
    return blocks;
}

std::int64_t rows_in(const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::int64_t rows = 0;
    for (const auto& [window, rank] : blocks) rows += static_cast<std::int64_t>(publication()["stats"][window][rank]["a"].size());
    return rows;
}

void BM_StatsParseJson(benchmark::State& state) {
    const std::string& text = publication_text();
    for (auto _ : state) {
        Value parsed = lorvane::parse_json(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_StatsParseJson)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StatsDecode(benchmark::State& state) {
    const RankContext context = context_of(state.range(0));
    const std::int64_t rows = rows_in(requested_blocks(context));
    const date::year_month_day today = date::year{2026} / 4 / 23;
    std::size_t views = 0;
    for (auto _ : state) {
        Value snapshot =
            lorvane::account::StatsArtifactDecoder::decode(publication(), context, "ALL", "Standard", today, 1.0);
        views = snapshot["views"].size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel(std::string(context.buckets().front()) + ", " + std::to_string(views) + " views");
}
BENCHMARK(BM_StatsDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StatsBaseline(benchmark::State& state) {
    const RankContext context = context_of(state.range(0));
    const auto blocks = requested_blocks(context);
    const std::int64_t rows = rows_in(blocks);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& [window, rank] : blocks) {
            for (const Value& row : publication()["stats"][window][rank]["a"].items()) {
                const Value::Items& fields = row.items();
                for (std::size_t i = 0; i < 4; ++i) sum += lorvane::read_int(fields[i]).value_or(0);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel(std::string(context.buckets().front()) + ", " + std::to_string(blocks.size()) + " blocks");
}
BENCHMARK(BM_StatsBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The decoder's pass over the rows without building the samples: the rows'
// integers read, both indices checked and the two-perspective totals kept.
void BM_StatsCountingPass(benchmark::State& state) {
    const RankContext context = context_of(state.range(0));
    const auto blocks = requested_blocks(context);
    const std::int64_t rows = rows_in(blocks);
    for (auto _ : state) {
        std::size_t pairs = 0;
        for (const auto& [window, rank] : blocks) {
            const Value& block_rows = publication()["stats"][window][rank]["a"];
            lorvane::publications::MatchupTotals totals(ARCHETYPES);
            totals.reserve(block_rows.size() * 2);
            for (const Value& row : block_rows.items()) {
                const Value::Items& fields = row.items();
                const auto pilot = lorvane::read_int(fields[0]);
                const auto opponent = lorvane::read_int(fields[1]);
                const auto wins = lorvane::read_int(fields[2]);
                const auto losses = lorvane::read_int(fields[3]);
                if (!pilot || !opponent || !wins || !losses || *pilot >= ARCHETYPES || *opponent >= ARCHETYPES) continue;
                lorvane::publications::add_both_perspectives(totals, {*pilot, *opponent}, {*wins, *losses});
            }
            pairs += totals.size();
        }
        benchmark::DoNotOptimize(pairs);
        state.counters["pairs"] = static_cast<double>(pairs);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_StatsCountingPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
