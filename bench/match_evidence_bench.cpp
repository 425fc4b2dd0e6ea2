// The per-game evidence units over the real Power.logs: every event of every
// game, decoded beforehand, through the entity origin tracker and the
// evidence collector (fresh units per game, as the match session does), with
// the allocations per event; and the evidence snapshot asked again without a
// change, as the live projection asks it on every update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "allocations.h"
#include "capture/logs/power_log.h"
#include "capture/session/entity_origins.h"
#include "capture/session/opponent_evidence.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"

namespace {

using lorvane::capture::PowerLogEvent;

// The followed events of each game of the real logs.
const std::vector<std::vector<std::shared_ptr<const PowerLogEvent>>>& real_games() {
    static const auto games = [] {
        std::vector<std::vector<std::shared_ptr<const PowerLogEvent>>> found;
        const std::filesystem::path folder = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs";
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(".power.log")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            bool in_game = false;
            for (const auto& line : lorvane::tool::read_log_lines(file)) {
                auto event = lorvane::capture::decode_power_line(line);
                if (event->ignored) continue;
                if (event->created_game) {
                    found.emplace_back();
                    in_game = true;
                }
                if (in_game) found.back().push_back(std::move(event));
            }
        }
        return found;
    }();
    return games;
}

void BM_MatchEvidenceRealGames(benchmark::State& state) {
    const auto& games = real_games();
    std::int64_t events = 0;
    std::uint64_t allocated = 0;
    std::vector<lorvane::capture::Observation> out;
    out.reserve(16);
    for (auto _ : state) {
        for (const auto& game : games) {
            lorvane::capture::EntityOriginTracker origins;
            lorvane::capture::OpponentEvidenceCollector evidence;
            const std::uint64_t before = lorvane::bench::thread_allocations();
            for (const auto& event : game) {
                out.clear();
                origins.observe(*event, out);
                evidence.observe(out);
            }
            allocated += lorvane::bench::thread_allocations() - before;
            events += static_cast<std::int64_t>(game.size());
            benchmark::DoNotOptimize(evidence.revision());
        }
    }
    state.SetItemsProcessed(events);
    state.counters["allocations_per_event"] =
        benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(events, 1)));
}
BENCHMARK(BM_MatchEvidenceRealGames)->Unit(benchmark::kMillisecond);

void BM_EvidenceSnapshotUnchanged(benchmark::State& state) {
    const auto& game = real_games().front();
    lorvane::capture::EntityOriginTracker origins;
    lorvane::capture::OpponentEvidenceCollector evidence;
    std::vector<lorvane::capture::Observation> out;
    for (const auto& event : game) {
        out.clear();
        origins.observe(*event, out);
        evidence.observe(out);
    }
    for (auto _ : state) benchmark::DoNotOptimize(evidence.snapshot(2));
}
BENCHMARK(BM_EvidenceSnapshotUnchanged);

}  // namespace
