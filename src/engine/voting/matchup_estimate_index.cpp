#include "engine/voting/matchup_estimate_index.h"

#include <set>

namespace lorvane::engine {

const std::shared_ptr<const MatchupVote>& SparseMatchupEstimateIndex::lookup(const KeyPair& pair) const {
    const auto found = matrix.find(pair);
    return found == matrix.end() ? neutral : found->second;
}

SparseMatchupEstimateIndex build_matchup_estimate_index(
    const std::map<KeyPair, LocalEvidence>& personal, const std::map<KeyPair, MatchupSample>& fealt,
    const std::map<KeyPair, std::shared_ptr<const VotingPool>>& pools, const StatsBlendSettings& settings,
    bool global_enabled, std::span<const std::string> candidates) {
    std::set<KeyPair> pairs;
    for (const auto& [pair, evidence] : personal) pairs.insert(pair);
    for (const auto& [pair, sample] : fealt) pairs.insert(pair);
    for (const auto& [pair, pool] : pools) pairs.insert(pair);
    if (global_enabled) {
        for (const std::string& key : candidates) pairs.emplace(key, key);
    }

    const LocalEvidence no_evidence;
    SparseMatchupEstimateIndex index;
    for (const KeyPair& pair : pairs) {
        const auto own = personal.find(pair);
        const auto shared = fealt.find(pair);
        const auto pool = pools.find(pair);
        const detail::EvidenceRef own_ref{own != personal.end() ? &own->second : &no_evidence, {}};
        const detail::EvidenceRef shared_ref{nullptr, shared != fealt.end() ? shared->second : MatchupSample()};
        const bool mirror = pair.first == pair.second;
        MatchupVote vote = detail::blend(pool != pools.end() ? pool->second : EMPTY_POOL, own_ref, shared_ref,
                                         settings, global_enabled, mirror, own_ref, shared_ref);
        vote.mirror_health_override = mirror && global_enabled;
        index.matrix.emplace_hint(index.matrix.end(), pair, std::make_shared<const MatchupVote>(std::move(vote)));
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
