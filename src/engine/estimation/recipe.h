#pragma once

// The applied evidence recipe of the Advisor: which sources count and how
// strongly, how much risk the player accepts, how fast the opponent memory
// forgets (the recency profile) and which Global rank group is the target.
// A RecipeConfiguration is made only by build(), which checks its inputs, so
// every configuration is valid and immutable.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"

namespace lorvane::engine {

inline constexpr std::string_view RECIPE_NAME = "Professor Derazaz";
inline constexpr std::string_view RECIPE_ID = "derazaz-v1";

// The evidence sources in their fixed order; every "enabled" map uses these
// keys.
inline constexpr std::array<std::string_view, 3> SOURCE_KEYS{"global_influence", "fealt_influence",
                                                             "personal_influence"};

// The "enabled" map of source flags given in SOURCE_KEYS order.
[[nodiscard]] Value enabled_map(const std::array<bool, 3>& enabled);

// The refusals of build(), in the order they are checked.
inline constexpr std::string_view EXPECTED_THREE_SOURCE_FLAGS = "Expected three source flags";  // ValueError
inline constexpr std::string_view INVALID_RISK_ACCEPTANCE = "Invalid risk acceptance";         // ValueError
inline constexpr std::string_view INVALID_GLOBAL_TARGET = "Invalid Global target";             // TypeError
inline constexpr std::string_view UNKNOWN_RECIPE_OR_PROFILE = "Unknown recipe or recency profile";  // ValueError

// The risk acceptances a recipe may carry.
inline constexpr std::array<std::int64_t, 6> RISK_ACCEPTANCES{0, 20, 40, 60, 80, 100};
inline constexpr std::int64_t DEFAULT_RISK_ACCEPTANCE = 60;

// A named opponent memory. An encounter loses half its weight after the
// half-life: phi (0.5 to the power 0.5 / half-life hours) applies once per
// elapsed half hour, and the patch weight once per patch boundary after it.
struct RecencyProfile {
    std::string_view name;
    double half_life_hours;
    double patch_weight;

    [[nodiscard]] double phi() const noexcept;
};

// The profiles in their fixed order ("Adaptiv" has no final e).
inline constexpr std::array<RecencyProfile, 3> RECENCY_PROFILES{{
    {"Adaptiv", 3.0, 0.0},
    {"Balanced", 24.0, 0.25},
    {"Conservative", 72.0, 0.5},
}};
inline constexpr std::string_view DEFAULT_RECENCY_PROFILE = "Balanced";

// The profile of that name, or nothing.
[[nodiscard]] const RecencyProfile* find_recency_profile(std::string_view name) noexcept;

// The outside-facing fields of a recipe, as a caller received them.
struct RecipeInputs {
    StatsBlendSettings settings{};
    // A list or tuple of three flags, each read by the empty-value rule.
    Value enabled = Value::tuple({true, true, true});
    // One of RISK_ACCEPTANCES, as an integer (a Boolean is not).
    Value risk_acceptance = DEFAULT_RISK_ACCEPTANCE;
    // Null (the player's detected rank) or a rank-group text.
    Value global_target;
    std::string recency_profile{DEFAULT_RECENCY_PROFILE};
    std::string recipe{RECIPE_ID};
};

// The recipe's part of one Advisor calculation.
struct RecipeParameters {
    StatsBlendSettings settings;
    // SOURCE_KEYS to the flags.
    Value enabled;
    std::int64_t risk = DEFAULT_RISK_ACCEPTANCE;
    std::optional<std::string> global_target;
    double phi = 0.0;
    double patch_weight = 0.0;

    friend bool operator==(const RecipeParameters&, const RecipeParameters&) = default;
};

class RecipeConfiguration {
public:
    // The default recipe: every level BALANCED, every source enabled, risk
    // acceptance 60, no Global target, profile "Balanced".
    RecipeConfiguration();

    // Checks, in this order: a flag count other than three
    // (EXPECTED_THREE_SOURCE_FLAGS; a value that is no list or tuple holds no
    // three flags either); a risk that is no integer or not one of
    // RISK_ACCEPTANCES (INVALID_RISK_ACCEPTANCE); a target that is neither
    // null nor text (INVALID_GLOBAL_TARGET); another recipe id or a profile
    // outside RECENCY_PROFILES (UNKNOWN_RECIPE_OR_PROFILE).
    [[nodiscard]] static RecipeConfiguration build(const RecipeInputs& inputs);

    [[nodiscard]] const StatsBlendSettings& settings() const noexcept { return settings_; }
    // The flags in SOURCE_KEYS order.
    [[nodiscard]] const std::array<bool, 3>& enabled_sources() const noexcept { return enabled_sources_; }
    [[nodiscard]] std::int64_t risk_acceptance() const noexcept { return risk_acceptance_; }
    [[nodiscard]] const std::optional<std::string>& global_target() const noexcept { return global_target_; }
    [[nodiscard]] const std::string& recency_profile() const noexcept { return recency_profile_; }
    [[nodiscard]] const std::string& recipe() const noexcept { return recipe_; }
    // Derived from the profile.
    [[nodiscard]] double phi() const noexcept { return phi_; }
    [[nodiscard]] double patch_weight() const noexcept { return patch_weight_; }

    // The same recipe with other settings.
    [[nodiscard]] RecipeConfiguration with_settings(const StatsBlendSettings& settings) const;

    // SOURCE_KEYS to the flags.
    [[nodiscard]] Value enabled() const;
    // The stored form: {"influence", "enabled", "risk_acceptance", "recipe",
    // "global_target" (null when none), "recency_profile"} in this order.
    [[nodiscard]] Value persisted() const;
    [[nodiscard]] RecipeParameters parameters() const;

    friend bool operator==(const RecipeConfiguration&, const RecipeConfiguration&) = default;

private:
    StatsBlendSettings settings_;
    std::array<bool, 3> enabled_sources_{true, true, true};
    std::int64_t risk_acceptance_ = DEFAULT_RISK_ACCEPTANCE;
    std::optional<std::string> global_target_;
    std::string recency_profile_{DEFAULT_RECENCY_PROFILE};
    std::string recipe_{RECIPE_ID};
    double phi_ = 0.0;
    double patch_weight_ = 0.0;
};

// A configuration with the registry stamp of "settings" at which it was
// published (0 before the first change).
struct RecipeSnapshot {
    std::int64_t revision = 0;
    RecipeConfiguration configuration;

    friend bool operator==(const RecipeSnapshot&, const RecipeSnapshot&) = default;
};

}  // namespace lorvane::engine
