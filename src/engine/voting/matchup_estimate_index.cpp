/*
 * Builds one blended vote for each pair of keys that some source knows, and answers lookups with a
 * shared fallback for the rest. The builder walks three sorted maps and a sorted mirror list in
 * one merge pass, hands what each holds for a pair to detail::blend, and stores the result as an
 * immutable shared vote. The two votes without evidence are made last and kept beside the matrix,
 * so lookup only has to search.
 */
#include "engine/voting/matchup_estimate_index.h"

#include <algorithm>
#include <vector>

namespace lorvane::engine {

// The returned reference points into this index and must not outlive it. An absent mirror pair
// gets neutral as well; neutral_mirror has to be read directly.
const std::shared_ptr<const MatchupVote>& SparseMatchupEstimateIndex::lookup(const KeyPair& pair) const {
    const auto found = matrix.find(pair);
    return found == matrix.end() ? neutral : found->second;
}

SparseMatchupEstimateIndex build_matchup_estimate_index(
    const std::map<KeyPair, LocalEvidence>& personal, const std::map<KeyPair, MatchupSample>& fealt,
    const std::map<KeyPair, std::shared_ptr<const VotingPool>>& pools, const StatsBlendSettings& settings,
    bool global_enabled, std::span<const std::string> candidates) {
    // Candidate mirrors, sorted and unique like the maps' keys.
    std::vector<KeyPair> mirrors;
    if (global_enabled) {
        mirrors.reserve(candidates.size());
        for (const std::string& key : candidates) mirrors.emplace_back(key, key);
        std::sort(mirrors.begin(), mirrors.end());
        mirrors.erase(std::unique(mirrors.begin(), mirrors.end()), mirrors.end());
    }

    const LocalEvidence no_evidence;
    SparseMatchupEstimateIndex index;
    // One walk over the four sorted key sequences in step: each pair of the
    // union once, in order, with what each source holds for it.
    auto own = personal.begin();
    auto shared = fealt.begin();
    auto pool = pools.begin();
    auto mirror_at = mirrors.begin();
    while (own != personal.end() || shared != fealt.end() || pool != pools.end() || mirror_at != mirrors.end()) {
        // Picks the smallest key at the four positions. With personal {(a,b)}, fealt {(a,b),
        // (b,a)} and candidate b, the passes yield (a,b) from two sources, then (b,a), then the
        // mirror (b,b).
        const KeyPair* next = nullptr;
        const auto consider = [&](const KeyPair& key) {
            if (next == nullptr || key < *next) next = &key;
        };
        if (own != personal.end()) consider(own->first);
        if (shared != fealt.end()) consider(shared->first);
        if (pool != pools.end()) consider(pool->first);
        if (mirror_at != mirrors.end()) consider(*mirror_at);
        const KeyPair& pair = *next;

        // The flags are all taken before an iterator moves. The source that supplied the smallest
        // key matches it, so each pass advances at least one iterator and the loop ends.
        const bool has_own = own != personal.end() && own->first == pair;
        const bool has_shared = shared != fealt.end() && shared->first == pair;
        const bool has_pool = pool != pools.end() && pool->first == pair;
        const bool has_mirror = mirror_at != mirrors.end() && *mirror_at == pair;
        const detail::EvidenceRef own_ref{has_own ? &own->second : &no_evidence, {}};
        const detail::EvidenceRef shared_ref{nullptr, has_shared ? shared->second : MatchupSample()};
        const bool mirror = pair.first == pair.second;
        MatchupVote vote = detail::blend(has_pool ? pool->second : EMPTY_POOL, own_ref, shared_ref, settings,
                                         global_enabled, mirror, own_ref, shared_ref);
        vote.mirror_health_override = mirror && global_enabled;
        // Pairs arrive in ascending order, so the end is the right hint each time and insertion
        // needs no search.
        index.matrix.emplace_hint(index.matrix.end(), pair, std::make_shared<const MatchupVote>(std::move(vote)));

        if (has_own) ++own;
        if (has_shared) ++shared;
        if (has_pool) ++pool;
        if (has_mirror) ++mirror_at;
    }
    const detail::EvidenceRef none{&no_evidence, {}};
    const detail::EvidenceRef no_sample{nullptr, {}};
    index.neutral = std::make_shared<const MatchupVote>(
        detail::blend(EMPTY_POOL, none, no_sample, settings, global_enabled, false, none, no_sample));
    index.neutral_mirror = std::make_shared<const MatchupVote>(
        detail::blend(EMPTY_POOL, none, no_sample, settings, global_enabled, true, none, no_sample));
    return index;
}

}  // namespace lorvane::engine
