#pragma once

// Decoding of the statistics publication: one publication and the player's
// rank context become the Global snapshot the Advisor reads, with one view of
// archetype samples per requested rank and available window, the
// publication's identity and the voting payload. Pure: nothing is read or
// written, and the clock is read only when no time is passed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <date/date.h>

#include "base/value.h"
#include "publications/rank_context.h"
#include "publications/voting_payload.h"

namespace lorvane::account {

inline constexpr std::string_view GLOBAL_STANDARD_ONLY = "Global artifacts currently cover Standard only";
inline constexpr std::string_view STATS_ARTIFACT_UNSUPPORTED = "Unsupported direct stats artifact";
inline constexpr std::string_view STATS_IDENTITY_INVALID = "Direct stats artifact identity is invalid";
inline constexpr std::string_view STATS_UNIVERSE_MISMATCH = "Stats/card universe mismatch";
inline constexpr std::string_view NO_COMPATIBLE_VIEWS =
    "The active Stats publication has no compatible rank/window views.";

inline constexpr std::string_view STANDARD_FORMAT = "Standard";
// "history" of every decoded snapshot: a cached snapshot is reused at start-up
// only when it carries this value.
inline constexpr std::string_view RELEVANT_HISTORY = "relevant";

// A rank label and the publication's rank key it is read from.
struct RankKey {
    std::string_view label;
    std::string_view key;
};

class StatsArtifactDecoder {
public:
    // Window labels to window keys.
    static constexpr const auto& WINDOW_MAP = publications::WINDOWS;
    // Rank labels to cumulative rank keys, in view order.
    static constexpr std::array<RankKey, 9> RANK_MAP{{
        {"Top 100", "top100"},
        {"Top 300", "top300"},
        {"Top 1000", "top1000"},
        {"Legend", "legend"},
        {"Diamond", "diamond"},
        {"Platinum", "platinum"},
        {"Gold", "gold"},
        {"Silver", "silver"},
        {"Bronze", "bronze"},
    }};
    // The Legend intervals of a "five-v1" publication, one label each. The
    // two lower cohorts go to the labels that `five_v1_rank_key` picks.
    static constexpr std::array<RankKey, 3> FIVE_V1_LEGEND_MAP{{
        {"Top 100", "legend_1_100"},
        {"Top 300", "legend_101_300"},
        {"Top 1000", "legend_301_1000"},
    }};

    // The "five-v1" key shown under the label, given the requested labels, or
    // "" for none: the three Legend intervals as FIVE_V1_LEGEND_MAP;
    // "diamond_legend_1001_plus" under "Legend" when "Legend" is requested,
    // else under "Diamond"; "bronze_platinum" under the first of "Platinum",
    // "Gold", "Silver", "Bronze" that is requested, else under "Platinum".
    [[nodiscard]] static std::string_view five_v1_rank_key(std::string_view label,
                                                           std::span<const std::string_view> requested) noexcept;

    // The Global snapshot of the publication for the context (see the .cpp
    // for its members). Without `today` or `now` they come from the system
    // clock and the local time zone: `now` is the wall time and `today` its
    // local date. ValueError GLOBAL_STANDARD_ONLY for another format,
    // STATS_ARTIFACT_UNSUPPORTED unless the publication is a map of schema 2
    // or 3, STATS_IDENTITY_INVALID when its version, universe or classifier is
    // below 1, STATS_UNIVERSE_MISMATCH when an expected universe differs, and
    // STATS_COUNTS_OVERFLOW when a pair's totals leave int64. Malformed
    // archetype and "a" rows are skipped.
    [[nodiscard]] static Value decode(const Value& publication, const publications::RankContext& context,
                                      std::string_view patch, std::string_view format,
                                      std::optional<date::year_month_day> today = std::nullopt,
                                      std::optional<double> now = std::nullopt,
                                      std::optional<std::int64_t> expected_universe = std::nullopt);

    // Archetype index (decimal text) to {"name", "source", "class_name",
    // "archetype_id"}, in first-seen order; a later row of the same index
    // replaces the value. Rows that are not lists of at least 8 fields, whose
    // index or id does not read as an integer, with a negative index or an id
    // below 1 are skipped.
    [[nodiscard]] static Value archetypes(const Value& publication);
};

// The date in the computer's local time zone at the instant (epoch seconds).
// ValueError contract::INVALID_TIMESTAMP for an instant outside the years 1
// to 9999 or not finite.
[[nodiscard]] date::year_month_day local_date(double epoch_seconds);

// "YYYY-MM-DD".
[[nodiscard]] std::string date_text(const date::year_month_day& day);

}  // namespace lorvane::account
