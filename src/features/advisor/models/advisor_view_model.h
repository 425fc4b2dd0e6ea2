#pragma once

// The immutable models of the Matchup Advisor page, built from one Advisor
// result: the recommendation groups with the selection to restore, the hero
// of the chosen deck, the empty-state hero and journal, the exact-list
// variations of one group, the opponent-mix wheel and its legend.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/advisor/models/opponent_wheel_model.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "features/shell/advantage_text.h"

namespace lorvane::advisor {

using shell::advantage_text;

struct AdvisorSelectionState {
    std::optional<std::string> deck;
    bool expanded = false;
    std::optional<std::string> exact_identity;
    std::int64_t scroll = 0;
    friend bool operator==(const AdvisorSelectionState&, const AdvisorSelectionState&) = default;
};

struct AdvisorGroupModel {
    RecommendationRowModel row;
    bool main_visible = true;
    friend bool operator==(const AdvisorGroupModel&, const AdvisorGroupModel&) = default;
};

struct AdvisorHeroModel {
    std::string name;
    std::string score_text;
    double score = 0.0;
    std::string tier;
    std::string summary;
    std::optional<std::string> card_class;
    bool copy_enabled = false;
    std::optional<Value> selection;
    std::vector<std::string> voice;
    std::string edge;
    std::string edge_tooltip =
        "Contribution in percentage points = opponent field weight × matchup advantage over 50%.";
    friend bool operator==(const AdvisorHeroModel&, const AdvisorHeroModel&) = default;
};

struct AdvisorEmptyModel {
    std::string title;
    std::string story;
    std::string next_step;
    bool alchemy_visible = false;
    friend bool operator==(const AdvisorEmptyModel&, const AdvisorEmptyModel&) = default;
};

struct AdvisorPageModel {
    bool has_opponents = false;
    bool blocked = false;
    bool sources_enabled = true;
    bool visible = false;
    std::vector<AdvisorGroupModel> groups;
    std::optional<std::int64_t> selected_row;
    bool expand_selected = false;
    std::optional<std::string> restore_exact_identity;
    std::optional<std::int64_t> restore_scroll;
    AdvisorHeroModel empty_hero;
    AdvisorEmptyModel empty_journal;
    friend bool operator==(const AdvisorPageModel&, const AdvisorPageModel&) = default;
};

struct AdvisorVariantModel {
    RecommendationRowModel row;
    std::string accessible_name;
    std::string title_tooltip;
    friend bool operator==(const AdvisorVariantModel&, const AdvisorVariantModel&) = default;
};

struct AdvisorLegendRow {
    std::string opponent;
    std::string share;
    std::string color;
    friend bool operator==(const AdvisorLegendRow&, const AdvisorLegendRow&) = default;
};

// The tier caption of a farm score in percentage points.
[[nodiscard]] std::string farm_tier(std::optional<double> score);

struct AdvisorViewModelBuilder {
    // `rankings` are the rows to list in display order; `visuals` maps a
    // row's "deck" to its visual; `current` is the tracked current deck (its
    // "visual" is compared by deck code).
    [[nodiscard]] static AdvisorPageModel page(const Value& result, const Value& rankings, const Value& visuals,
                                               const std::optional<Value>& current = std::nullopt,
                                               bool sources_enabled = true,
                                               const AdvisorSelectionState& selection = {});
    [[nodiscard]] static AdvisorEmptyModel empty(bool has_opponents = false, bool blocked = false,
                                                 bool sources_enabled = true);
    [[nodiscard]] static std::vector<AdvisorVariantModel> variations(
        const std::vector<std::pair<Value, Value>>& choices);
    // A row without a win rate reads 0.5 + farm value / 100, as its row does.
    [[nodiscard]] static AdvisorHeroModel hero(const Value& data, const Value& visual);
    // `classes` maps an opponent name ("Unknown" for an empty one) to its class key.
    [[nodiscard]] static OpponentWheelModel wheel(const Value& distribution, const Value& classes,
                                                  const Value& selected = {});
    [[nodiscard]] static std::vector<AdvisorLegendRow> legend(const Value& segments);
    [[nodiscard]] static std::vector<Value> opponents(const Value& distribution);
    [[nodiscard]] static std::string farm_tier(std::optional<double> score) { return advisor::farm_tier(score); }
};

}  // namespace lorvane::advisor
