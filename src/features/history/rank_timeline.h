#pragma once

// The per-match rank trajectory of the recorded history, for the rank
// timeline chart, and the rank and result captions that the history table and
// journal cards share. Pure: works on the stored match records it is given.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/timestamps.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::history {

// The ladder leagues from best to worst; a league's index times 10 is the base
// of its ladder positions (Diamond 1 is 1, Bronze 10 is 50).
inline constexpr std::array<std::string_view, 5> LADDER_LEAGUES{"Diamond", "Platinum", "Gold", "Silver", "Bronze"};

// The most recent matches a timeline keeps.
inline constexpr std::size_t RANK_TIMELINE_LIMIT = 160;

struct RankPoint {
    Value record;
    double stamp = 0.0;  // epoch seconds of the play time, 0.0 when unreadable
    std::int64_t position = 0;
    std::string label;
    std::string result;  // "WIN", "LOSS" or "DRAW"

    friend bool operator==(const RankPoint&, const RankPoint&) = default;
};

struct RankTimeline {
    std::vector<RankPoint> points;  // oldest first
    double scale_best = 1.0;
    double scale_worst = 50.0;
    std::int64_t wins = 0;

    friend bool operator==(const RankTimeline&, const RankTimeline&) = default;
};

// Epoch seconds of played_at_utc, else played_at. A time without an offset is
// wall time in the zone (the local zone without one), a date alone its
// midnight there; empty, malformed or out-of-range text gives 0.0.
[[nodiscard]] double record_stamp(const Value& record, const date::time_zone* zone = nullptr);

// The positive legend_rank of a record whose rank is "legend" (trimmed, any
// case); nothing otherwise.
[[nodiscard]] std::optional<std::int64_t> legend_position(const Value& record);

// "Legend #1,234", "Gold 7", else the rank alone ("Legend", "Unknown").
[[nodiscard]] std::string rank_label(const Value& record);

// The chart position of a record on the league's scale: the Legend position
// for "Legend", the ladder position (1 to 50) for any other league text.
[[nodiscard]] std::optional<std::int64_t> rank_position(const Value& record, std::string_view league);

// The caption of a ladder position, clamped to 1 to 50: "Diamond 1" ..
// "Bronze 10".
[[nodiscard]] std::string ladder_label(double position);

// "WIN", "LOSS" or "DRAW": by the result word "WON", "LOST" or "TIED" (any
// case), else by the wins and losses counts.
[[nodiscard]] std::string match_result(const Value& record);

// The timeline of one league scale inside a history window and, when given,
// one region; the 160 most recent matches, oldest first. ValueError
// "Unknown history time window" for a window outside the history windows.
[[nodiscard]] RankTimeline build_rank_timeline(std::span<const Value> records, std::string_view league = "Legend",
                                               const std::optional<std::string>& region = std::nullopt,
                                               std::string_view window = "season",
                                               const std::optional<contract::ZonedInstant>& now = std::nullopt);

}  // namespace lorvane::history
