/*
 * Reads four whole numbers from the payload and picks the layout they fit. A Legend position wins
 * over everything else, then comes a league with a level from 1 to 10, and last the star level,
 * which runs through five ranks of ten levels each. Numbers that fit none of these are refused as
 * a rank that is not available yet.
 */
#include "tracking/rank/rank_payload.h"

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::tracking {

namespace {

// Absent and null read as 0; anything the integer rule cannot read is refused.
std::int64_t field(const Value& current, std::string_view name) {
    const Value* value = current.find(name);
    if (value == nullptr || value->is_null()) return 0;
    const std::optional<std::int64_t> read = read_int(*value);
    if (!read) throw ValueError(std::string(RANK_FIELD_NOT_INTEGER) + std::string(name));
    return *read;
}

// League ids of the league-and-level layout: 5 Bronze up to 1 Diamond.
std::string_view league_rank(std::int64_t league) {
    if (league < 1 || league > 5) return {};
    // League 5 gives index 0, Bronze, and league 1 gives index 4, Diamond; the range check keeps
    // the index off Legend at 5.
    return RANK_NAMES[static_cast<std::size_t>(5 - league)];
}

Value ladder(std::string_view rank, std::int64_t level) {
    return Value::map({{"rank", Value(rank)},
                       {"rank_level", Value(level)},
                       {"legend_rank", Value()},
                       {"label", Value(std::string(rank) + " " + std::to_string(level))}});
}

}  // namespace

Value decode_rank(const Value& current) {
    if (!current.is_map()) throw ValueError(std::string(RANK_PAYLOAD_NOT_OBJECT));
    const std::int64_t legend = field(current, "LegendRank");
    const std::int64_t league = field(current, "LeagueId");
    const std::int64_t rank_value = field(current, "RankValue");
    const std::int64_t star = field(current, "StarLevel");

    if (legend > 0) {
        return Value::map({{"rank", Value(LEGEND_RANK_NAME)},
                           {"legend_rank", Value(legend)},
                           {"label", Value("Legend #" + std::to_string(legend))}});
    }
    if (rank_value >= 1 && rank_value <= 10 && !league_rank(league).empty()) {
        return ladder(league_rank(league), rank_value);
    }
    // Star 51 is Legend with no known position, which rank_missing counts as missing. It has to be
    // handled before the next check, which refuses stars above 50.
    if (league == 5 && star == 51) {
        return Value::map({{"rank", Value(LEGEND_RANK_NAME)}, {"legend_rank", Value()}, {"label", Value(LEGEND_RANK_NAME)}});
    }
    if (league != 5 || star < 1 || star > 50) throw ValueError(std::string(RANK_NOT_AVAILABLE_YET));
    // Ten stars make a rank, and levels count down within it: star 23 gives index 22 / 10 = 2 and
    // level 10 - 2, so Gold 8; star 50 gives Diamond 1.
    return ladder(RANK_NAMES[static_cast<std::size_t>((star - 1) / 10)], 10 - ((star - 1) % 10));
}

}  // namespace lorvane::tracking
