#pragma once

// ExactDeckEstimator: the votes of published exact lists ("variations" of an
// archetype) against the player's opponents, served from a bounded cache in
// the window's derived-result cache, and the scoring of one list against an
// opponent distribution.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/matchup_sample.h"
#include "engine/voting/exact_deck_index.h"
#include "engine/voting/exact_deck_pool.h"
#include "engine/voting/vote_blending.h"
#include "engine/voting/voting_publication.h"

namespace lorvane::runtime {
class DerivedCacheKey;
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

// The cache namespace of exact votes and its budget.
inline constexpr std::string_view EXACT_VOTE_NODE = "exact.vote";
inline constexpr std::int64_t EXACT_VOTE_BUDGET = 4096;
// The cache namespace of stats indexes, kept per voting payload, and its budget.
inline constexpr std::string_view EXACT_STATS_NODE = "exact.stats-index";
inline constexpr std::int64_t EXACT_STATS_BUDGET = 2;
// The recipe named in the diagnostics of every estimate.
inline constexpr std::string_view DERAZAZ_RECIPE = "Professor Derazaz";

// The archetype-level evidence that repairs exact pools.
using ArchetypeEvidenceMap = std::map<MatchupPair, LocalEvidence>;
using ArchetypeSampleMap = std::map<MatchupPair, MatchupSample>;
// ExactDeckEvidenceIndex::fealt_lists of the fealt records for a universe,
// made once by a caller that keeps it.
using FealtListSource =
    std::function<std::shared_ptr<const ExactDeckEvidenceIndex::SharedMap>(const Value& universe)>;

class ExactDeckEstimator {
public:
    // The target is mapped with target_group (its ValueError for an unknown
    // label); Global is the enabled map's "global_influence" (on when absent).
    // The publication is publication_for of the snapshot when its payload has
    // non-empty "counts" and Global is on. The stats index is kept in the
    // cache per voting payload (by identity). The evidence index takes the stats
    // index's universe. The vote namespace is opened on the cache (a private
    // one when none is given) and the cache's generation noted now; every read
    // and write uses it. Null archetype maps count as empty maps. With
    // fealt_lists the fealt half of the evidence index is asked of it (for
    // the stats index's universe, and only when the fealt source is on)
    // instead of being summed from fealt_records: it must answer what the
    // records would give.
    [[nodiscard]] static std::shared_ptr<const ExactDeckEstimator> create(
        const Value& deck_snapshot, std::span<const Value> personal_records, std::span<const Value> fealt_records,
        std::shared_ptr<const ArchetypeEvidenceMap> archetype_personal,
        std::shared_ptr<const ArchetypeSampleMap> archetype_fealt, const StatsBlendSettings& settings,
        std::string_view target, std::chrono::sys_days today, const Value& enabled = Value(),
        std::shared_ptr<runtime::DerivedResultCache> cache = {}, const FealtListSource& fealt_lists = {});

    ~ExactDeckEstimator();
    ExactDeckEstimator(const ExactDeckEstimator&) = delete;
    ExactDeckEstimator& operator=(const ExactDeckEstimator&) = delete;

    [[nodiscard]] const ExactDeckStatsIndex& stats() const noexcept { return *stats_; }
    [[nodiscard]] const ExactDeckEvidenceIndex& evidence() const noexcept { return *evidence_; }
    [[nodiscard]] const std::shared_ptr<const VotingPublication>& publication() const noexcept {
        return publication_;
    }
    [[nodiscard]] std::string_view target() const noexcept { return target_; }
    [[nodiscard]] bool global_enabled() const noexcept { return global_enabled_; }
    [[nodiscard]] const StatsBlendSettings& settings() const noexcept { return settings_; }
    [[nodiscard]] std::int64_t generation() const noexcept { return generation_; }

    // build_exact_deck_pool with the estimator's indexes, publication and target.
    [[nodiscard]] std::shared_ptr<const VotingPool> pool(std::string_view identity, const MatchupPair& pair,
                                                         bool include_parent = true) const;

    // The vote of the list against the opponent, the pair being the archetype
    // keys of the two names: from the cache, else computed and offered to it.
    [[nodiscard]] std::shared_ptr<const MatchupVote> vote(std::string_view identity, std::string_view archetype,
                                                          std::string_view opponent) const;
    // The full cache key of that vote.
    [[nodiscard]] runtime::DerivedCacheKey vote_key(std::string_view identity, std::string_view archetype,
                                                    std::string_view opponent) const;

    // The list's own observed results against the opponent, never repaired
    // by its archetype: with Global on, every admitted slice of the pool
    // without parent adds its available matches (wins rounded half to even),
    // then the list's personal and fealt games of the pair. {"wins",
    // "losses", "games", "winrate"} (winrate null without games).
    [[nodiscard]] Value exact_matchup(std::string_view identity, std::string_view archetype,
                                      std::string_view opponent) const;

private:
    ExactDeckEstimator() = default;

    std::shared_ptr<const ExactDeckStatsIndex> stats_;
    std::shared_ptr<const ExactDeckEvidenceIndex> evidence_;
    std::shared_ptr<const ArchetypeEvidenceMap> archetype_personal_;
    std::shared_ptr<const ArchetypeSampleMap> archetype_fealt_;
    std::shared_ptr<const VotingPublication> publication_;
    StatsBlendSettings settings_;
    std::string_view target_;
    bool global_enabled_ = true;
    std::shared_ptr<runtime::DerivedResultCache> private_cache_;
    std::shared_ptr<runtime::DerivedCacheNamespace> votes_;
    std::int64_t generation_ = 0;
};

// The exact entries whose "archetype_name" has the archetype key of the
// name, ordered by "key" (code-point order of its text).
[[nodiscard]] std::vector<Value> archetype_variations(std::span<const Value> entries,
                                                      std::string_view archetype_name);

// The list scored against the distribution rows ({"opponent", "weight"}):
// one matchup row per distribution row, and the weighted sums.
[[nodiscard]] Value exact_recommendation(const Value& entry, const ExactDeckEstimator& estimator,
                                         std::span<const Value> distribution, std::int64_t threshold = 0);

}  // namespace lorvane::engine
