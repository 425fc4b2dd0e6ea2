/*
 * Turns the published counts of one archetype pair into a voting pool. The walk in the header
 * hands over slices and warnings one by one, and the visitor here seats each slice, or notes the
 * warning, and answers whether to go on. Seats are given in walk order, so once the pool is full,
 * later slices and their warnings are not seen.
 */
#include "engine/voting/global_pools.h"

#include <algorithm>
#include <vector>

#include "base/error.h"

namespace lorvane::engine {

std::string CohortWarning::text() const {
    std::string out;
    out.reserve(rank.size() + 3 + window.size() + ending.size());
    out.append(rank).append(" / ").append(window).append(ending);
    return out;
}

namespace detail {

// Both positions or nothing: with either missing, the walk reads (0, 0) from each layer and yields
// no cohort, though it can still warn.
std::optional<PairPositions> pair_positions(const PublishedVotingIndex& index, ArchetypePair pair) noexcept {
    const std::optional<std::size_t> pilot = index.position(pair.pilot);
    const std::optional<std::size_t> opponent = index.position(pair.opponent);
    if (!pilot || !opponent) return std::nullopt;
    return PairPositions{*pilot, *opponent};
}

}  // namespace detail

std::shared_ptr<const VotingPool> build_global_voting_pool(const PublishedVotingIndex& index, ArchetypePair pair,
                                                           std::string_view target, std::int64_t size) {
    if (size < 1) throw ValueError(std::string(INVALID_POOL_SIZE));
    const auto target_index = static_cast<std::int64_t>(*rank_index(target_group(target)));

    std::vector<VoterGroup> groups;
    // At most one slice per rank group and window, and the remainder.
    groups.reserve(RANKS.size() * WINDOWS.size() + 1);
    std::vector<std::string> warnings;
    std::int64_t free = size;
    cumulative_cohort_differences(index, pair, [&](const CohortItem& item) {
        if (const auto* warning = std::get_if<CohortWarning>(&item)) {
            warnings.push_back(warning->text());
            // A warning takes no seat, so the walk goes on.
            return true;
        }
        const auto& cohort = std::get<DisjointCohort>(item);
        // Not zero, because the walk passes on a cohort only when it has at least one game; the
        // division below relies on this.
        const std::int64_t games = cohort.wins + cohort.losses;
        const std::int64_t admitted = std::min(free, games);
        // An integer percent divided once: the doubles of local evidence health.
        const std::int64_t percent =
            std::min<std::int64_t>(100, 100 - 20 * (static_cast<std::int64_t>(cohort.rank_index) - target_index)) -
            5 * static_cast<std::int64_t>(cohort.window_step);
        groups.push_back({.count = admitted,
                          .opinion = static_cast<double>(cohort.wins) / static_cast<double>(games),
                          .health = static_cast<double>(percent) / 100.0,
                          .rank = cohort.rank,
                          .window = cohort.window,
                          .available_matches = games});
        free -= admitted;
        // Stopping at zero means each visited cohort finds at least one free seat, given that size
        // starts at 1 or more.
        return free > 0;
    });
    if (free > 0) groups.push_back({.count = free});
    VotingPool pool(size, std::move(groups), std::move(warnings));
    if (pair.pilot == pair.opponent) return healthy_mirror(pool);
    return std::make_shared<const VotingPool>(std::move(pool));
}

}  // namespace lorvane::engine
