/*
 * Summarises groups of like-minded citizens into a pool's opinion and health and works out how far
 * local evidence can raise that health. The constructor computes the aggregates once, and the
 * other methods read them without changing the pool. A changed form, such as the healthy mirror,
 * is therefore built as a new pool from edited groups, which makes the constructor derive
 * consistent aggregates again.
 */
#include "engine/voting/voting_pool.h"

#include <algorithm>
#include <map>

#include "base/exact_sum.h"

namespace lorvane::engine {

// With size 300, a ranked group of 200 at opinion 0.6 and health 0.9 plus 100 neutral citizens
// give an opinion of (120 + 50) / 300, about 0.567, and a health of 180 / 300 = 0.6. Filled is
// 200, with 120 wins and 80 losses.
VotingPool::VotingPool(std::int64_t size, std::vector<VoterGroup> groups, std::vector<std::string> warnings)
    : size_(size), groups_(std::move(groups)), warnings_(std::move(warnings)) {
    ExactSum opinion;
    ExactSum health;
    ExactSum wins;
    ExactSum losses;
    for (const VoterGroup& group : groups_) {
        opinion.add(static_cast<double>(group.count) * group.opinion);
        health.add(static_cast<double>(group.count) * group.health);
        // An empty rank marks the neutral remainder: it weighs on opinion and health above but is
        // not an admitted citizen.
        if (group.rank.empty()) continue;
        filled_ += group.count;
        wins.add(static_cast<double>(group.count) * group.opinion);
        losses.add(static_cast<double>(group.count) * (1.0 - group.opinion));
    }
    admitted_wins_ = wins.value();
    admitted_losses_ = losses.value();
    // The divisor is the declared size, not the sum of the counts, so the two should agree. A size
    // of 0 keeps opinion 0.5 and health 0.
    if (size_ > 0) {
        opinion_ = opinion.value() / static_cast<double>(size_);
        health_ = health.value() / static_cast<double>(size_);
    }
}

std::vector<Citizen> VotingPool::citizens() const {
    std::vector<Citizen> out;
    // A negative size is clamped first, since the cast to an unsigned type would ask for a huge
    // reservation.
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size_, 0)));
    for (const VoterGroup& group : groups_) {
        for (std::int64_t k = 0; k < group.count; ++k) {
            out.push_back({group.opinion, group.health, group.rank, group.window});
        }
    }
    return out;
}

RepairResult VotingPool::repaired_by_evidence(std::span<const RepairCohort> cohorts) const {
    std::vector<RepairCohort> order;
    order.reserve(cohorts.size());
    for (const RepairCohort& cohort : cohorts) {
        if (cohort.budget > 0 && cohort.health > 0.0) order.push_back(cohort);
    }
    if (order.empty() || size_ <= 0) return {std::min(1.0, health_), 0};
    // Going from the highest health down means that a citizen is moved at most once: wherever one
    // cohort puts it, no later cohort has a higher health.
    std::stable_sort(order.begin(), order.end(), [](const RepairCohort& a, const RepairCohort& b) {
        if (a.health != b.health) return a.health > b.health;
        return a.budget > b.budget;
    });

    // Groups of equal health merge into one entry, and the map's ascending keys let the least
    // healthy citizens be repaired first.
    std::map<double, std::int64_t> tally;
    for (const VoterGroup& group : groups_) {
        if (group.count > 0) tally[group.health] += group.count;
    }
    ExactSum gains;
    std::int64_t repaired = 0;
    std::vector<double> values;
    for (const RepairCohort& cohort : order) {
        std::int64_t budget = cohort.budget;
        // The values present when the visit starts, ascending.
        values.clear();
        // A copy of the keys is needed because the loop below erases and inserts tally entries
        // while it walks them.
        for (const auto& [value, count] : tally) values.push_back(value);
        for (const double value : values) {
            if (value >= cohort.health || budget <= 0) break;
            const auto at = tally.find(value);
            if (at == tally.end() || at->second == 0) continue;
            const std::int64_t moved = std::min(budget, at->second);
            at->second -= moved;
            if (at->second == 0) tally.erase(at);
            tally[cohort.health] += moved;
            // In the constructor's example, a cohort of health 0.5 and budget 60 lifts 60 of the
            // 100 citizens at 0, a gain of 30, so health goes from 0.6 to 0.6 + 30 / 300 = 0.7.
            // The 200 at 0.9 stay untouched.
            gains.add(static_cast<double>(moved) * (cohort.health - value));
            budget -= moved;
            repaired += moved;
        }
    }
    return {std::min(1.0, health_ + gains.value() / static_cast<double>(size_)), repaired};
}

// Relies on VoterGroup's defaults for opinion 0.5, health 0 and the empty rank, so filled is 0.
std::shared_ptr<const VotingPool> neutral_pool(std::int64_t size) {
    return std::make_shared<const VotingPool>(size, std::vector<VoterGroup>{VoterGroup{.count = size}});
}

// Edits a copy of the groups. Ranks and counts stay, so filled is unchanged and the admitted wins
// and losses become half of it each.
std::shared_ptr<const VotingPool> healthy_mirror(const VotingPool& pool) {
    std::vector<VoterGroup> groups = pool.groups();
    for (VoterGroup& group : groups) {
        group.opinion = 0.5;
        group.health = 1.0;
    }
    return std::make_shared<const VotingPool>(pool.size(), std::move(groups), pool.warnings());
}

}  // namespace lorvane::engine
