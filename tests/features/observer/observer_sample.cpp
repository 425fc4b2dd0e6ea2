/*
 * Builds observer artifacts for tests, either a small one taken from the shared meta inputs or a
 * large one generated from a seed. The generator walks archetypes, ranks and regions and adds one
 * row for each combination, drawing that row's samples as it goes. All draws come from one random
 * sequence, so changing the loop order or adding a draw changes every later sample. The decoded
 * form is always made from the raw one.
 */
#include "features/observer/observer_sample.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "account/published/observer_artifact_decoder.h"
#include "engine/support/real_meta.h"
#include "support/split_mix64.h"

namespace lorvane::test {

namespace {

constexpr std::array<std::string_view, 12> RANK_KEYS{
    "bronze",         "silver",         "gold",           "platinum",     "diamond",      "legend",
    "legend_1001_plus", "legend_501_1000", "legend_301_500", "legend_101_300", "legend_1_100", "unknown"};
constexpr std::array<std::string_view, 4> SAMPLE_REGIONS{"EU", "US", "ASIA", "CN"};
constexpr std::int64_t SLOTS = 336;

Value large_raw(const ObserverSampleOptions& options) {
    const Value meta = real_meta_artifact({.archetypes = 120});
    SplitMix64 random(options.seed);
    const std::int64_t start = OBSERVER_SAMPLE_END - SLOTS * 1800;
    Value::Items rows;
    Value::Items series;
    std::int64_t total = 0;
    const auto add_row = [&](Value::Items fields) {
        // Samples refer to their row by position, so the index is read before the row is appended.
        const auto index = static_cast<std::int64_t>(rows.size());
        std::int64_t count = 0;
        for (std::int64_t slot = 0; slot < SLOTS; ++slot) {
            // At 100 percent the condition stops early and draws nothing, so the same seed gives
            // different counts at different fill levels.
            if (options.fill_percent < 100 && random.next(100) >= options.fill_percent) continue;
            const std::int64_t observed = 1 + random.next(5);
            count += observed;
            series.push_back(Value::list({start + slot * 1800, index, observed}));
        }
        total += count;
        // The count goes after the name and before the region, which may be absent; callers must
        // pass at least five fields.
        fields.insert(fields.begin() + 5, Value(count));
        rows.push_back(Value::list(std::move(fields)));
    };
    std::size_t position = 0;
    for (const Value& archetype : meta["archetypes"].items()) {
        const Value& cls = archetype.at(1);
        const Value& id = archetype.at(2);
        const Value& name = archetype.at(3);
        const std::string_view tag = position++ % 2 == 0 ? "active" : "cold";
        for (const std::string_view rank : RANK_KEYS) {
            for (const std::string_view region : SAMPLE_REGIONS) {
                add_row({Value(rank), cls, id, Value(tag), name, Value(region)});
            }
            // The row without region draws its own samples and is not the sum of the four before
            // it. That makes 60 rows per archetype.
            add_row({Value(rank), cls, id, Value(tag), name});
        }
    }
    return Value::map({{"schema_version", 1},
                       {"bucket_seconds", 1800},
                       {"start_at", start},
                       {"end_at", OBSERVER_SAMPLE_END},
                       {"rows", Value::list(std::move(rows))},
                       {"series", Value::list(std::move(series))},
                       {"total", total}});
}

}  // namespace

Value observer_sample_raw(const ObserverSampleOptions& options) {
    // The seed and the fill percentage affect only the large artifact.
    if (options.large) return large_raw(options);
    return real_meta_inputs()["observer"];
}

Value observer_sample(const ObserverSampleOptions& options) {
    return account::ObserverArtifactDecoder::decode(observer_sample_raw(options));
}

}  // namespace lorvane::test
