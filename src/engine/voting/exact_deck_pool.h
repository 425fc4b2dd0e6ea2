#pragma once

// The Global pool and the vote of one exact list against one opponent
// archetype. The list's own published counts are admitted first and the rest
// of its archetype's counts second, group by group from "Top 100" down.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "engine/estimation/estimation_types.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/exact_deck_index.h"
#include "engine/voting/vote_blending.h"
#include "engine/voting/voting_pool.h"
#include "engine/voting/voting_publication.h"

namespace lorvane::engine {

// The endings of an exact pool warning "<group> / <window><ending>".
inline constexpr std::string_view EXACT_WARNING_UNAVAILABLE = ": exact/parent data unavailable";
inline constexpr std::string_view EXACT_WARNING_INCONSISTENT = ": inconsistent exact/parent overlap";

// The window labels of the exact pool's groups, by window step: the list's
// own slices and the rest of its archetype.
inline constexpr std::array<std::string_view, 3> EXACT_DECK_WINDOWS{
    "Today \u00b7 Exact deck", "Last 3 Days \u00b7 Exact deck", "Expansion \u00b7 Exact deck"};
inline constexpr std::array<std::string_view, 3> EXACT_ARCHETYPE_WINDOWS{
    "Today \u00b7 Archetype", "Last 3 Days \u00b7 Archetype", "Expansion \u00b7 Archetype"};

// The pool of the list (by identity) for the pair of archetype keys, pilot
// first, at the target (any label target_group accepts, else its ValueError):
//  - EMPTY_POOL without a publication, or when the pilot or the opponent has
//    no archetype index (the pilot's is the list's parent when that parent's
//    key is the pilot key);
//  - the list's own counts count only when it is published and its parent is
//    the pilot; otherwise they are (0, 0) and never unavailable;
//  - for each group and window the archetype totals of the publication's
//    layer and the list's summed "d" cells (unavailable when a layer is
//    missing: warned); the cumulative layout subtracts the group above
//    (skipped silently when that is unavailable); the rest is archetype less
//    exact with the parent, else (0, 0); counts below the previous window's
//    warn EXACT_WARNING_INCONSISTENT; otherwise the differences are slices;
//  - after each group its exact slices and then its rest slices are
//    admitted; free seats at the end are the neutral group. Never mirrored.
[[nodiscard]] std::shared_ptr<const VotingPool> build_exact_deck_pool(const ExactDeckStatsIndex& stats,
                                                                      const VotingPublication* publication,
                                                                      std::string_view identity,
                                                                      const MatchupPair& pair,
                                                                      std::string_view target,
                                                                      bool include_parent = true);

// The evidence of an exact vote: the list's own and its archetype's.
struct ExactVoteEvidence {
    const SourceEvidence& personal;
    const SourceEvidence& fealt;
    const SourceEvidence& archetype_personal;
    const SourceEvidence& archetype_fealt;
};

// blend_pool of the pool (mirror off) with the list's evidence, the
// archetype's evidence repairing the pool; the vote is marked exact_deck and
// carries the identity, the archetype name as given and the list's local
// games.
[[nodiscard]] std::shared_ptr<const MatchupVote> calculate_exact_deck_vote(
    const std::shared_ptr<const VotingPool>& pool, const ExactVoteEvidence& evidence,
    const StatsBlendSettings& settings, bool global_enabled, std::string_view identity,
    std::string_view archetype);

}  // namespace lorvane::engine
