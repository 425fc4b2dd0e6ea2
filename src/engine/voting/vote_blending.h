#pragma once

// One vote per directed archetype pair from three sources: the Global pool,
// the player's own games and the fealted players' games. Each source brings a
// population (how many healthy voices) and votes (how many of them say the
// pilot wins); the opinion is votes over population. The Global pool speaks
// louder the healthier it is, local evidence is amplified by its influence
// level and also repairs the pool's health. Every sum of fractions is exactly
// rounded, and products are taken left to right (count x health x
// amplification).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/value.h"
#include "engine/estimation/estimation_types.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/matchup_sample.h"
#include "engine/voting/voting_pool.h"

namespace lorvane::engine {

// The group of a sample: rank and window of evidence that has neither.
inline constexpr std::string_view SAMPLE_RANK = "Rank unavailable";
inline constexpr std::string_view SAMPLE_WINDOW = "All history";

// A source's evidence: health cohorts as they are, or a sample, which is one
// group of health 1.0 (SAMPLE_RANK, SAMPLE_WINDOW) when it has a game and no
// group otherwise.
using SourceEvidence = std::variant<LocalEvidence, MatchupSample>;

// One evidence group of a vote.
struct VoteEvidenceGroup {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double health = 0.0;
    std::string rank;
    std::string window;
    std::int64_t count = 0;
    double pop = 0.0;                    // count x health x amplification
    std::int64_t amplified_copies = 0;  // count x amplification

    friend bool operator==(const VoteEvidenceGroup&, const VoteEvidenceGroup&) = default;
};

// The blended vote of one directed pair with every intermediate value.
struct MatchupVote {
    double opinion = 0.5;
    double total_health = 0.0;  // the pool's health after repair
    double population = 0.0;    // global_pop + personal_pop + fealt_pop
    double global_pop = 0.0;
    double personal_pop = 0.0;
    double fealt_pop = 0.0;
    double global_opinion = 0.5;  // the pool's, after the Global-off or mirror form
    double global_health = 0.0;   // the pool's, before repair
    std::int64_t global_presence = 0;
    std::int64_t global_games = 0;  // the pool's admitted citizens
    std::int64_t personal_games = 0;
    std::int64_t fealt_games = 0;
    double global_wins = 0.0;
    double global_losses = 0.0;
    std::int64_t personal_wins = 0;
    std::int64_t personal_losses = 0;
    std::int64_t fealt_wins = 0;
    std::int64_t fealt_losses = 0;
    std::int64_t personal_amplification = 0;
    std::int64_t fealt_amplification = 0;
    double personal_health = 0.0;
    double fealt_health = 0.0;
    double personal_opinion = 0.5;
    double fealt_opinion = 0.5;
    std::vector<VoteEvidenceGroup> personal_groups;
    std::vector<VoteEvidenceGroup> fealt_groups;
    std::int64_t repaired_citizens = 0;
    std::int64_t repair_budget = 0;
    std::int64_t pool_size = 0;
    // The pool the vote was cast with (after the Global-off or mirror form);
    // its groups and warnings are the vote's global_groups and warnings.
    std::shared_ptr<const VotingPool> pool;

    // Set by callers.
    std::optional<bool> mirror_health_override;
    std::optional<bool> exact_deck;
    std::optional<std::string> deck_identity;
    std::optional<std::string> archetype;
    std::optional<std::int64_t> exact_games;

    [[nodiscard]] const std::vector<VoterGroup>& global_groups() const noexcept { return pool->groups(); }
    [[nodiscard]] const std::vector<std::string>& warnings() const noexcept { return pool->warnings(); }

    // The map of the vote: every key above in this order, "global_groups"
    // (maps of count, opinion, health, rank, window, available_matches) and
    // "warnings" after "pool_size", then the caller keys that are set.
    [[nodiscard]] Value to_value() const;
};

struct BlendOptions {
    bool global_enabled = true;
    bool mirror = false;
    // The evidence that repairs the pool for each local source; nullptr: the
    // source's own evidence.
    const SourceEvidence* personal_repair = nullptr;
    const SourceEvidence* fealt_repair = nullptr;
};

// The vote of the pool and the evidence:
//  1. Global off: the pool becomes one neutral group of its size without
//     warnings; else a mirror pair gets the pool's healthy mirror form.
//  2. Global presence gp = 20 x the Global level (0 when off); Global
//     population = 10 + (gp - 10) x pool health (0 when off).
//  3. Each local source with amplification a (its level): population = sum
//     of count x health x a, votes = sum of wins x health x a; its repair
//     cohorts are (health, count x a) of its repair evidence.
//  4. Opinion = (Global population x pool opinion + personal votes + fealt
//     votes) / total population, 0.5 when that is 0.
//  5. Total health and repaired citizens from the pool's repair by both
//     sources' repair cohorts together.
[[nodiscard]] MatchupVote blend_vote(const std::shared_ptr<const VotingPool>& pool, const SourceEvidence& personal,
                                     const SourceEvidence& fealt, const StatsBlendSettings& settings,
                                     const BlendOptions& options = {});
[[nodiscard]] std::shared_ptr<const MatchupVote> blend_pool(const std::shared_ptr<const VotingPool>& pool,
                                                            const SourceEvidence& personal,
                                                            const SourceEvidence& fealt,
                                                            const StatsBlendSettings& settings,
                                                            const BlendOptions& options = {});

// The same over borrowed evidence, for callers that keep evidence in maps
// (one of local or sample per source; a null local means the sample).
namespace detail {
struct EvidenceRef {
    const LocalEvidence* local = nullptr;
    MatchupSample sample;
};
[[nodiscard]] EvidenceRef evidence_ref(const SourceEvidence& evidence) noexcept;
[[nodiscard]] MatchupVote blend(const std::shared_ptr<const VotingPool>& pool, EvidenceRef personal,
                                EvidenceRef fealt, const StatsBlendSettings& settings, bool global_enabled,
                                bool mirror, EvidenceRef personal_repair, EvidenceRef fealt_repair);
}  // namespace detail

}  // namespace lorvane::engine
