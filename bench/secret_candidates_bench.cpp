// The secret candidates of the overlay: the snapshots of 20457_new_format
// taken at each block start while a secret is face down in play (the local
// player is never known there, so every secret is listed), with the card list
// of build 240397 and the shipped generation policy. BM_SecretCandidates runs
// standard_secret_candidates on them with one kept pool (items: calls);
// BM_SecretPool builds the pool from the card list and the policy file
// (items: builds), as a caller without a kept pool pays for every call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/json.h"
#include "capture/live/projection_driver.h"
#include "capture/live/secret_candidates.h"
#include "capture/logs/power_log.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"

namespace {

namespace capture = lorvane::capture;
using lorvane::Value;

constexpr std::string_view SECRET_CANDIDATES_TODAY = "2026-04-23";

const Value& card_metadata() {
    static const Value metadata = [] {
        const Value cards = lorvane::parse_json(lorvane::test::read_file(
            std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "cards/build-240397/cards.collectible.json"));
        std::vector<Value::Entry> by_id;
        for (const Value& card : cards.items()) by_id.emplace_back(card["id"].as_string(), card);
        return Value::map(std::move(by_id));
    }();
    return metadata;
}

bool has_face_down_secret(const capture::OverlaySnapshot& snapshot) {
    for (const auto& card : snapshot.cards) {
        if (card.zone == "SECRET" && card.secret != false && card.player != 0 && card.player != snapshot.local_player) {
            return true;
        }
    }
    return false;
}

const std::vector<std::shared_ptr<const capture::OverlaySnapshot>>& secret_snapshots() {
    static const auto snapshots = [] {
        std::vector<std::shared_ptr<const capture::OverlaySnapshot>> found;
        capture::test::ProjectionDriver driver;
        const auto path = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs/20457_new_format.power.log";
        for (const auto& line : lorvane::tool::read_log_lines(path)) {
            const auto event = capture::decode_power_line(line);
            driver.observe(*event);
            if (event->block_start.empty() || driver.current() == nullptr) continue;
            auto snapshot = driver.current()->snapshot();
            if (!has_face_down_secret(*snapshot)) continue;
            // The game's format is Wild; the candidates are asked of it as a Standard game.
            auto standard = std::make_shared<capture::OverlaySnapshot>(*snapshot);
            standard->format = "FT_STANDARD";
            found.push_back(std::move(standard));
        }
        return found;
    }();
    return snapshots;
}

void BM_SecretCandidates(benchmark::State& state) {
    const auto& snapshots = secret_snapshots();
    const Value& metadata = card_metadata();
    const capture::SecretPool pool = capture::standard_secret_pool(metadata, SECRET_CANDIDATES_TODAY);
    std::int64_t calls = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        for (const auto& snapshot : snapshots) {
            const auto result = capture::standard_secret_candidates(*snapshot, metadata, {}, pool, SECRET_CANDIDATES_TODAY);
            records += result.size();
            benchmark::DoNotOptimize(result.data());
            ++calls;
        }
    }
    state.SetItemsProcessed(calls);
    state.counters["snapshots"] = static_cast<double>(snapshots.size());
    state.counters["pool"] = static_cast<double>(pool->size());
    state.counters["records_per_call"] = static_cast<double>(records) / static_cast<double>(std::max<std::int64_t>(calls, 1));
}
BENCHMARK(BM_SecretCandidates)->Unit(benchmark::kMicrosecond);

void BM_SecretPool(benchmark::State& state) {
    const Value& metadata = card_metadata();
    std::int64_t builds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture::standard_secret_pool(metadata, SECRET_CANDIDATES_TODAY));
        ++builds;
    }
    state.SetItemsProcessed(builds);
}
BENCHMARK(BM_SecretPool)->Unit(benchmark::kMicrosecond);

}  // namespace
