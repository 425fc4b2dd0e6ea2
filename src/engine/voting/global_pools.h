#pragma once

// The Global voting pool of one directed archetype pair: the published
// counts cut into disjoint slices (highest voting group first, freshest
// window first), each admitted as one group of citizens until the pool is
// full.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/estimation/rank_targets.h"
#include "engine/voting/published_voting_index.h"
#include "engine/voting/voting_pool.h"

namespace lorvane::engine {

// ValueError: a pool size below 1.
inline constexpr std::string_view INVALID_POOL_SIZE = "Voting pool size must be a positive integer";

// The endings of a slice warning.
inline constexpr std::string_view WARNING_UNAVAILABLE = ": unavailable";
inline constexpr std::string_view WARNING_OVERLAP_UNCHECKED = ": overlap cannot be checked";
inline constexpr std::string_view WARNING_INCONSISTENT = ": inconsistent cumulative counts";

// A slice that could not be taken: "<group> / <window><ending>".
struct CohortWarning {
    std::string_view rank;
    std::string_view window;
    std::string_view ending;

    [[nodiscard]] std::string text() const;

    friend bool operator==(const CohortWarning&, const CohortWarning&) = default;
};

using CohortItem = std::variant<DisjointCohort, CohortWarning>;

// The disjoint slices and warnings of one pair, handed to the visitor in
// order (groups from "Top 100" down, within each the windows in order) until
// it answers false. Within a group the running total of the previous window
// starts at (0, 0). For each (group, window):
//  1. a missing layer warns WARNING_UNAVAILABLE (the running total stays);
//  2. the pair's counts of the layer, (0, 0) without an entry;
//  3. in the cumulative layout the three middle groups subtract the counts of
//     the group above in the same window; a missing layer there warns
//     WARNING_OVERLAP_UNCHECKED;
//  4. the running total is subtracted; a negative difference warns
//     WARNING_INCONSISTENT and leaves the running total;
//  5. the running total becomes this window's counts, and a difference with
//     at least one game is a cohort.
template <class Visitor>
void cumulative_cohort_differences(const PublishedVotingIndex& index, ArchetypePair pair, Visitor&& visitor);

// The pool of the pair for the target (any label target_group accepts, else
// its ValueError): each cohort of m games admits min(free seats, m) citizens
// as one group of opinion wins / m, health (min(100, 100 - 20 x (cohort group
// - target group)) - 5 x window step) / 100 and available matches m; warnings
// are kept in order, and the walk stops once no seat is free. Free seats are
// one neutral group at the end. A mirror pair gets its healthy mirror form.
// A size below 1 is INVALID_POOL_SIZE.
[[nodiscard]] std::shared_ptr<const VotingPool> build_global_voting_pool(const PublishedVotingIndex& index,
                                                                         ArchetypePair pair,
                                                                         std::string_view target = "Top 100",
                                                                         std::int64_t size = 300);

// ---- implementation

namespace detail {
// The pair's positions in the index, or nothing when either has none.
struct PairPositions {
    std::size_t pilot;
    std::size_t opponent;
};
[[nodiscard]] std::optional<PairPositions> pair_positions(const PublishedVotingIndex& index,
                                                          ArchetypePair pair) noexcept;
}  // namespace detail

template <class Visitor>
void cumulative_cohort_differences(const PublishedVotingIndex& index, ArchetypePair pair, Visitor&& visitor) {
    const std::optional<detail::PairPositions> at = detail::pair_positions(index, pair);
    const auto counts = [&](const PublishedVotingIndex::Layer& layer) -> WinLoss {
        return at ? layer.at(at->pilot, at->opponent) : WinLoss{};
    };
    for (std::size_t group = 0; group < RANKS.size(); ++group) {
        WinLoss running;
        for (std::size_t step = 0; step < WINDOWS.size(); ++step) {
            const auto warn = [&](std::string_view ending) {
                return visitor(CohortItem(CohortWarning{RANKS[group], WINDOWS[step].label, ending}));
            };
            const PublishedVotingIndex::Layer* layer = index.layer(group, step);
            if (layer == nullptr) {
                if (!warn(WARNING_UNAVAILABLE)) return;
                continue;
            }
            WinLoss current = counts(*layer);
            if (!index.disjoint_ranks() && group >= 1 && group <= 3) {
                const PublishedVotingIndex::Layer* above = index.layer(group - 1, step);
                if (above == nullptr) {
                    if (!warn(WARNING_OVERLAP_UNCHECKED)) return;
                    continue;
                }
                const WinLoss upper = counts(*above);
                current = {current.wins - upper.wins, current.losses - upper.losses};
            }
            // Counts below 0 are inconsistent whatever the running total.
            if (current.wins < 0 || current.losses < 0 || current.wins < running.wins ||
                current.losses < running.losses) {
                if (!warn(WARNING_INCONSISTENT)) return;
                continue;
            }
            const WinLoss difference{current.wins - running.wins, current.losses - running.losses};
            running = current;
            if (difference.wins + difference.losses > 0) {
                if (!visitor(CohortItem(DisjointCohort{RANKS[group], group, WINDOWS[step].label, step,
                                                       difference.wins, difference.losses}))) {
                    return;
                }
            }
        }
    }
}

}  // namespace lorvane::engine
