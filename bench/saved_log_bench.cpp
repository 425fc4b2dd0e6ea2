// The saved-log history reader over the saved-log install of the import
// tests (four sessions of real Power logs, about the real logs' size).
//
// - BM_SavedLogRead: read_hearthstone_history of the install folder: session
//   listing, hero class table, Hearthstone.log, the frozen replay and the
//   records. Bytes (Power and Decks files) per second.
// - BM_SavedLogReplayOnly (the baseline): the same folders' frozen replay
//   alone, every finished game pulled and dropped. Target: the reader within
//   1.2 × the baseline's time (the replay is the work; the reader adds only
//   its records).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "capture/session/replay.h"
#include "store/imports/saved_log_kit.h"
#include "store/imports/saved_logs/hearthstone_history.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace store = lorvane::store;

struct Install {
    lorvane::test::TempDir dir;
    fs::path path = store::saved_log_kit::build_install(dir.path());
    std::int64_t bytes = 0;
    std::vector<fs::path> sessions;

    Install() {
        for (const auto& entry : fs::directory_iterator(path / "Logs")) {
            bool any = false;
            for (const char* name : {"Power_old.log", "Power.log", "Decks.log"}) {
                if (fs::exists(entry.path() / name)) {
                    bytes += static_cast<std::int64_t>(fs::file_size(entry.path() / name));
                    any = any || std::string_view(name) != "Decks.log";
                }
            }
            if (any) sessions.push_back(entry.path());
        }
    }
};

const Install& install() {
    static const Install value;
    return value;
}

void BM_SavedLogRead(benchmark::State& state) {
    const Install& logs = install();
    for (auto _ : state) {
        const store::SavedLogSourceReport report = store::read_hearthstone_history(logs.path.string());
        benchmark::DoNotOptimize(report.records.data());
    }
    state.SetBytesProcessed(state.iterations() * logs.bytes);
}
BENCHMARK(BM_SavedLogRead)->Unit(benchmark::kMillisecond);

void BM_SavedLogReplayOnly(benchmark::State& state) {
    const Install& logs = install();
    for (auto _ : state) {
        for (const fs::path& folder : logs.sessions) {
            lorvane::capture::ReplaySource source;
            source.folder = folder;
            if (fs::exists(folder / "Decks.log")) {
                source.decks.push_back(lorvane::capture::ReplayFile::freeze(folder / "Decks.log"));
            }
            for (const char* name : {"Power_old.log", "Power.log"}) {
                if (fs::exists(folder / name)) source.powers.push_back(lorvane::capture::ReplayFile::freeze(folder / name));
            }
            lorvane::capture::ReplayRun run = lorvane::capture::HearthstoneHistoryReplayReader().games(source);
            while (std::optional<lorvane::capture::DetectedMatchSnapshot> game = run.next()) {
                benchmark::DoNotOptimize(game->key.data());
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * logs.bytes);
}
BENCHMARK(BM_SavedLogReplayOnly)->Unit(benchmark::kMillisecond);

}  // namespace
