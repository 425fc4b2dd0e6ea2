// Local evidence selection over 20,000 stored records that name 40
// archetypes (written with varying case and spacing), five owners and a
// tenth of repeated games, as the Advisor runs it on every recalculation.
//
// - BM_SelectionPass: aggregate_directed_evidence over every record (items
//   are records).
// - BM_KeysPerRecord: the baseline, archetype_key of both names of every
//   record without the pass's memory of names (what a pass would spend on
//   name keys alone without it).
// - BM_LocalEvidence: the health cohorts of the accepted records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/value.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/evidence_selection.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;

// Sizes the record list and is also the item count that two of the benchmarks report, so their
// rates hold only while records() yields exactly this many rows.
constexpr int EVIDENCE_SELECTION_RECORDS = 20000;
constexpr int ARCHETYPES = 40;

// Fixed rather than read from the clock, so results do not drift from day to day. The records are
// played on days 1 to 23 of this month, so none lies after it.
const std::chrono::sys_days TODAY{
    std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};

// Built on the first call and then shared. The benchmarks call it before their timing loops, so
// making the rows is not measured.
const std::vector<Value>& records() {
    static const std::vector<Value> rows = [] {
        // The constant seed makes every run draw the same records. Adding, removing or moving a
        // draw changes the rows that follow it.
        std::mt19937 random(45);
        const char* ranks[] = {"Legend", "Diamond", "Platinum", "Gold", "Silver", "Bronze"};
        const char* owners[] = {"me", "ally", "friend", "rival", "stranger"};
        std::vector<std::string> names;
        for (int a = 0; a < ARCHETYPES; ++a) names.push_back("Archetype Number " + std::to_string(a));
        std::vector<Value> out;
        out.reserve(EVIDENCE_SELECTION_RECORDS);
        for (int i = 0; i < EVIDENCE_SELECTION_RECORDS; ++i) {
            std::string deck = names[random() % ARCHETYPES];
            if (random() % 4 == 0) deck = "  " + deck + " ";
            // Flips the case of one letter, since 0x20 is the ASCII case bit. Index 2 is a letter
            // either way: "Archetype Number 7" becomes "ArChetype Number 7", and the padded form,
            // with its two leading spaces, gets a small a.
            if (random() % 5 == 0) deck[2] = static_cast<char>(deck[2] ^ 0x20);
            const int day = 1 + static_cast<int>(random() % 23);
            char played[16];
            std::snprintf(played, sizeof played, "2026-04-%02d", day);
            // About one record in ten takes the key of the record at half its index: record 11
            // gets game-5, which record 5 also carries unless it was redirected itself.
            const int game = random() % 10 == 0 ? i / 2 : i;
            out.push_back(Value::map({
                {"id", "r" + std::to_string(i)},
                {"author_id", owners[random() % 5]},
                {"deck", deck},
                {"opponent", names[random() % ARCHETYPES]},
                {"wins", static_cast<int>(random() % 2)},
                {"losses", static_cast<int>(random() % 2)},
                {"played_at", played},
                {"format", random() % 20 == 0 ? "Wild" : "Standard"},
                {"source", "hdt"},
                {"game_key", "game-" + std::to_string(game)},
                {"rank", ranks[random() % 6]},
                {"legend_rank", static_cast<int>(random() % 2000)},
                {"deleted", false},
                {"duplicate_of", ""},
            }));
        }
        return out;
    }();
    return rows;
}

// The owner "stranger" is neither the current user nor among the fealted ids, and about one record
// in twenty is Wild, so the rows also hold records that do not match this context.
engine::SelectionContext context() {
    return {.current_user = "me",
            .fealted_ids = {"ally", "friend", "rival"},
            .source = engine::EvidenceSource::fealt,
            .format = "Standard",
            .today = TODAY};
}

void BM_SelectionPass(benchmark::State& state) {
    const auto& rows = records();
    for (auto _ : state) {
        engine::DirectedEvidence evidence = engine::aggregate_directed_evidence(rows, context());
        benchmark::DoNotOptimize(evidence);
    }
    state.SetItemsProcessed(state.iterations() * EVIDENCE_SELECTION_RECORDS);
}
BENCHMARK(BM_SelectionPass)->Unit(benchmark::kMillisecond);

void BM_KeysPerRecord(benchmark::State& state) {
    const auto& rows = records();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const Value& row : rows) {
            length += engine::archetype_key(row["deck"]).size() + engine::archetype_key(row["opponent"]).size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * EVIDENCE_SELECTION_RECORDS);
}
BENCHMARK(BM_KeysPerRecord)->Unit(benchmark::kMillisecond);

void BM_LocalEvidence(benchmark::State& state) {
    const engine::DirectedEvidence evidence = engine::aggregate_directed_evidence(records(), context());
    for (auto _ : state) {
        auto cohorts = engine::local_evidence(evidence.accepted, "Top 1000", TODAY);
        benchmark::DoNotOptimize(cohorts);
    }
    // Counted per accepted record, not per stored one, so this rate does not compare directly with
    // those of the other two benchmarks.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(evidence.accepted.size()));
}
BENCHMARK(BM_LocalEvidence)->Unit(benchmark::kMillisecond);

}  // namespace
