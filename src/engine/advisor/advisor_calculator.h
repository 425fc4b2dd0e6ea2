#pragma once

// AdvisorCalculator: runs the recipe for an AdvisorRequest, keeps the result
// of the latest calculation key, applies the risk policy and keeps up to
// three exact-list estimators alive under tickets, so deck variations can be
// asked for later against exactly the result that is on screen.
//
// Lock order: the calculation mutex, then the cache mutex, then the
// derived-result cache's lock. calculate and variation_choices take the
// calculation mutex (one at a time); accept and invalidate take only the
// cache mutex, so they never wait for a running recipe. Every value handed
// out is immutable.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/advisor/advisor_input.h"
#include "engine/advisor/recommendation.h"

namespace lorvane::runtime {
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

inline constexpr std::string_view RECIPE_NODE = "advisor.recipe";
inline constexpr std::int64_t RECIPE_BUDGET = 1;
inline constexpr std::string_view EXACT_SERVICE_NODE = "advisor.exact-service";
inline constexpr std::int64_t EXACT_SERVICE_BUDGET = 3;

// StateError: a variation query for a ticket that is no longer held.
inline constexpr std::string_view RECOMMENDATIONS_CHANGED = "The recommendations changed; select the deck again.";
// What the Advisor page shows before the text of a failed calculation.
inline constexpr std::string_view UPDATE_FAILED_PREFIX = "Unable to update recommendations: ";

// The Advisor page's status line of a failed calculation.
[[nodiscard]] std::string update_failed_status(std::string_view error);

// The visual data of a deck name (its "cards" rows, ...), or null.
using DeckResolver = std::function<Value(std::string_view deck)>;

// The highest risk threshold that some evidenced deck satisfies: over the
// rows with a score that have no "matchups" or a matchup weighing above 0
// that is not prior-only (a matchup without "prior_only" counts as
// prior-only), m = the highest "total_health" (else "coverage"), 0 without
// rows; min(5, floor((m + 1e-12) x 5)) x 20.
[[nodiscard]] std::int64_t available_risk(std::span<const Value> rankings);

// A new result with copies of the rows judged at min(risk, available):
// "risk_acceptance", "passes_risk" and "eligible" of each row, and the
// result's "rankings", "risk_acceptance", "available_risk" and
// "top_rankings". The given result is not changed.
[[nodiscard]] Value apply_risk_policy(const Value& result, std::int64_t risk);

// Without "classifier_display" in the registry, the result itself.
// Otherwise only rows whose deck resolves to visual data with a non-empty
// "cards" list holding no card banned in the registry's format ("format",
// else "format_type", else "Standard") stay, and the risk policy runs again
// at the result's "risk_acceptance" (0 when absent).
[[nodiscard]] Value apply_playable_policy(const Value& result, const Value& registry, const DeckResolver& resolve);

class AdvisorCalculator {
public:
    using Recipe = std::function<AdvisorResult(std::span<const Value> personal, std::span<const Value> shared,
                                               const RecommendInputs& inputs)>;

    // Without a cache the calculator keeps a private one.
    explicit AdvisorCalculator(std::shared_ptr<runtime::DerivedResultCache> cache = {},
                               Recipe recipe = recommend_archetypes);
    ~AdvisorCalculator();
    AdvisorCalculator(const AdvisorCalculator&) = delete;
    AdvisorCalculator& operator=(const AdvisorCalculator&) = delete;

    // The result of the request: the recipe's (from the recipe namespace when
    // the key is held at the current generation) after the risk policy, with
    // "exact_deck_estimator" replaced by "_exact_query_id" (its ticket, or
    // null) and "_history_stamp", "_recipe_revision", "_input_versions"
    // (the DataVersionVector as an object), "_valid_until" and
    // "_input_model" added. A failing recipe caches nothing.
    [[nodiscard]] Value calculate(const AdvisorRequest& request);

    // The published ticket becomes the ticket when it is still held, else none.
    void accept(std::optional<std::int64_t> ticket);
    void accept(const Value& ticket);
    // Forgets every result and estimator; calculations already running
    // neither cache their result nor register their estimator.
    void invalidate();

    // The exact entries scored against the distribution at the risk, paired
    // with their visual data ({"cards", "deck_code"}), ordered by score
    // (present first, descending) and deck identity, with best-against
    // badges: a list of (recommendation, data) tuples. RECOMMENDATIONS_CHANGED
    // for a ticket that is not held.
    [[nodiscard]] Value variation_choices(std::int64_t ticket, std::span<const Value> entries,
                                          std::span<const Value> distribution, std::int64_t risk);

    // The estimator's vote of one exact entry against each opponent name, as
    // a frozen map from the opponent's archetype key to the MatchupVote held
    // as an object: the entry's "deck_identity" and its "archetype_name"
    // (else "name") against the name. RECOMMENDATIONS_CHANGED for a ticket
    // that is not held.
    [[nodiscard]] Value catalog_votes(std::int64_t ticket, const Value& entry, const Value& opponents) const;

    // The held tickets, oldest first, and the published one.
    [[nodiscard]] std::vector<std::int64_t> held_tickets() const;
    [[nodiscard]] std::optional<std::int64_t> published_ticket() const;

private:
    [[nodiscard]] std::optional<std::int64_t> register_estimator(const Value& estimator, std::int64_t epoch,
                                                                 std::int64_t generation);
    void drop_oldest_unpublished();

    mutable std::recursive_mutex calculation_mutex_;
    mutable std::recursive_mutex cache_mutex_;
    std::shared_ptr<runtime::DerivedResultCache> cache_;
    Recipe recipe_;
    std::shared_ptr<runtime::DerivedCacheNamespace> recipes_;
    std::shared_ptr<runtime::DerivedCacheNamespace> estimators_;
    std::int64_t epoch_ = 0;                     // guarded by cache_mutex_
    std::int64_t last_ticket_ = 0;               // guarded by cache_mutex_
    std::optional<std::int64_t> published_;      // guarded by cache_mutex_
};

}  // namespace lorvane::engine
