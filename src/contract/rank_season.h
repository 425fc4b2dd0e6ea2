#pragma once

// The rank a profile shows now on the shared calendar of ranked seasons,
// which start at 00:00 UTC on the first day of every month. Observations from
// an earlier season never carry over: without current evidence a profile
// shows Bronze 10 as a season reset. Stored observations are never edited.
//
// A rank observation is a map with "rank_league", "rank_level" (1 to 10, 1
// the best), "legend_rank" (1 the best) and "rank_at" (epoch seconds). A
// profile holds "region_ranks" (region key to observation) or, without it,
// the observation fields itself, plus "rank_region" and
// "rank_display_source".

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/value.h"
#include "contract/clock.h"

namespace lorvane::contract {

// League order, best first.
inline constexpr std::array<std::pair<std::string_view, int>, 6> LEAGUES{{
    {"LEGEND", 0},
    {"DIAMOND", 1},
    {"PLATINUM", 2},
    {"GOLD", 3},
    {"SILVER", 4},
    {"BRONZE", 5},
}};

inline constexpr std::string_view SEASON_RESET_SOURCE = "season-reset";
inline constexpr std::string_view OBSERVED_SOURCE = "observed";

// Epoch seconds of 00:00:00 UTC on the first day of the time's UTC month.
// ValueError INVALID_TIMESTAMP for a time outside the years 1 to 9999.
[[nodiscard]] std::int64_t season_start(double time);

// The projection: a map of exactly "rank_league", "rank_level",
// "legend_rank", "rank_at", "rank_region" and "rank_display_source", at now
// (the clock's wall time when absent). Never fails: unreadable observations
// are passed over, and a now outside the years 1 to 9999 keeps none and
// gives the reset with a null "rank_at".
[[nodiscard]] Value current_rank(const Value& profile, std::optional<double> now = std::nullopt,
                                 const TimeBucketClock& clock = SYSTEM_CLOCK);

// Whether the profile (a map) holds every field of its projection at now
// already, the same in kind and content: with_current_rank would give an
// equal copy of it.
[[nodiscard]] bool holds_current_rank(const Value& profile, double now);

// A copy of the profile with the six projection fields replaced where they
// are and appended where they are not; every other field stays. A profile
// that is not a map gives the projection alone.
[[nodiscard]] Value with_current_rank(const Value& profile, std::optional<double> now = std::nullopt,
                                      const TimeBucketClock& clock = SYSTEM_CLOCK);

}  // namespace lorvane::contract
