/*
 * Checks a player's rank, Legend position and preferred floor, and derives from them the labels
 * that apply. Everything rests on a label's index in GLOBAL_RANKS, where a smaller index is a
 * higher rank. make_rank_context turns untyped values into typed ones and ends in the constructor,
 * which holds the range rules. The constructor in turn uses first_bucket(), and so buckets() and
 * effective_rank(), to judge the floor.
 */
#include "publications/rank_context.h"

#include <algorithm>
#include <utility>

#include "base/error.h"

namespace lorvane::publications {
namespace {

// The position of a label in GLOBAL_RANKS, GLOBAL_RANKS.size() when it is none.
std::size_t rank_position(std::string_view label) noexcept {
    return static_cast<std::size_t>(std::find(GLOBAL_RANKS.begin(), GLOBAL_RANKS.end(), label) - GLOBAL_RANKS.begin());
}

bool known_rank(std::string_view label) noexcept { return rank_position(label) < GLOBAL_RANKS.size(); }

}  // namespace

RankContext::RankContext(std::string rank, std::optional<std::int64_t> legend_position,
                         std::optional<std::string> preferred_floor)
    : rank_(std::move(rank)),
      legend_position_(legend_position),
      preferred_floor_(std::move(preferred_floor)) {
    if (!known_rank(rank_)) throw ValueError(std::string(UNKNOWN_RANK_BUCKET));
    if (legend_position_ && (rank_ != "Legend" || *legend_position_ < 1)) {
        throw ValueError(std::string(INVALID_LEGEND_POSITION));
    }
    // Needs the two checks above: with an unknown rank, buckets() would be empty and have no
    // front. For "Legend" at position 250 the first bucket is "Top 300", index 1, so the floor
    // "Top 100", index 0, is refused and "Top 300" itself passes.
    if (preferred_floor_ &&
        (!known_rank(*preferred_floor_) || rank_position(*preferred_floor_) < rank_position(first_bucket()))) {
        throw ValueError(std::string(INVALID_PREFERRED_FLOOR));
    }
}

std::string_view RankContext::effective_rank() const noexcept {
    if (rank_ == "Legend" && legend_position_) {
        // The limits are inclusive and tried from the smallest up: 100 gives "Top 100", 101 gives
        // "Top 300", and 1001 falls through to "Legend".
        const std::int64_t position = *legend_position_;
        if (position <= 100) return "Top 100";
        if (position <= 300) return "Top 300";
        if (position <= 1000) return "Top 1000";
    }
    // This view points into rank_, so it must not outlive the context.
    return rank_;
}

std::span<const std::string_view> RankContext::buckets() const noexcept {
    const std::string_view first = effective_rank();
    const auto found = std::find(GLOBAL_RANKS.begin(), GLOBAL_RANKS.end(), first);
    return {found, GLOBAL_RANKS.end()};
}

Value RankContext::to_dict() const {
    std::vector<Value::Entry> entries{
        {"rank", rank_},
        {"legend_position", legend_position_ ? Value(*legend_position_) : Value()},
    };
    if (preferred_floor_) entries.emplace_back("preferred_floor", *preferred_floor_);
    return Value::map(std::move(entries));
}

RankContext make_rank_context(std::string_view rank, const Value& legend_position, const Value& preferred_floor) {
    // Checked before the position's kind, so an unknown rank is reported first even when the
    // position is not an integer.
    if (!known_rank(rank)) throw ValueError(std::string(UNKNOWN_RANK_BUCKET));
    std::optional<std::int64_t> position;
    if (!legend_position.is_null()) {
        if (!legend_position.is_int()) throw ValueError(std::string(INVALID_LEGEND_POSITION));
        position = legend_position.as_int();
    }
    std::optional<std::string> floor;
    if (!preferred_floor.is_null()) {
        // The position's own checks come first, so they run before the floor's kind is looked at.
        if (!preferred_floor.is_string()) {
            (void)RankContext(std::string(rank), position);
            throw ValueError(std::string(INVALID_PREFERRED_FLOOR));
        }
        floor = preferred_floor.as_string();
    }
    return RankContext(std::string(rank), position, std::move(floor));
}

}  // namespace lorvane::publications
