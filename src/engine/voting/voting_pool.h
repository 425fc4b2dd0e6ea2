#pragma once

// Voting pools: the Global counts of one directed archetype pair as a fixed
// number of citizens (300 for every pool of the recipe). Disjoint slices of
// the counts are admitted as groups of citizens that share one opinion (the
// slice's win rate) and one health (how relevant and fresh the slice is);
// seats the counts cannot fill go to one neutral group of opinion 0.5 and
// health 0. Nothing is ever expanded per citizen except for display.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {

// One disjoint slice of one pair's counts.
struct DisjointCohort {
    std::string_view rank;  // a RANKS label
    std::size_t rank_index = 0;
    std::string_view window;  // a WINDOWS label
    std::size_t window_step = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;

    friend bool operator==(const DisjointCohort&, const DisjointCohort&) = default;
};

// Citizens sharing one opinion and health. The labels are views into
// constant tables; the neutral remainder has empty labels.
struct VoterGroup {
    std::int64_t count = 0;
    double opinion = 0.5;
    double health = 0.0;
    std::string_view rank;
    std::string_view window;
    // The slice's games before it was cut to the free seats; 0 for the remainder.
    std::int64_t available_matches = 0;

    friend bool operator==(const VoterGroup&, const VoterGroup&) = default;
};

// One citizen of a pool, for display.
struct Citizen {
    double opinion = 0.5;
    double health = 0.0;
    std::string_view rank;
    std::string_view window;

    friend bool operator==(const Citizen&, const Citizen&) = default;
};

// One local evidence group as it repairs a pool: its health and its
// amplified game count.
struct RepairCohort {
    double health = 0.0;
    std::int64_t budget = 0;
};

struct RepairResult {
    double health = 0.0;
    std::int64_t repaired = 0;

    friend bool operator==(const RepairResult&, const RepairResult&) = default;
};

class VotingPool {
public:
    // The groups in admission order, the neutral remainder last; their counts
    // should sum to size.
    VotingPool(std::int64_t size, std::vector<VoterGroup> groups, std::vector<std::string> warnings = {});

    [[nodiscard]] std::int64_t size() const noexcept { return size_; }
    [[nodiscard]] const std::vector<VoterGroup>& groups() const noexcept { return groups_; }
    [[nodiscard]] const std::vector<std::string>& warnings() const noexcept { return warnings_; }

    // The admitted Global citizens: the counts of the groups with a rank.
    [[nodiscard]] std::int64_t filled() const noexcept { return filled_; }
    // The exactly rounded sum of count x opinion over every group, over size.
    [[nodiscard]] double opinion() const noexcept { return opinion_; }
    // The exactly rounded sum of count x health over every group, over size.
    [[nodiscard]] double health() const noexcept { return health_; }
    // The exactly rounded sums of count x opinion and count x (1 - opinion)
    // over the groups with a rank: the admitted citizens' wins and losses.
    [[nodiscard]] double admitted_wins() const noexcept { return admitted_wins_; }
    [[nodiscard]] double admitted_losses() const noexcept { return admitted_losses_; }
    // One entry per citizen, in group order (for the pool inspector).
    [[nodiscard]] std::vector<Citizen> citizens() const;

    // Local evidence lifts the pool's health, never its opinion. On a tally of
    // citizens by health value, the cohorts are visited from the highest
    // health down (ties: the larger budget first), skipping those whose
    // health or budget is not above 0; each visits the health values present
    // at the start of its visit in increasing order, stopping at the first
    // value not below its own health or when its budget is spent, and moves
    // min(budget, citizens there) citizens up to its health. The result is
    // min(1.0, health + exact sum of the gains / size) and the citizens moved.
    [[nodiscard]] RepairResult repaired_by_evidence(std::span<const RepairCohort> cohorts) const;

    friend bool operator==(const VotingPool&, const VotingPool&) = default;

private:
    std::int64_t size_;
    std::vector<VoterGroup> groups_;
    std::vector<std::string> warnings_;
    std::int64_t filled_ = 0;
    double opinion_ = 0.5;
    double health_ = 0.0;
    double admitted_wins_ = 0.0;
    double admitted_losses_ = 0.0;
};

// A pool of `size` citizens in one neutral group and no warnings.
[[nodiscard]] std::shared_ptr<const VotingPool> neutral_pool(std::int64_t size);

// The pool of a pair without any counts: POOL_SIZE neutral citizens.
inline const std::shared_ptr<const VotingPool> EMPTY_POOL = neutral_pool(static_cast<std::int64_t>(POOL_SIZE));

// The same size, groups and warnings with every group's opinion 0.5 and
// health 1.0 (the remainder too): a mirror game always has one winner and one
// loser of the same archetype.
[[nodiscard]] std::shared_ptr<const VotingPool> healthy_mirror(const VotingPool& pool);

}  // namespace lorvane::engine
