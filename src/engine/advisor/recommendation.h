#pragma once

// The Advisor's recipe: every candidate archetype scored against the
// player's expected opponents and ranked, with the full matchup matrix, the
// opponent distribution and the exact-list estimator of the deck variations.
// It reads its inputs only; it touches no widget and no stored data, and runs
// on the Advisor calculation worker.
//
// Published archetypes arrive by index. Two indexes whose names share one
// archetype key (say "Cycle Rogue" and "cycle rogue") fold into one key; the
// pool of the lowest (pilot index, opponent index) stands for the key pair,
// and the display name of the lowest index names the key until a local
// spelling replaces it.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/rank_targets.h"
#include "engine/voting/exact_deck_estimator.h"
#include "engine/voting/matchup_estimate_index.h"
#include "engine/voting/opponent_mix.h"

namespace lorvane::runtime {
class DerivedResultCache;
}

namespace lorvane::engine {

// ValueError: a risk acceptance outside RISK_ACCEPTANCES.
inline constexpr std::string_view INVALID_RISK = "Risk Acceptance must be 0, 20, 40, 60, 80 or 100";
// ValueError: a decay rate outside (0, 1].
inline constexpr std::string_view INVALID_RECENCY_SETTINGS = "Invalid recency settings";
inline constexpr std::string_view MATRIX_SEMANTICS = "Complete directed matrix: omitted pairs use default_matchup";
inline constexpr std::int64_t RECOMMENDATION_POOL_SIZE = 300;
inline constexpr std::size_t TOP_RECOMMENDATIONS = 5;
// Threshold comparisons allow this much rounding.
inline constexpr double RISK_TOLERANCE = 1e-12;

// The decay rate of the "Balanced" recency profile.
[[nodiscard]] double balanced_phi() noexcept;

// The calendar date of the instant in the computer's local zone
// (contract::local_time_zone).
[[nodiscard]] std::chrono::sys_days local_calendar_date(double epoch_seconds);

// The named inputs of one recommendation.
struct RecommendInputs {
    Value current_user;
    std::vector<Value> fealted_ids;
    // A statistics decoder map, or an empty map / null for none.
    Value global_snapshot;
    publications::RankContext context;
    StatsBlendSettings settings;
    std::string format{DEFAULT_EVIDENCE_FORMAT};
    double phi = balanced_phi();
    std::optional<std::chrono::sys_days> today;
    // A list of patch maps, or null to use the deck snapshot's "patch_milestones".
    Value patches;
    // The source flags in SOURCE_KEYS order (Global, fealt, personal).
    std::array<bool, 3> enabled{true, true, true};
    std::optional<std::int64_t> risk;
    std::optional<std::string> global_target;
    // Defaults to the Global snapshot as given.
    std::optional<Value> deck_snapshot;
    Value observer;
    std::optional<std::string> region;
    std::optional<double> now;
    double patch_weight = 0.25;
    std::shared_ptr<runtime::DerivedResultCache> cache;
    // The list whose items the fealt records are, when the caller has one.
    // With a cache, what the recipe derives from the fealt records alone is
    // kept there under this list's identity (held by the entry) and reused
    // while the same list comes back; the result is the same either way.
    Value fealt_list;
};

// The cache namespace of what the recipe derives from the fealt records
// alone, and its budget.
inline constexpr std::string_view FEALT_DERIVATION_NODE = "advisor.fealt-derivation";
inline constexpr std::int64_t FEALT_DERIVATION_BUDGET = 2;
// The same for what the recipe reads from the Observer artifact whatever the
// time (ObserverEncounters), kept under the artifact's identity.
inline constexpr std::string_view OBSERVER_ENCOUNTERS_NODE = "advisor.observer-encounters";
inline constexpr std::int64_t OBSERVER_ENCOUNTERS_BUDGET = 2;
// The same for a publication's names and pools by archetype key, kept under
// the publication and its pool batch.
inline constexpr std::string_view PUBLISHED_POOLS_NODE = "advisor.published-pools";
inline constexpr std::int64_t PUBLISHED_POOLS_BUDGET = 2;

// The result map (keys below, in this order) and the estimator it also holds
// under "exact_deck_estimator".
//   rankings, risk_acceptance, distribution, personal_games, observer_games,
//   provisional_games, locally_identified_games, group_games, contributors,
//   rejected_records, matchup_matrix (the SparseMatchupEstimateIndex as an
//   object), default_matchup, default_mirror_matchup (MatchupVote objects),
//   archetypes, matrix_semantics, target_group, recipe, pool_size,
//   published_deck_catalog, exact_deck_estimator (the estimator object).
struct AdvisorResult {
    Value map;
    std::shared_ptr<const ExactDeckEstimator> estimator;
};

// The risk threshold of a request: 0 for none, else one of RISK_ACCEPTANCES
// (INVALID_RISK otherwise).
[[nodiscard]] std::int64_t risk_threshold(std::optional<std::int64_t> risk);

// The records are frozen stored match records (personal: the player's;
// fealt: the fealted players'). INVALID_RISK, then INVALID_RECENCY_SETTINGS;
// a malformed voting payload raises its own error.
[[nodiscard]] AdvisorResult recommend_archetypes(std::span<const Value> personal, std::span<const Value> fealt,
                                                 const RecommendInputs& inputs);

// Display names of archetype keys.
using DisplayNames = EncounterNames;

struct ScoreContext {
    const EncounterWeights& weights;
    double total;
    const DisplayNames& names;
    const SparseMatchupEstimateIndex& matrix;
    std::int64_t threshold;
    const Value& fetch_errors;
    const Value& target;
    // The display name of each weight's opponent, in the weights' order,
    // made once for every candidate; empty: looked up per row.
    std::span<const Value> opponent_names = {};
};

// The ranking row of one archetype key: {"deck", "winrate", "coverage",
// "total_health", "risk", "risk_acceptance", "passes_risk", "eligible",
// "farm_value", "matchups", "best", "worst"}; matchup rows {"opponent",
// "weight", "winrate", "total_health", "coverage", "games",
// "personal_games", "group_games", "global_games", "population",
// "prior_only", "farm_value", "estimate"}, one per encounter weight in its
// order; an absent pair votes with the matrix's neutral vote.
[[nodiscard]] Value score_deck(std::string_view archetype, const ScoreContext& context);

// Rows with a score first, by score descending, then the display name
// ascending (code-point order); rows without score last by display name;
// equal rows keep their order.
[[nodiscard]] std::vector<Value> rank_recommendations(std::vector<Value> rows);

// The first TOP_RECOMMENDATIONS eligible rows.
[[nodiscard]] std::vector<Value> top_recommendations(std::span<const Value> rows);

}  // namespace lorvane::engine
