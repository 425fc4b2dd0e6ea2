#pragma once

// The Advisor's sparse matrix of votes: one vote per observed pair of
// archetype keys (and per catalog mirror while Global is on); every other
// pair shares one neutral vote.

#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/estimation/evidence_health.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/matchup_sample.h"
#include "engine/voting/vote_blending.h"
#include "engine/voting/voting_pool.h"

namespace lorvane::engine {

// A pair of archetype keys, pilot first.
using KeyPair = MatchupPair;

struct SparseMatchupEstimateIndex {
    std::map<KeyPair, std::shared_ptr<const MatchupVote>> matrix;
    // The vote of a pair without any evidence, and of such a mirror pair.
    std::shared_ptr<const MatchupVote> neutral;
    std::shared_ptr<const MatchupVote> neutral_mirror;

    // The pair's vote, else the neutral vote object itself.
    [[nodiscard]] const std::shared_ptr<const MatchupVote>& lookup(const KeyPair& pair) const;
};

// Votes of the union of the three maps' pairs, plus the mirror (k, k) of
// every candidate key while Global is on, in sorted order: blend_pool of the
// pair's pool (EMPTY_POOL when absent), its personal evidence and fealt
// sample (empty when absent), mirror = pilot equals opponent;
// mirror_health_override is set true exactly for mirror pairs while Global is
// on. neutral and neutral_mirror are the votes of EMPTY_POOL without evidence.
[[nodiscard]] SparseMatchupEstimateIndex build_matchup_estimate_index(
    const std::map<KeyPair, LocalEvidence>& personal, const std::map<KeyPair, MatchupSample>& fealt,
    const std::map<KeyPair, std::shared_ptr<const VotingPool>>& pools, const StatsBlendSettings& settings,
    bool global_enabled, std::span<const std::string> candidates);

}  // namespace lorvane::engine
