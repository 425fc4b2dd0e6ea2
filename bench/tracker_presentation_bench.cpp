// The overlay's presentation builder on the last snapshot of a real log, with
// the 240397 card list as metadata, in one run: the repeated call (the same
// snapshot and metadata objects: the previous result comes back), a new
// snapshot object with the same metadata (sections, insights and candidates
// again, the secret pool kept) and a new metadata value (the pool rebuilt as
// well). Argument 0: the largest real log; 1: the largest Standard one. The
// counters give each call's time and the two ratios, which should be at least
// 100 (new snapshot against repeated) and 5 (new metadata against new
// snapshot).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "capture/live/projection_driver.h"
#include "capture/live/tracker_presentation.h"
#include "capture/logs/power_log.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"

namespace {

namespace fs = std::filesystem;
using lorvane::Value;
using lorvane::capture::OverlaySnapshot;

// The repeated call is timed over this many calls, so the clock's own cost
// does not count.
constexpr int REPEATS = 1000;

constexpr const char* LOGS[] = {"93227_mercenaries_solo_pvp.power.log", "upload_u4HUJnBGVpytdFVWgNumfU.power.log"};

fs::path fixtures() { return fs::path(LORVANE_SHARED_FIXTURES_DIR); }

std::shared_ptr<const OverlaySnapshot> last_snapshot(const char* name) {
    lorvane::capture::test::ProjectionDriver driver;
    for (const auto& line : lorvane::tool::read_log_lines(fixtures() / "power-logs" / name)) {
        driver.observe(*lorvane::capture::decode_power_line(line));
    }
    return driver.current()->snapshot();
}

const std::string& card_list_text() {
    static const std::string text =
        lorvane::test::read_file(fixtures() / "cards" / "build-240397" / "cards.collectible.json");
    return text;
}

Value metadata_of(const std::string& text) {
    std::vector<Value::Entry> entries;
    const Value list = lorvane::parse_json(text);
    for (const Value& card : list.items()) {
        if (card["id"].is_string()) entries.emplace_back(card["id"].as_string(), card);
    }
    return Value::map(std::move(entries));
}

void BM_TrackerPresentation(benchmark::State& state) {
    const auto snapshot = last_snapshot(LOGS[state.range(0)]);
    const Value metadata = metadata_of(card_list_text());
    const Value other_metadata = metadata_of(card_list_text());  // equal, but a new value
    const lorvane::capture::InsightPreferences preferences;
    const lorvane::capture::ManualExclusions manual;
    lorvane::capture::TrackerPresentationBuilder builder("2026-04-23", std::nullopt);
    benchmark::DoNotOptimize(builder.build(snapshot, metadata, preferences, manual));

    using Clock = std::chrono::steady_clock;
    double repeated = 0;
    double new_snapshot = 0;
    double new_metadata = 0;
    std::int64_t rounds = 0;
    const Value* current = &metadata;
    for (auto _ : state) {
        state.PauseTiming();
        const auto copy = std::make_shared<const OverlaySnapshot>(*snapshot);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(builder.build(copy, *current, preferences, manual));  // a new snapshot
        const auto t1 = Clock::now();
        for (int i = 0; i < REPEATS; ++i) {
            benchmark::DoNotOptimize(builder.build(copy, *current, preferences, manual));  // the same objects
        }
        const auto t2 = Clock::now();
        current = current == &metadata ? &other_metadata : &metadata;
        benchmark::DoNotOptimize(builder.build(copy, *current, preferences, manual));  // a new metadata value
        const auto t3 = Clock::now();
        new_snapshot += std::chrono::duration<double>(t1 - t0).count();
        repeated += std::chrono::duration<double>(t2 - t1).count() / REPEATS;
        new_metadata += std::chrono::duration<double>(t3 - t2).count();
        ++rounds;
    }
    const auto per_call = [&](double total) { return total / static_cast<double>(rounds) * 1e9; };
    state.counters["repeated_ns"] = per_call(repeated);
    state.counters["new_snapshot_ns"] = per_call(new_snapshot);
    state.counters["new_metadata_ns"] = per_call(new_metadata);
    state.counters["snapshot_vs_repeated"] = new_snapshot / repeated;
    state.counters["metadata_vs_snapshot"] = new_metadata / new_snapshot;
    state.counters["cards"] = static_cast<double>(snapshot->cards.size());
}
BENCHMARK(BM_TrackerPresentation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
