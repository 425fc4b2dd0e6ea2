// Post-match recording on the real card universe of build 240397 (7898
// cards, the registry built as the card-registry command builds it) and the
// ranked Standard game of the real-log recording test, replayed once before
// timing:
//
// - BM_EncoderRecord: DetectedMatchEncoder::record on a built encoder;
// - BM_FromRegistry: CaptureEncoder::from_registry, the processor's cache miss;
// - BM_FromRegistryAndRecord: the two together, what every game would cost
//   without the per-universe encoder cache (goal: BM_EncoderRecord at least
//   10 × faster);
// - BM_ProcessGame: PostMatchProcessor::process end to end into a temporary
//   profile's account database, a fresh game key each iteration.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "capture/encoding/capture_encoder.h"
#include "store/persistent_data.h"
#include "recording_inputs.h"
#include "tracking/recording/post_match_processor.h"

namespace {

using namespace lorvane;
namespace fs = std::filesystem;

using bench::bench_game;
using bench::bench_registry;
using bench::scratch;

void BM_EncoderRecord(benchmark::State& state) {
    const auto encoder = capture::CaptureEncoder::from_registry(bench_registry());
    const capture::DetectedMatchSnapshot& game = bench_game();
    for (auto _ : state) benchmark::DoNotOptimize(encoder->record(game));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncoderRecord)->Unit(benchmark::kMicrosecond);

void BM_FromRegistry(benchmark::State& state) {
    const Value& registry = bench_registry();
    static_cast<void>(capture::CaptureEncoder::default_catalog());
    for (auto _ : state) benchmark::DoNotOptimize(capture::CaptureEncoder::from_registry(registry));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromRegistry)->Unit(benchmark::kMicrosecond);

void BM_FromRegistryAndRecord(benchmark::State& state) {
    const Value& registry = bench_registry();
    const capture::DetectedMatchSnapshot& game = bench_game();
    for (auto _ : state) benchmark::DoNotOptimize(capture::CaptureEncoder::from_registry(registry)->record(game));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromRegistryAndRecord)->Unit(benchmark::kMicrosecond);

void BM_ProcessGame(benchmark::State& state) {
    const capture::DetectedMatchSnapshot& base = bench_game();
    const fs::path profile = scratch().path / ("profile-" + uuid4());
    fs::create_directories(profile / "account");
    auto store = std::make_shared<store::PersistentDataManager>(profile / "account" / "matches.sqlite3");
    store->cache(tracking::CARD_UNIVERSE_REGISTRY, bench_registry());
    tracking::PostMatchProcessor processor(store, profile);
    std::int64_t serial = 0;
    std::int64_t saved = 0;
    for (auto _ : state) {
        capture::DetectedMatchSnapshot game = base;
        game.key += "#" + std::to_string(serial++);
        saved += processor.process(game, {}).saved ? 1 : 0;
    }
    if (saved != serial) state.SkipWithError("a game was not saved");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessGame)->Unit(benchmark::kMillisecond);

}  // namespace
