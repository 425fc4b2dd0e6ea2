/*
 * Seats the published games of one exact list, and then those of the rest of its archetype, in a
 * pool of fixed size, and blends such a pool with local evidence into a vote. The builder first
 * settles which pilot and opponent indexes the pair means. For each rank group it then takes
 * overlapping counts apart by subtraction: the group above, the list within its archetype, and the
 * previous window. The resulting slices draw on one seat counter shared by all groups, so earlier
 * groups are served first.
 */
#include "engine/voting/exact_deck_pool.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {
namespace {

using publications::WinLoss;

// The counts of one group and window. The exact games are taken to be part of the archetype's,
// which is what lets the rest be found by subtraction.
struct Totals {
    WinLoss exact;
    WinLoss archetype;
};

struct Slice {
    WinLoss counts;
    double health = 0.0;
    std::size_t step = 0;
};

// The result may be negative and is not clamped; below() catches that later, as its floor starts
// at (0, 0).
WinLoss minus(WinLoss a, WinLoss b) { return {a.wins - b.wins, a.losses - b.losses}; }

// One short component is enough: (5, 2) is below (4, 3) because 2 is less than 3, although the
// wins rose.
bool below(WinLoss value, WinLoss floor) { return value.wins < floor.wins || value.losses < floor.losses; }

}  // namespace

