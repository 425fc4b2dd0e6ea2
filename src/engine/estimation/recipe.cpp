/*
 * Turns loosely typed recipe inputs into a checked configuration and gives it out again in the
 * forms others need. build() runs all its checks before it fills a field, then takes phi and the
 * patch weight from the named profile; the default constructor derives them the same way.
 * persisted() and parameters() read the result out without changing it.
 */
#include "engine/estimation/recipe.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::engine {

// Half an hour is 0.5 / half_life_hours of a half-life. For 24 hours that gives 0.5 to the power
// 1/48, about 0.9857, and 48 such steps multiply to 0.5.
double RecencyProfile::phi() const noexcept { return std::pow(0.5, 0.5 / half_life_hours); }

const RecencyProfile* find_recency_profile(std::string_view name) noexcept {
    for (const RecencyProfile& profile : RECENCY_PROFILES) {
        if (profile.name == name) return &profile;
    }
    return nullptr;
}

RecipeConfiguration::RecipeConfiguration() {
    // The result is dereferenced without a test, so DEFAULT_RECENCY_PROFILE must name an entry of
    // RECENCY_PROFILES.
    const RecencyProfile* profile = find_recency_profile(recency_profile_);
    phi_ = profile->phi();
    patch_weight_ = profile->patch_weight;
}

RecipeConfiguration RecipeConfiguration::build(const RecipeInputs& inputs) {
    if (!inputs.enabled.is_sequence() || inputs.enabled.size() != 3) {
        throw ValueError(std::string(EXPECTED_THREE_SOURCE_FLAGS));
    }
    const Value::Items& flags = inputs.enabled.items();
    const Value& risk = inputs.risk_acceptance;
    // is_int() is tested first, so as_int() is read only from an integer. 50 is an integer but not
    // in the table, so it is refused too.
    if (!risk.is_int() ||
        std::find(RISK_ACCEPTANCES.begin(), RISK_ACCEPTANCES.end(), risk.as_int()) == RISK_ACCEPTANCES.end()) {
        throw ValueError(std::string(INVALID_RISK_ACCEPTANCE));
    }
    const Value& target = inputs.global_target;
    if (!target.is_null() && !target.is_string()) throw TypeError(std::string(INVALID_GLOBAL_TARGET));
    const RecencyProfile* profile = find_recency_profile(inputs.recency_profile);
    if (inputs.recipe != RECIPE_ID || profile == nullptr) throw ValueError(std::string(UNKNOWN_RECIPE_OR_PROFILE));

    RecipeConfiguration configuration;
    configuration.settings_ = inputs.settings;
    for (std::size_t i = 0; i < flags.size(); ++i) configuration.enabled_sources_[i] = !is_empty_value(flags[i]);
    configuration.risk_acceptance_ = risk.as_int();
    if (target.is_string()) configuration.global_target_ = target.as_string();
    configuration.recency_profile_ = profile->name;
    configuration.recipe_ = inputs.recipe;
    configuration.phi_ = profile->phi();
    configuration.patch_weight_ = profile->patch_weight;
    return configuration;
}

// Phi and the patch weight depend on the profile alone, so a plain copy keeps them right and no
// check has to run again.
RecipeConfiguration RecipeConfiguration::with_settings(const StatsBlendSettings& settings) const {
    RecipeConfiguration configuration = *this;
    configuration.settings_ = settings;
    return configuration;
}

Value enabled_map(const std::array<bool, 3>& enabled) {
    return Value::map({
        {std::string(SOURCE_KEYS[0]), enabled[0]},
        {std::string(SOURCE_KEYS[1]), enabled[1]},
        {std::string(SOURCE_KEYS[2]), enabled[2]},
    });
}

Value RecipeConfiguration::enabled() const { return enabled_map(enabled_sources_); }

// Phi and the patch weight are left out because they follow from the stored profile name.
Value RecipeConfiguration::persisted() const {
    return Value::map({
        {"influence", settings_.to_dict()},
        {"enabled", enabled()},
        {"risk_acceptance", risk_acceptance_},
        {"recipe", recipe_},
        {"global_target", global_target_ ? Value(*global_target_) : Value()},
        {"recency_profile", recency_profile_},
    });
}

RecipeParameters RecipeConfiguration::parameters() const {
    return RecipeParameters{
        .settings = settings_,
        .enabled = enabled(),
        .risk = risk_acceptance_,
        .global_target = global_target_,
        .phi = phi_,
        .patch_weight = patch_weight_,
    };
}

}  // namespace lorvane::engine
