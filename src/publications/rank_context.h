#pragma once

// The player's rank as one calculation sees it, and the ten rank labels of
// the Global statistics. The statistics decoder asks a context for the labels
// it requests; the recommendation engine keys its calculations by it.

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

// An immutable record of the player's rank: a GLOBAL_RANKS label, a Legend
// position (only with "Legend") and an optional preferred floor. The
// constructor is the one place a context is made, so its rules live there.
class RankContext {
public:
    RankContext() = default;
    explicit RankContext(std::string rank, std::optional<std::int64_t> legend_position = std::nullopt,
                         std::optional<std::string> preferred_floor = std::nullopt);

    [[nodiscard]] const std::string& rank() const noexcept { return rank_; }
    [[nodiscard]] const std::optional<std::int64_t>& legend_position() const noexcept { return legend_position_; }
    [[nodiscard]] const std::optional<std::string>& preferred_floor() const noexcept { return preferred_floor_; }

    // The rank, except that "Legend" with a position becomes "Top 100" up to
    // 100, "Top 300" up to 300 and "Top 1000" up to 1000.
    [[nodiscard]] std::string_view effective_rank() const noexcept;
    // The tail of GLOBAL_RANKS from the effective rank to "All" inclusive; its
    // first label is the player's detected rank bucket. A rank outside
    // GLOBAL_RANKS has none.
    [[nodiscard]] std::span<const std::string_view> buckets() const noexcept;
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

}  // namespace lorvane::publications
