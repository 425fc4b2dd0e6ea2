// The whole live capture path over the real Power.logs: for each file a fresh
// installation folder with an empty Power.log and Decks.log, a
// HearthstoneReader with the file's friendly player name and one poll, then
// the file's bytes written into Power.log (all untimed); timed are the polls
// until the reader has caught up: reading from disk through the tail reader,
// decoding, queue and match sessions, evidence, the live-game projection and
// the read-state snapshots. Items are the files' lines, bytes their bytes.
// bench/power-log-rate prints the rate against the interpreted baseline and
// the tail reader's share of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/session/hearthstone_reader.h"
#include "support/fixtures.h"

namespace {

struct RealLog {
    std::string bytes;
    std::string player;
    std::int64_t lines = 0;
};

const std::string FOLDER = "Hearthstone_2020_01_01_00_00_00";

// Every real log with its ground truth's friendly player name.
const std::vector<RealLog>& real_logs() {
    static const auto logs = [] {
        const std::filesystem::path folder = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs";
        const lorvane::Value truth = lorvane::parse_json(lorvane::test::read_file(folder / "ground-truth.json"));
        std::vector<RealLog> found;
        for (const auto& file : truth["files"].items()) {
            RealLog& log = found.emplace_back();
            log.bytes = lorvane::test::read_file(folder / file["path"].as_string());
            log.lines = static_cast<std::int64_t>(std::count(log.bytes.begin(), log.bytes.end(), '\n'));
            const lorvane::Value& game = file["games"].at(0);
            for (const auto& player : game["players"].items()) {
                if (player["player_id"] == game["friendly_player_id"]) log.player = player["name"].as_string();
            }
        }
        return found;
    }();
    return logs;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BM_CapturePath(benchmark::State& state) {
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    std::int64_t games = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        ++iterations;
        for (const RealLog& log : real_logs()) {
            state.PauseTiming();
            auto install = std::make_unique<lorvane::test::TempDir>();
            const auto session = install->path() / "Hearthstone" / "Logs" / FOLDER;
            std::filesystem::create_directories(session);
            write(session / "Decks.log", {});
            write(session / "Power.log", {});
            auto reader = std::make_unique<lorvane::capture::HearthstoneReader>(install->path() / "Hearthstone", log.player);
            benchmark::DoNotOptimize(reader->poll());
            write(session / "Power.log", log.bytes);
            state.ResumeTiming();

            while (true) {
                const auto batch = reader->poll();
                for (const auto& event : batch.events) games += event.kind == lorvane::capture::CAPTURE_MATCH ? 1 : 0;
                if (!batch.state->catching_up) break;
            }

            state.PauseTiming();
            lines += log.lines;
            bytes += static_cast<std::int64_t>(log.bytes.size());
            reader.reset();
            install.reset();
            state.ResumeTiming();
        }
    }
    if (games != 8 * iterations) {
        state.SkipWithError("the capture path did not find 8 games per pass");
        return;
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(bytes);
    state.counters["games"] = benchmark::Counter(static_cast<double>(games) / static_cast<double>(iterations));
}
BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond);

}  // namespace
