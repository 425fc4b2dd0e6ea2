// The live-game projection over the real Power.logs: every line, decoded
// beforehand, through the tests' projection driver (fresh per-game units and
// tracker, as the match session feeds them), with a snapshot every 4096 lines
// of a game and at each game's end, as the capture asks for one after every
// poll. Items are lines, so the rate compares with BM_DecodePowerLines.
// bench/power-log-rate prints the projection's rate against the decoder's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocations.h"
#include "capture/live/projection_driver.h"
#include "capture/logs/power_log.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"

namespace {

using lorvane::capture::PowerLogEvent;
using Events = std::vector<std::shared_ptr<const PowerLogEvent>>;

// The events of every line of each real log.
const std::vector<Events>& projection_real_logs() {
    static const auto logs = [] {
        std::vector<Events> found;
        const std::filesystem::path folder = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs";
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(".power.log")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            Events& events = found.emplace_back();
            for (const auto& line : lorvane::tool::read_log_lines(file)) events.push_back(lorvane::capture::decode_power_line(line));
        }
        return found;
    }();
    return logs;
}

// The lines of each real log as the test tool reads them.
const std::vector<std::vector<std::string>>& projection_real_lines() {
    static const auto logs = [] {
        std::vector<std::vector<std::string>> found;
        const std::filesystem::path folder = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs";
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(".power.log")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) found.push_back(lorvane::tool::read_log_lines(file));
        return found;
    }();
    return logs;
}

constexpr std::int64_t SNAPSHOT_EVERY = 4096;

// Feeds one log's events to a fresh driver with the snapshots; `event_of`
// gives the event of the i-th line.
template <class EventOf>
void project_log(std::size_t count, EventOf event_of, std::int64_t& snapshots) {
    lorvane::capture::test::ProjectionDriver driver;
    std::int64_t in_game = 0;
    const auto take = [&] {
        benchmark::DoNotOptimize(driver.current()->snapshot());
        ++snapshots;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const auto event = event_of(i);
        if (!event->ignored && event->created_game) {
            if (driver.current() != nullptr) take();
            in_game = 0;
        }
        driver.observe(*event);
        if (driver.current() != nullptr && ++in_game % SNAPSHOT_EVERY == 0) take();
    }
    if (driver.current() != nullptr) take();
}

void BM_ProjectRealGames(benchmark::State& state) {
    const auto& logs = projection_real_logs();
    std::int64_t lines = 0;
    std::int64_t snapshots = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        for (const Events& events : logs) {
            const std::uint64_t before = lorvane::bench::thread_allocations();
            project_log(events.size(), [&](std::size_t i) -> const auto& { return events[i]; }, snapshots);
            allocated += lorvane::bench::thread_allocations() - before;
            lines += static_cast<std::int64_t>(events.size());
        }
    }
    state.SetItemsProcessed(lines);
    state.counters["snapshots"] = benchmark::Counter(static_cast<double>(snapshots), benchmark::Counter::kAvgIterations);
    state.counters["allocations_per_line"] =
        benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(lines, 1)));
}
BENCHMARK(BM_ProjectRealGames)->Unit(benchmark::kMillisecond);

// The same with each line decoded just before it is fed, as the capture
// does: the event is fresh in the cache. Less BM_DecodePowerLines, what the
// projection adds to decoding.
void BM_DecodeAndProjectRealGames(benchmark::State& state) {
    const auto& logs = projection_real_lines();
    std::int64_t lines = 0;
    std::int64_t snapshots = 0;
    for (auto _ : state) {
        for (const auto& log : logs) {
            project_log(log.size(), [&](std::size_t i) { return lorvane::capture::decode_power_line(log[i]); }, snapshots);
            lines += static_cast<std::int64_t>(log.size());
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_DecodeAndProjectRealGames)->Unit(benchmark::kMillisecond);

// Only the live-game tracker, each line decoded just before it is fed: less
// BM_DecodePowerLines, the tracker's own share of the capture path.
void BM_DecodeAndTrackRealGames(benchmark::State& state) {
    const auto& logs = projection_real_lines();
    std::int64_t lines = 0;
    for (auto _ : state) {
        for (const auto& log : logs) {
            std::optional<lorvane::capture::OverlayTracker> tracker;
            for (const auto& line : log) {
                const auto event = lorvane::capture::decode_power_line(line);
                if (event->ignored) continue;
                if (event->created_game) {
                    tracker.emplace();
                } else if (tracker) {
                    tracker->observe(*event, std::nullopt);
                }
            }
            if (tracker) benchmark::DoNotOptimize(tracker->entity_count());
            lines += static_cast<std::int64_t>(log.size());
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_DecodeAndTrackRealGames)->Unit(benchmark::kMillisecond);

}  // namespace
