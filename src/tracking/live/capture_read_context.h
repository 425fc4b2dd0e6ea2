#pragma once

// CaptureReadContext: the frozen rank and region knowledge that the window
// hands to one capture step. It is made on the GUI thread from copies of the
// window's rank maps and is then only read, by the capture worker; its maps
// are shared immutable values, so copies of the context cost nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/encoding/capture_failure.h"
#include "tracking/live/rank_book.h"

namespace lorvane::tracking {

// Rank reads at most this many seconds old count as the recent rank.
inline constexpr double RECENT_RANK_SECONDS = 60;

class CaptureReadContext {
public:
    // Epoch seconds.
    using WallClock = std::function<double()>;

    // Freezes the four maps and stamps requested_at with the clock (the
    // system's wall clock when none is given).
    [[nodiscard]] static CaptureReadContext create(RankPairMap ranks, RankLevelMap levels, TextMap regions,
                                                   RankPairMap queue_ranks, RankPair recent_rank,
                                                   std::optional<std::int64_t> recent_level, double last_success_at,
                                                   std::string active_region, const WallClock& clock = {});
    // An empty context: nothing ranked, no recent read, region "UNKNOWN".
    CaptureReadContext();

    // The context of a game that started in this step: the rank and level
    // read for its queue token, else "Unknown"; an "Unknown" one takes the
    // recent rank and level when the last successful read happened at most
    // 60 s before requested_at (and not after it). The region is the active
    // region.
    [[nodiscard]] capture::CaptureContext started(std::string_view game_key, std::string_view queue_token) const;
    // The context of a finished game: its rank from `ranks` (with its level
    // and region, "UNKNOWN" when none), else the started context, else the
    // default context.
    [[nodiscard]] capture::CaptureContext completed(std::string_view game_key,
                                                    const std::optional<capture::CaptureContext>& started) const;

    [[nodiscard]] const RankPairMap& ranks() const noexcept { return *ranks_; }
    [[nodiscard]] const RankLevelMap& levels() const noexcept { return *levels_; }
    [[nodiscard]] const TextMap& regions() const noexcept { return *regions_; }
    [[nodiscard]] const RankPairMap& queue_ranks() const noexcept { return *queue_ranks_; }
    [[nodiscard]] const RankPair& recent_rank() const noexcept { return recent_rank_; }
    [[nodiscard]] const std::optional<std::int64_t>& recent_level() const noexcept { return recent_level_; }
    [[nodiscard]] double last_success_at() const noexcept { return last_success_at_; }
    [[nodiscard]] const std::string& active_region() const noexcept { return active_region_; }
    [[nodiscard]] double requested_at() const noexcept { return requested_at_; }

private:
    std::shared_ptr<const RankPairMap> ranks_;
    std::shared_ptr<const RankLevelMap> levels_;
    std::shared_ptr<const TextMap> regions_;
    std::shared_ptr<const RankPairMap> queue_ranks_;
    RankPair recent_rank_;
    std::optional<std::int64_t> recent_level_;
    double last_success_at_ = 0;
    std::string active_region_ = "UNKNOWN";
    double requested_at_ = 0;
};

}  // namespace lorvane::tracking
