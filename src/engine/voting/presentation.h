#pragma once

// Small rules that turn engine results into what the Advisor and the player
// pages show, without changing any evidence or ranking: the crew mood of the
// best positive route, the one sort order of opponent rows, the Advisor's
// wheel rows with the rare tail folded into "Other", and the explanations
// attached to scored matchups and decks.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/voting/opponent_mix.h"
#include "engine/voting/vote_blending.h"

namespace lorvane::engine {

// Moods by level 0 to 5, and their labels.
inline constexpr std::array<std::string_view, 6> MOODS{"terrified", "worried", "disappointed",
                                                        "normal",    "happy",   "ecstatic"};
inline constexpr std::array<std::string_view, 6> MOOD_LABELS{"Terrified", "Worried", "Disappointed",
                                                              "Normal",    "Happy",   "Ecstatic"};

// The name of the folded wheel row.
inline constexpr std::string_view OTHER_OPPONENTS = "Other";
inline constexpr std::string_view COVERAGE_SEMANTICS = "Repaired health of the 300-citizen pool";

// {"state", "label", "max_acceptance", "positive_route", "deck", "health"} of
// the ranking rows. A row is a positive route when its "winrate" is a finite
// number above 0.5, its health ("total_health", else "coverage", else 0) is
// finite, and, when it lists "matchups", one of them weighs above 0 and is
// not prior-only (a matchup without "prior_only" counts as prior-only). The
// best route has the highest health clamped to 0..1 (ties: the deck name
// that sorts last); the level is min(5, floor((health + 1e-12) x 5)).
[[nodiscard]] Value crew_mood(std::span<const Value> rows);

// The sort key of an opponent row: identified opponents first, then heavier
// weights, then case-folded names. The name is "opponent", else "name"; a
// name that is empty or starts with "uncharted", "unidentified", "unknown"
// or "new archetype" (trimmed and case-folded) is uncharted. A missing or
// non-finite weight counts as 0.
struct OpponentOrderKey {
    bool uncharted = false;
    double negative_weight = 0.0;
    std::string name;

    friend bool operator<(const OpponentOrderKey& a, const OpponentOrderKey& b) noexcept;
};

[[nodiscard]] OpponentOrderKey opponent_order(const Value& row);

// The wheel rows ({"opponent", "weight"}, the folded row with "_members"):
// positive weights, the field policy of advisor_encounters, renormalized to
// sum to 1; rows reaching the minimum share (except one named "Other") stay
// visible in opponent order, every other row is folded into one "Other" row
// placed last, its members in input order.
[[nodiscard]] std::vector<Value> advisor_wheel_rows(std::span<const Value> distribution,
                                                    double min_share = ADVISOR_MIN_OPPONENT_SHARE);

// The explanation of one scored matchup: "probability", "evidence_strength",
// "raw_matches", "source", "confidence" and "diagnostics" ("recipe",
// "derazaz" (the vote object), "matchup", "coverage", "global_fetch_errors",
// "target_group").
[[nodiscard]] Value matchup_explanation(const std::shared_ptr<const MatchupVote>& vote, const Value& own_archetype,
                                        const Value& opponent_archetype, const Value& fetch_errors,
                                        const Value& target_group);

// {"best", "worst"}: at most 5 rows each by "farm_value" descending and
// ascending, equal values in input order (a missing value counts as 0).
[[nodiscard]] Value score_explanation(std::span<const Value> rows);

}  // namespace lorvane::engine
