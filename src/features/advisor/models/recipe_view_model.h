#pragma once

// The texts and states of the Evidence Alchemy controls: the three evidence
// sources with their influence level and switch, the Risk Acceptance steps
// the current result allows, the result feedback line, the workshop recipe,
// the captain's acceptance detail and voice, and the recipe configuration
// made from the controls' draft.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"

namespace lorvane::advisor {

// The evidence sources, in the order of engine::SOURCE_KEYS.
enum class SourceKey : std::uint8_t { global, fealt, personal };
inline constexpr std::array<SourceKey, 3> SOURCE_ORDER{SourceKey::global, SourceKey::fealt, SourceKey::personal};

// "global_influence", "fealt_influence" or "personal_influence".
[[nodiscard]] std::string_view source_key_name(SourceKey key) noexcept;
// "Global", "Fealt" or "Personal".
[[nodiscard]] std::string_view source_name(SourceKey key) noexcept;

inline constexpr std::array<std::string_view, 6> RISK_NAMES{"Irresponsible", "Very Risky", "Risky",
                                                            "Acceptable",    "Safe",       "Paranoic"};
inline constexpr std::string_view WORKSHOP_LINE =
    "My formula: a fistful of moon-mushrooms, two pickled thunderclaps and a turnip with academic ambitions. Stir "
    "until the spores start arguing, then divide by the square root of a golden hiccup. Perfectly reasonable science!";

struct SourceDefinition {
    SourceKey key = SourceKey::global;
    std::string name;
    std::string description;
    std::string color;
    std::string help_body;
    std::string help_example;
    std::array<std::string, 3> ticks;
    friend bool operator==(const SourceDefinition&, const SourceDefinition&) = default;
};

// The fixed description and colour of a source.
[[nodiscard]] const SourceDefinition& source_definition(SourceKey key);

struct SourceStateModel {
    int level = 3;
    bool active = true;
    std::string caption;
    friend bool operator==(const SourceStateModel&, const SourceStateModel&) = default;
};

struct SourceControlModel {
    SourceDefinition definition;
    SourceStateModel state;
    friend bool operator==(const SourceControlModel&, const SourceControlModel&) = default;
};

struct RecipeRiskModel {
    int level = 3;
    std::string caption;
    std::string help_text;
    friend bool operator==(const RecipeRiskModel&, const RecipeRiskModel&) = default;
};

struct RecipeAvailabilityModel {
    int allowed = 0;
    std::array<bool, 6> enabled{};
    std::array<std::string, 6> tooltips;
    std::optional<RecipeRiskModel> clamped;
    friend bool operator==(const RecipeAvailabilityModel&, const RecipeAvailabilityModel&) = default;
};

struct RecipeFeedbackModel {
    std::string text;
    friend bool operator==(const RecipeFeedbackModel&, const RecipeFeedbackModel&) = default;
};

struct WorkshopSource {
    // Colour text with alpha.
    std::string color;
    int level = 3;
    bool active = true;
    friend bool operator==(const WorkshopSource&, const WorkshopSource&) = default;
};

struct WorkshopRecipeModel {
    std::vector<WorkshopSource> sources;
    std::string line{WORKSHOP_LINE};
    friend bool operator==(const WorkshopRecipeModel&, const WorkshopRecipeModel&) = default;
};

struct CaptainAcceptanceModel {
    // {"state", "label", "max_acceptance"}.
    Value mood = Value::map({});
    std::string detail;
    friend bool operator==(const CaptainAcceptanceModel&, const CaptainAcceptanceModel&) = default;
};

struct AdvisorRecipeModel {
    engine::RecipeConfiguration configuration;
    std::array<SourceControlModel, 3> sources;
    // (label, profile key) per recency profile.
    std::vector<std::pair<std::string, std::string>> recency_items;
    RecipeRiskModel risk;
    friend bool operator==(const AdvisorRecipeModel&, const AdvisorRecipeModel&) = default;
};

struct RecipeDraft {
    std::array<int, 3> source_levels{3, 3, 3};
    std::array<bool, 3> enabled_sources{true, true, true};
    int risk_level = 3;
    std::optional<std::string> global_target;
    std::string recency_profile{engine::DEFAULT_RECENCY_PROFILE};
    friend bool operator==(const RecipeDraft&, const RecipeDraft&) = default;
};

struct AdvisorRecipeViewModelBuilder {
    [[nodiscard]] static SourceStateModel source_state(SourceKey key, int level, bool active);
    [[nodiscard]] static SourceControlModel source(SourceKey key, std::string description, std::string color,
                                                   int level, bool active);
    // The controls' model of a stored recipe value (validated the way the
    // settings are); `profiles` defaults to engine::RECENCY_PROFILES.
    [[nodiscard]] static AdvisorRecipeModel initial(
        const Value& saved, const std::optional<engine::StatsBlendSettings>& settings = std::nullopt,
        std::optional<std::span<const engine::RecencyProfile>> profiles = std::nullopt);
    // Level 0 to 5 (clamped).
    [[nodiscard]] static RecipeRiskModel risk(int level);
    [[nodiscard]] static RecipeAvailabilityModel availability(const Value& rows, int current_level);
    [[nodiscard]] static RecipeFeedbackModel feedback(const Value& rows, const std::array<bool, 3>& enabled);
    [[nodiscard]] static WorkshopRecipeModel workshop(std::vector<WorkshopSource> sources);
    [[nodiscard]] static CaptainAcceptanceModel acceptance(int level);
    [[nodiscard]] static std::vector<std::string> voice(const std::optional<Value>& choice, bool blocked = false);
    [[nodiscard]] static Value available_mood(const Value& rows);
    // Fails as engine::RecipeConfiguration::build does, and with "Invalid
    // influence level" for a draft level outside 1 to 5.
    [[nodiscard]] static engine::RecipeConfiguration configuration(
        const RecipeDraft& draft, const std::optional<engine::StatsBlendSettings>& settings = std::nullopt);
};

}  // namespace lorvane::advisor
