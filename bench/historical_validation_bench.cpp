// Validating imported games against a verified history timeline of the
// largest size a template allows (100 entries): the validator that reads the
// entry times and size rules once, against the contract's per-call reading
// (the baseline).
//
// Target: HistoricalMatchValidator::validate is at least 2 x faster than
// contract::validate_match on the same payload and timeline.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/base64.h"
#include "base/value.h"
#include "contract/timeline.h"
#include "store/imports/historical_eligibility.h"

namespace {

using lorvane::Value;

constexpr const char* HASH = "d800aad01efe88a81bcd9485cc2fa6ab442bd7fa847710dc28f7ffa52064e209";

std::string day_text(int index) {
    // 2026-01-01 plus `index` days, at midnight UTC (a 100-day span stays in 2026).
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    int day = index;
    while (day >= DAYS[month]) day -= DAYS[month++];
    char text[64];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT00:00:00+00:00", month + 1, day + 1);
    return text;
}

Value entry(int index) {
    return Value::map({{"patch_number", "35." + std::to_string(index)},
                       {"patch_type", index == 0 ? "bootstrap" : "balance"},
                       {"effective_at", day_text(index)},
                       {"card_count", 30},
                       {"changed_positions", Value::list({29})}});
}

Value timeline() {
    Value::Items patches;
    for (int i = 1; i < 100; ++i) patches.push_back(entry(i));
    return Value::map({{"universe_id", 7},
                       {"collection_hash", HASH},
                       {"mask_bits", 60},
                       {"bootstrap", entry(0)},
                       {"patches", Value::list(std::move(patches))},
                       {"deck_size_rules", Value::map({{"default", 30}, {"special", Value::list({})}})}});
}

// A 30-card deck of positions 0 to 14, played on day 50.
Value payload() {
    std::string bytes(8, '\0');
    for (int position = 0; position < 15; ++position) {
        bytes[static_cast<std::size_t>(position / 4)] |= static_cast<char>(3 << (2 * (position % 4)));
    }
    return Value::map({{"played_at", "2026-02-20T12:00:00+00:00"},
                       {"player_class", "MAGE"},
                       {"result", "win"},
                       {"universe_id", 7},
                       {"mask_bits", 60},
                       {"collection_hash", HASH},
                       {"player_deck_mask", lorvane::base64_encode(bytes)}});
}

constexpr double NOW = 1800000000;

void BM_ContractValidateMatch(benchmark::State& state) {
    const Value line = timeline();
    const Value match = payload();
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::contract::validate_match(match, line, NOW));
}
BENCHMARK(BM_ContractValidateMatch);

void BM_HistoricalMatchValidator(benchmark::State& state) {
    const lorvane::store::HistoricalMatchValidator validator(timeline());
    const Value match = payload();
    for (auto _ : state) benchmark::DoNotOptimize(validator.validate(match, NOW));
}
BENCHMARK(BM_HistoricalMatchValidator);

}  // namespace
