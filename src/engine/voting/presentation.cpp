/*
 * Reduces loosely typed result rows to the small maps the pages display. The helpers at the top
 * read one field at a time and replace missing, null or unusable values with a fixed fallback, so
 * the public functions can compare and sort without testing for NaN. The functions share no
 * mutable state and leave their input rows untouched. Only the wheel builder depends on another
 * public function here: it computes each share first and then asks for the sort key of the
 * finished row.
 */
#include "engine/voting/presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/case_fold.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "engine/estimation/estimation_types.h"
#include "engine/voting/exact_deck_estimator.h"

namespace lorvane::engine {
namespace {

// An absent field, a non-number, NaN and infinity all give nothing, so each caller handles them
// with a single test.
std::optional<double> presentation_finite_number(const Value* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->as_double();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// A null "opponent" falls through to "name", but an empty string does not: it is returned as the
// name. Names that are not strings are shown in their text form.
std::string row_name(const Value& row) {
    const Value* name = row.find("opponent");
    if (name == nullptr || name->is_null()) name = row.find("name");
    if (name == nullptr || name->is_null()) return {};
    return name->is_string() ? name->as_string() : text_form(*name);
}

// Writes health only when it returns true. A winrate of exactly 0.5 is not positive.
bool positive_route(const Value& row, double& health) {
    const std::optional<double> winrate = presentation_finite_number(row.find("winrate"));
    if (!winrate || !(*winrate > 0.5)) return false;
    const Value* health_value = row.find("total_health");
    if (health_value == nullptr || health_value->is_null()) health_value = row.find("coverage");
    double raw = 0.0;
    // A missing or null health leaves raw at 0 and the route still counts, while a health that is
    // present but not a finite number rejects the row.
    if (health_value != nullptr && !health_value->is_null()) {
        if (!health_value->is_number()) return false;
        raw = health_value->as_double();
        if (!std::isfinite(raw)) return false;
    }
    if (const Value* matchups = row.find("matchups"); matchups != nullptr && matchups->is_sequence()) {
        // An empty matchup list has no informed entry, so it rejects the row; a row without any
        // list skips this test.
        const bool informed = std::any_of(matchups->items().begin(), matchups->items().end(), [](const Value& m) {
            const std::optional<double> weight = presentation_finite_number(m.find("weight"));
            if (!weight || !(*weight > 0)) return false;
            const Value* prior = m.find("prior_only");
            return prior != nullptr && is_empty_value(*prior);
        });
        if (!informed) return false;
    }
    health = std::clamp(raw, 0.0, 1.0);
    return true;
}

// Non-finite values also become 0, which keeps NaN out of the sorts in score_explanation, where it
// would break the ordering they need.
double farm_value(const Value& row) {
    const std::optional<double> value = presentation_finite_number(row.find("farm_value"));
    return value ? *value : 0.0;
}

}  // namespace

Value crew_mood(std::span<const Value> rows) {
    bool found = false;
    double best_health = 0.0;
    std::string best_deck;
    for (const Value& row : rows) {
        double health = 0.0;
        if (!positive_route(row, health)) continue;
        const Value& deck_value = row["deck"];
        std::string deck = deck_value.is_string() ? deck_value.as_string()
                                                  : (deck_value.is_null() ? std::string() : text_form(deck_value));
        // The found flag lets the first route in even when its health is 0 and its deck name is
        // empty. With health 0.4 for both "A" and "B", "B" wins whichever comes first, so the
        // result does not depend on row order.
        if (!found || health > best_health || (health == best_health && deck > best_deck)) {
            found = true;
            best_health = health;
            best_deck = std::move(deck);
        }
    }
    // The small addend keeps a health that rounding left just under a step on that step:
    // 0.5999999999999999 still gives level 3, "normal", with a max_acceptance of 60. A health of 1
    // gives 5, and the min keeps the level inside the six moods. Without a route the health stays
    // 0, which gives level 0.
    const auto level = std::min<std::int64_t>(5, static_cast<std::int64_t>(std::floor((best_health + 1e-12) * 5)));
    const auto at = static_cast<std::size_t>(level);
    return Value::map({{"state", std::string(MOODS[at])},
                       {"label", std::string(MOOD_LABELS[at])},
                       {"max_acceptance", level * 20},
                       {"positive_route", found},
                       {"deck", best_deck},
                       {"health", best_health}});
}

// The weight is stored negated, so a plain ascending comparison puts heavier rows first: 0.3 is
// held as -0.3 and sorts before -0.1. The weights must not be NaN, which opponent_order ensures.
bool operator<(const OpponentOrderKey& a, const OpponentOrderKey& b) noexcept {
    if (a.uncharted != b.uncharted) return !a.uncharted;
    if (a.negative_weight != b.negative_weight) return a.negative_weight < b.negative_weight;
    return a.name < b.name;
}

OpponentOrderKey opponent_order(const Value& row) {
    OpponentOrderKey key;
    // The sort name keeps its surrounding spaces; trimming serves only the uncharted test below.
    key.name = case_fold(row_name(row));
    const std::string_view trimmed = trim(key.name);
    key.uncharted = trimmed.empty();
    for (const std::string_view prefix : {"uncharted", "unidentified", "unknown", "new archetype"}) {
        if (trimmed.starts_with(prefix)) key.uncharted = true;
    }
    const std::optional<double> weight = presentation_finite_number(row.find("weight"));
    key.negative_weight = weight ? -*weight : 0.0;
    if (key.negative_weight == 0.0) key.negative_weight = 0.0;  // no negative zero
    return key;
}

std::vector<Value> advisor_wheel_rows(std::span<const Value> distribution, double min_share) {
    struct Kept {
        const Value* row;
        double weight;
    };
    std::vector<Kept> positive;
    EncounterWeights weights;
    for (const Value& row : distribution) {
        const std::optional<double> weight = presentation_finite_number(row.find("weight"));
        if (!weight || !(*weight > 0)) continue;
        // The position in positive stands in for the opponent's name, so two rows with the same
        // name stay separate and each entry of the field leads back to its source row.
        weights.emplace_back(std::to_string(positive.size()), *weight);
        positive.push_back({&row, *weight});
    }
    const EncounterWeights field = advisor_encounters(weights, min_share);
    std::vector<Kept> kept;
    ExactSum total_sum;
    for (const auto& [position, weight] : field) {
        kept.push_back(positive[std::stoul(position)]);
        total_sum.add(weight);
    }
    const double total = total_sum.value();
    // Protects the division below; an empty result means that there is no wheel to draw.
    if (!(total > 0)) return {};

    std::vector<std::pair<OpponentOrderKey, Value>> visible;
    Value::Items members;
    ExactSum other_sum;
    bool folded = false;
    for (const Kept& item : kept) {
        const double share = item.weight / total;
        const std::string name = row_name(*item.row);
        // The tolerance keeps a row visible when only rounding puts it below the minimum. The test
        // for "Other" is exact and case-sensitive, and it folds such a row whatever its share, so
        // the result never holds two rows of that name.
        if (share + OPPONENT_SHARE_TOLERANCE >= min_share && name != OTHER_OPPONENTS) {
            Value row = Value::map({{"opponent", name}, {"weight", share}});
            // The key must be built before the row is moved into visible, and it uses the share
            // rather than the input weight.
            OpponentOrderKey key = opponent_order(row);
            visible.emplace_back(std::move(key), std::move(row));
            continue;
        }
        folded = true;
        other_sum.add(share);
        const Value* own = item.row->find("_members");
        // The members of an already folded row are added one by one, so folding again keeps the
        // list flat. An "Other" row without a member list is added under its own name.
        if (name == OTHER_OPPONENTS && own != nullptr && own->is_sequence()) {
            for (const Value& member : own->items()) members.push_back(member);
        } else {
            members.emplace_back(name);
        }
    }
    // Rows whose keys are equal, such as names that differ only in case with the same share, keep
    // their input order.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> result;
    result.reserve(visible.size() + 1);
    for (auto& entry : visible) result.push_back(std::move(entry.second));
    if (folded) {
        result.push_back(Value::map({{"opponent", std::string(OTHER_OPPONENTS)},
                                     {"weight", other_sum.value()},
                                     {"_members", Value::list(std::move(members))}}));
    }
    return result;
}

// The vote must not be null, since its fields are read here. Its total_health appears twice, as
// the confidence and as the coverage score.
Value matchup_explanation(const std::shared_ptr<const MatchupVote>& vote, const Value& own_archetype,
                          const Value& opponent_archetype, const Value& fetch_errors, const Value& target_group) {
    // The fixed texts are made once and shared by every explanation. Never
    // destroyed: the Advisor's calculation may still copy them while the
    // process ends through exit() (Qt calls it when the display breaks).
    static const Value& blended = *new Value(std::string(stats_source_text(StatsSource::BLENDED)));
    static const Value& recipe = *new Value(std::string(DERAZAZ_RECIPE));
    static const Value& semantics = *new Value(std::string(COVERAGE_SEMANTICS));
    std::vector<Value::Entry> matchup;
    // The reserved sizes in this function match the number of entries added; raise them when
    // adding a field.
    matchup.reserve(2);
    matchup.emplace_back("my_archetype", own_archetype);
    matchup.emplace_back("opponent_archetype", opponent_archetype);
    std::vector<Value::Entry> coverage;
    coverage.reserve(2);
    coverage.emplace_back("score", vote->total_health);
    coverage.emplace_back("semantics", semantics);
    std::vector<Value::Entry> diagnostics;
    diagnostics.reserve(6);
    diagnostics.emplace_back("recipe", recipe);
    diagnostics.emplace_back("derazaz", Value::of(vote));
    diagnostics.emplace_back("matchup", Value::map(std::move(matchup)));
    diagnostics.emplace_back("coverage", Value::map(std::move(coverage)));
    diagnostics.emplace_back("global_fetch_errors", fetch_errors);
    diagnostics.emplace_back("target_group", target_group);
    std::vector<Value::Entry> estimate;
    estimate.reserve(6);
    estimate.emplace_back(std::string(ESTIMATE_PROBABILITY), vote->opinion);
    estimate.emplace_back(std::string(ESTIMATE_EVIDENCE_STRENGTH), vote->population);
    estimate.emplace_back(std::string(ESTIMATE_RAW_MATCHES),
                          vote->global_games + vote->personal_games + vote->fealt_games);
    estimate.emplace_back(std::string(ESTIMATE_SOURCE), blended);
    estimate.emplace_back(std::string(ESTIMATE_CONFIDENCE), vote->total_health);
    estimate.emplace_back(std::string(ESTIMATE_DIAGNOSTICS), Value::map(std::move(diagnostics)));
    return Value::map(std::move(estimate));
}

// The sorts move pairs of value and row pointer, so only the chosen rows are copied into the
// result. Farm values 3, 1, 3 give best as rows 1, 3, 2 and worst as rows 2, 1, 3. With five rows
// or fewer, both lists hold every row.
Value score_explanation(std::span<const Value> rows) {
    std::vector<std::pair<double, const Value*>> order;
    order.reserve(rows.size());
    for (const Value& row : rows) order.emplace_back(farm_value(row), &row);
    const auto pick = [&](auto better) {
        std::vector<std::pair<double, const Value*>> sorted = order;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const auto& a, const auto& b) { return better(a.first, b.first); });
        Value::Items items;
        for (std::size_t i = 0; i < sorted.size() && i < 5; ++i) items.push_back(*sorted[i].second);
        return Value::list(std::move(items));
    };
    return Value::map({{"best", pick(std::greater<>())}, {"worst", pick(std::less<>())}});
}

}  // namespace lorvane::engine
