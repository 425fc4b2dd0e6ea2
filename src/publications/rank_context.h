#pragma once

// The player's rank as one calculation sees it, and the ten rank labels of
// the Global statistics. The statistics decoder asks a context for the labels
// it requests; the recommendation engine keys its calculations by it. Every
// context is valid: the constructor refuses what the rules below refuse, and
// make_rank_context reads untyped outside input (a detected rank, a command
// line) through the same rules.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::publications {

// The rank labels from the highest down. "All" stands for a rank that could
// not be detected and means the whole field.
inline constexpr std::array<std::string_view, 10> GLOBAL_RANKS{
    "Top 100", "Top 300", "Top 1000", "Legend", "Diamond", "Platinum", "Gold", "Silver", "Bronze", "All",
};

inline constexpr std::string_view DEFAULT_RANK = "Legend";
inline constexpr std::string_view ALL_RANKS = "All";

// The refusals of a context, in the order they are checked (ValueError).
inline constexpr std::string_view UNKNOWN_RANK_BUCKET = "Unknown rank bucket";
inline constexpr std::string_view INVALID_LEGEND_POSITION = "A Legend position must be a positive integer";
inline constexpr std::string_view INVALID_PREFERRED_FLOOR = "Preferred floor must be at or below the target rank";

// An immutable record of the player's rank: a GLOBAL_RANKS label, a Legend
// position (only with "Legend") and an optional preferred floor.
class RankContext {
public:
    RankContext() = default;
    // Refuses, in this order: a rank outside GLOBAL_RANKS (UNKNOWN_RANK_BUCKET);
    // a position with another rank than "Legend", or below 1
    // (INVALID_LEGEND_POSITION); a floor that is no GLOBAL_RANKS label or lies
    // before the first bucket (INVALID_PREFERRED_FLOOR).
    explicit RankContext(std::string rank, std::optional<std::int64_t> legend_position = std::nullopt,
                         std::optional<std::string> preferred_floor = std::nullopt);

    [[nodiscard]] const std::string& rank() const noexcept { return rank_; }
    [[nodiscard]] const std::optional<std::int64_t>& legend_position() const noexcept { return legend_position_; }
    [[nodiscard]] const std::optional<std::string>& preferred_floor() const noexcept { return preferred_floor_; }

    // The rank, except that "Legend" with a position becomes "Top 100" up to
    // 100, "Top 300" up to 300 and "Top 1000" up to 1000.
    [[nodiscard]] std::string_view effective_rank() const noexcept;
    // The tail of GLOBAL_RANKS from the effective rank to "All" inclusive; its
    // first label is the player's detected rank bucket. Never empty.
    [[nodiscard]] std::span<const std::string_view> buckets() const noexcept;
    // buckets().front(): the player's detected rank bucket.
    [[nodiscard]] std::string_view first_bucket() const noexcept { return buckets().front(); }
    // {"rank", "legend_position" (null when none)}, and "preferred_floor" when
    // one is set. A Global snapshot records the map of the context it was
    // decoded for.
    [[nodiscard]] Value to_dict() const;

    friend bool operator==(const RankContext&, const RankContext&) = default;

private:
    std::string rank_{DEFAULT_RANK};
    std::optional<std::int64_t> legend_position_;
    std::optional<std::string> preferred_floor_;
};

// A context from untyped input, refused as the constructor refuses, in the
// same order; besides, a position that is not an integer (a Boolean is not)
// is INVALID_LEGEND_POSITION and a floor that is not text is
// INVALID_PREFERRED_FLOOR. A null position or floor means none.
[[nodiscard]] RankContext make_rank_context(std::string_view rank, const Value& legend_position = {},
                                            const Value& preferred_floor = {});

}  // namespace lorvane::publications
