/*
 * Converts influence levels and blend settings between integers, enum values and a keyed map, and
 * refuses a bad level in two ways: influence_level throws, while from_dict falls back to the
 * defaults.
 */
#include "engine/estimation/estimation_types.h"

#include <optional>
#include <string>

#include "base/error.h"

namespace lorvane::engine {
namespace {

// to_dict and from_dict both match these keys to the fields by index, so a new order here must be
// followed in both.
constexpr std::array<std::string_view, 3> SETTING_KEYS{"global_influence", "fealt_influence", "personal_influence"};

std::optional<InfluenceLevel> level_of(const Value& value) noexcept {
    if (!value.is_int()) return std::nullopt;
    const std::int64_t level = value.as_int();
    // The range is tested before the cast because the enum is stored in eight bits: 257 would
    // otherwise wrap to 1 and pass as VERY_LOW.
    if (level < 1 || level > 5) return std::nullopt;
    return static_cast<InfluenceLevel>(level);
}

}  // namespace

InfluenceLevel influence_level(std::int64_t level) {
    if (level < 1 || level > 5) throw ValueError(std::string(INVALID_INFLUENCE_LEVEL));
    return static_cast<InfluenceLevel>(level);
}

Value StatsBlendSettings::to_dict() const {
    return Value::map({
        {std::string(SETTING_KEYS[0]), level_value(global_influence)},
        {std::string(SETTING_KEYS[1]), level_value(fealt_influence)},
        {std::string(SETTING_KEYS[2]), level_value(personal_influence)},
    });
}

StatsBlendSettings StatsBlendSettings::from_dict(const Value& value) {
    if (!value.is_map()) return {};
    std::array<InfluenceLevel, 3> levels{InfluenceLevel::BALANCED, InfluenceLevel::BALANCED, InfluenceLevel::BALANCED};
    for (std::size_t i = 0; i < SETTING_KEYS.size(); ++i) {
        const Value* given = value.find(SETTING_KEYS[i]);
        if (given == nullptr) continue;
        const std::optional<InfluenceLevel> level = level_of(*given);
        // Fresh defaults, not the levels read so far: a global 5 followed by a fealt 9 gives 3, 3,
        // 3.
        if (!level) return {};
        levels[i] = *level;
    }
    return {levels[0], levels[1], levels[2]};
}

std::string_view stats_source_text(StatsSource source) noexcept {
    switch (source) {
        case StatsSource::GLOBAL: return "GLOBAL";
        case StatsSource::FEALT: return "FEALT";
        case StatsSource::PERSONAL: return "PERSONAL";
        case StatsSource::BLENDED: return "BLENDED";
    }
    // Reached only by a value outside the four enumerators.
    return "BLENDED";
}

}  // namespace lorvane::engine