std::shared_ptr<const VotingPool> build_exact_deck_pool(const ExactDeckStatsIndex& stats,
                                                        const VotingPublication* publication,
                                                        std::string_view identity, const MatchupPair& pair,
                                                        std::string_view target, bool include_parent) {
    // Resolved before the publication is checked, so a target that target_group refuses throws
    // even when there is nothing to build from.
    const auto target_index = static_cast<std::int64_t>(*rank_index(target_group(target)));
    if (publication == nullptr) return EMPTY_POOL;

    std::optional<PublishedExactDeck> deck;
    if (const auto found = stats.decks().find(identity); found != stats.decks().end()) deck = found->second;
    std::optional<std::int64_t> pilot;
    if (deck) {
        const auto parent = stats.names().find(deck->parent);
        // The list's own parent is preferred because ids() holds one index per key. If indexes 4
        // and 9 share the pilot key and ids() holds 9, a list with parent 4 still reads the counts
        // of 4.
        if (parent != stats.names().end() && parent->second == pair.first) pilot = deck->parent;
    }
    if (!pilot) {
        if (const auto found = stats.ids().find(pair.first); found != stats.ids().end()) pilot = found->second;
    }
    const auto opponent_found = stats.ids().find(pair.second);
    if (!pilot || opponent_found == stats.ids().end()) return EMPTY_POOL;
    const std::int64_t opponent = opponent_found->second;
    const bool usable = deck && deck->parent == *pilot;

    const PublishedVotingIndex& index = *publication->index();
    const ArchetypePair archetype_pair{*pilot, opponent};
    // A null pointer makes totals() leave the exact counts at (0, 0), and it also avoids
    // triggering the first read of the rows for a list that cannot use them.
    const ExactDeckStatsIndex::ExactLayers* layers = usable ? &stats.exact_layers() : nullptr;

    const auto totals = [&](std::size_t group, std::size_t step) -> std::optional<Totals> {
        const PublishedVotingIndex::Layer* layer = index.layer(group, step);
        if (layer == nullptr) return std::nullopt;
        Totals result{.exact = {}, .archetype = index.counts(*layer, archetype_pair)};
        if (layers == nullptr) return result;
        for (const std::string_view rank : stats.group_keys()[group]) {
            const auto found = layers->find(std::pair<std::string_view, std::string_view>(rank, WINDOWS[step].key));
            // One missing rank key voids the whole group and window, since a partial sum would
            // understate the list and credit its games to the rest. A missing cell in a layer that
            // exists simply adds nothing.
            if (found == layers->end()) return std::nullopt;
            if (const auto cell = found->second.find({deck->deck_id, opponent}); cell != found->second.end()) {
                result.exact.wins += cell->second.wins;
                result.exact.losses += cell->second.losses;
            }
        }
        return result;
    };

    const std::int64_t size = static_cast<std::int64_t>(POOL_SIZE);
    std::vector<VoterGroup> groups;
    std::vector<std::string> warnings;
    std::int64_t free = size;
    const auto admit = [&](const std::vector<Slice>& slices, std::string_view rank,
                           const std::array<std::string_view, 3>& windows) {
        for (const Slice& slice : slices) {
            if (free <= 0) return;
            const std::int64_t games = slice.counts.wins + slice.counts.losses;
            // Skipping empty slices also keeps the win share below from dividing by zero.
            if (games <= 0) continue;
            const std::int64_t admitted = std::min(free, games);
            // The opinion uses the whole slice even when only part of it fits: 90 wins and 60
            // losses with 100 seats free give a count of 100, an opinion of 0.6 and 150 available
            // matches.
            groups.push_back({.count = admitted,
                              .opinion = static_cast<double>(slice.counts.wins) / static_cast<double>(games),
                              .health = slice.health,
                              .rank = rank,
                              .window = windows[slice.step],
                              .available_matches = games});
            free -= admitted;
        }
    };

    for (std::size_t group = 0; group < RANKS.size() && free > 0; ++group) {
        // The running counts start afresh for each group, since windows are compared only within
        // their own group.
        WinLoss previous_exact;
        WinLoss previous_rest;
        std::vector<Slice> exact_slices;
        std::vector<Slice> rest_slices;
        for (std::size_t step = 0; step < WINDOWS.size(); ++step) {
            const auto warn = [&](std::string_view ending) {
                std::string text(RANKS[group]);
                text += " / ";
                text += WINDOWS[step].label;
                text += ending;
                warnings.push_back(std::move(text));
            };
            std::optional<Totals> current = totals(group, step);
            if (!current) {
                warn(EXACT_WARNING_UNAVAILABLE);
                continue;
            }
            if (!stats.disjoint_ranks() && group >= 1 && group <= 3) {
                const std::optional<Totals> above = totals(group - 1, step);
                // No warning is needed here: the same missing totals were already reported when
                // the loop handled the group above.
                if (!above) continue;
                current->exact = minus(current->exact, above->exact);
                current->archetype = minus(current->archetype, above->archetype);
            }
            const WinLoss rest = include_parent ? minus(current->archetype, current->exact) : WinLoss{};
            // Both halves are judged together, so a fault in one drops the window for both. The
            // previous counts stay, and the next good window is measured from the last accepted
            // one.
            if (below(current->exact, previous_exact) || below(rest, previous_rest)) {
                warn(EXACT_WARNING_INCONSISTENT);
                continue;
            }
            // With target index 2, group 3 at step 1 gets 100 - 20 - 5 = 75, a health of 0.75.
            // Group 0 is capped at 100 before the window deduction, so at step 1 it gets 95.
            const std::int64_t percent =
                std::min<std::int64_t>(100, 100 - 20 * (static_cast<std::int64_t>(group) - target_index)) -
                5 * static_cast<std::int64_t>(step);
            const double health = static_cast<double>(std::max<std::int64_t>(0, percent)) / 100.0;
            exact_slices.push_back({minus(current->exact, previous_exact), health, step});
            rest_slices.push_back({minus(rest, previous_rest), health, step});
            previous_exact = current->exact;
            previous_rest = rest;
        }
        // Slices are collected for all windows before any is seated, so even the list's oldest
        // window comes ahead of the archetype's newest within a group.
        admit(exact_slices, RANKS[group], EXACT_DECK_WINDOWS);
        admit(rest_slices, RANKS[group], EXACT_ARCHETYPE_WINDOWS);
    }
    // The remaining seats go to one last group, so the counts of all groups add up to the pool
    // size.
    if (free > 0) groups.push_back({.count = free});
    return std::make_shared<const VotingPool>(size, std::move(groups), std::move(warnings));
}

std::shared_ptr<const MatchupVote> calculate_exact_deck_vote(const std::shared_ptr<const VotingPool>& pool,
                                                             const ExactVoteEvidence& evidence,
                                                             const StatsBlendSettings& settings,
                                                             bool global_enabled, std::string_view identity,
                                                             std::string_view archetype) {
    MatchupVote vote = blend_vote(pool, evidence.personal, evidence.fealt, settings,
                                  {.global_enabled = global_enabled,
                                   .mirror = false,
                                   .personal_repair = &evidence.archetype_personal,
                                   .fealt_repair = &evidence.archetype_fealt});
    vote.exact_deck = true;
    vote.deck_identity = std::string(identity);
    vote.archetype = std::string(archetype);
    // Adds up the game counts that the blend left in the vote, so it must follow blend_vote.
    vote.exact_games = vote.personal_games + vote.fealt_games;
    return std::make_shared<const MatchupVote>(std::move(vote));
}

}  // namespace lorvane::engine
