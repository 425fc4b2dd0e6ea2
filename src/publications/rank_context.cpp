#include "publications/rank_context.h"

#include <algorithm>
#include <utility>

namespace lorvane::publications {

RankContext::RankContext(std::string rank, std::optional<std::int64_t> legend_position,
                         std::optional<std::string> preferred_floor)
    : rank_(std::move(rank)),
      legend_position_(legend_position),
      preferred_floor_(std::move(preferred_floor)) {}

std::string_view RankContext::effective_rank() const noexcept {
    if (rank_ == "Legend" && legend_position_) {
        const std::int64_t position = *legend_position_;
        if (position <= 100) return "Top 100";
        if (position <= 300) return "Top 300";
        if (position <= 1000) return "Top 1000";
    }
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

}  // namespace lorvane::publications
