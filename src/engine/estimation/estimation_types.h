#pragma once

// The small vocabulary every step of the estimator passes around: influence
// levels and their settings, the estimator's configuration, the source of an
// estimate and the key names of one matchup estimate.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/value.h"
#include "publications/voting_payload.h"

namespace lorvane::engine {

// ValueError: an influence level outside 1 to 5.
inline constexpr std::string_view INVALID_INFLUENCE_LEVEL = "Invalid influence level";

// The five influence steps; the vote formula multiplies by the integer value.
enum class InfluenceLevel : std::uint8_t { VERY_LOW = 1, LOW = 2, BALANCED = 3, HIGH = 4, VERY_HIGH = 5 };

// INVALID_INFLUENCE_LEVEL outside 1 to 5.
[[nodiscard]] InfluenceLevel influence_level(std::int64_t level);
[[nodiscard]] constexpr int level_value(InfluenceLevel level) noexcept { return static_cast<int>(level); }

// How strongly each evidence source counts.
struct StatsBlendSettings {
    InfluenceLevel global_influence = InfluenceLevel::BALANCED;
    InfluenceLevel fealt_influence = InfluenceLevel::BALANCED;
    InfluenceLevel personal_influence = InfluenceLevel::BALANCED;

    // {"global_influence", "fealt_influence", "personal_influence"} as integers.
    [[nodiscard]] Value to_dict() const;
    // The settings of a map, 3 for a missing key. A value that is no map, or
    // any present entry that is not an integer 1 to 5 (a Boolean or a fraction
    // is no level), gives the all-default settings, never a partial mix.
    [[nodiscard]] static StatsBlendSettings from_dict(const Value& value);

    friend constexpr bool operator==(const StatsBlendSettings&, const StatsBlendSettings&) noexcept = default;
};

// The estimator's configuration. A Global snapshot fetched more than
// global_cache_seconds before a calculation no longer feeds it.
struct EstimationConfig {
    std::int64_t global_cache_seconds = publications::GLOBAL_CACHE_SECONDS;

    friend constexpr bool operator==(const EstimationConfig&, const EstimationConfig&) noexcept = default;
};

inline constexpr EstimationConfig DEFAULT_CONFIG{};

// Where an estimate comes from; every Advisor estimate is BLENDED.
enum class StatsSource : std::uint8_t { GLOBAL, FEALT, PERSONAL, BLENDED };

// "GLOBAL", "FEALT", "PERSONAL" or "BLENDED".
[[nodiscard]] std::string_view stats_source_text(StatsSource source) noexcept;

// One matchup estimate is a Value map with these keys, attached to a matchup
// row under ESTIMATE_KEY.
inline constexpr std::string_view ESTIMATE_KEY = "estimate";
inline constexpr std::string_view ESTIMATE_PROBABILITY = "probability";              // the pilot's win rate, 0..1
inline constexpr std::string_view ESTIMATE_EVIDENCE_STRENGTH = "evidence_strength";  // the vote's population
inline constexpr std::string_view ESTIMATE_RAW_MATCHES = "raw_matches";              // citizens and games behind it
inline constexpr std::string_view ESTIMATE_SOURCE = "source";                        // a stats_source_text
inline constexpr std::string_view ESTIMATE_CONFIDENCE = "confidence";                // the vote's repaired health
inline constexpr std::string_view ESTIMATE_DIAGNOSTICS = "diagnostics";              // map
inline constexpr std::array<std::string_view, 6> MATCHUP_ESTIMATE_KEYS{
    ESTIMATE_PROBABILITY, ESTIMATE_EVIDENCE_STRENGTH, ESTIMATE_RAW_MATCHES,
    ESTIMATE_SOURCE,      ESTIMATE_CONFIDENCE,        ESTIMATE_DIAGNOSTICS,
};

}  // namespace lorvane::engine
