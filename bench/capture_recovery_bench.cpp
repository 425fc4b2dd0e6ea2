// Capture recovery against live recording, on the real card universe of
// build 240397 and the ranked Standard game of the real-log recording test:
//
// - BM_RecoverIncomplete: the incomplete-capture coordinator over 1024
//   capture-error rows of a real SQLite file, in batches of 32 (items: rows
//   recovered);
// - BM_RecordSingleGames: 1024 single-game PostMatchProcessor::process calls
//   into a second file (items: games recorded).
// Goal: recovery at least as many rows per second as single recordings, so
// that one 32-row batch holds the write scope no longer than 32 live
// recordings would.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "store/persistent_data.h"
#include "recording_inputs.h"
#include "tracking/recording/post_match_processor.h"
#include "tracking/recovery/incomplete_capture_recovery.h"

namespace {

using namespace lorvane;
namespace fs = std::filesystem;

using bench::bench_game;
using bench::bench_registry;
using bench::scratch;

constexpr std::int64_t GAMES = 1024;

std::shared_ptr<store::PersistentDataManager> fresh_store(const fs::path& profile) {
    fs::create_directories(profile / "account");
    return std::make_shared<store::PersistentDataManager>(profile / "account" / "matches.sqlite3");
}

// GAMES games of distinct keys through the processor.
std::int64_t record_games(tracking::PostMatchProcessor& processor) {
    std::int64_t saved = 0;
    for (std::int64_t i = 0; i < GAMES; ++i) {
        capture::DetectedMatchSnapshot game = bench_game();
        game.key += "#" + std::to_string(i);
        saved += processor.process(game, {}).saved ? 1 : 0;
    }
    return saved;
}

void BM_RecoverIncomplete(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path profile = scratch().path / ("recover-" + uuid4());
        auto store = fresh_store(profile);
        {
            // No registry yet: every game becomes a capture-error row.
            tracking::PostMatchProcessor processor(store, profile);
            if (record_games(processor) != GAMES) state.SkipWithError("a capture-error row was not saved");
        }
        store->cache(tracking::CARD_UNIVERSE_REGISTRY, bench_registry());
        tracking::IncompleteCaptureRecoveryCoordinator coordinator;
        state.ResumeTiming();
        const tracking::RecoveryReport report = coordinator.recover(*store, bench_registry(), profile);
        if (report.recovered != GAMES) state.SkipWithError("not every row was recovered");
    }
    state.SetItemsProcessed(state.iterations() * GAMES);
}
BENCHMARK(BM_RecoverIncomplete)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordSingleGames(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path profile = scratch().path / ("record-" + uuid4());
        auto store = fresh_store(profile);
        store->cache(tracking::CARD_UNIVERSE_REGISTRY, bench_registry());
        tracking::PostMatchProcessor processor(store, profile);
        state.ResumeTiming();
        if (record_games(processor) != GAMES) state.SkipWithError("a game was not saved");
    }
    state.SetItemsProcessed(state.iterations() * GAMES);
}
BENCHMARK(BM_RecordSingleGames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
