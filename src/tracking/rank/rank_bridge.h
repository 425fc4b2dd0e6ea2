#pragma once

// RankBridge: runs the scheduled rank reads on the owner's event loop. It owns
// the scheduler and one single-shot retry timer, starts each read on the
// owner's rank job lane and hands every accepted result to the owner's
// delivery handler. Owner's thread only; the reads themselves run on the
// lane's thread and come back through the loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/event_loop.h"
#include "runtime/job_lane.h"
#include "tracking/rank/rank_read_scheduler.h"

namespace lorvane::tracking {

inline constexpr std::string_view INVALID_NATIVE_RESPONSE = "Invalid native response";
// The quiet re-read of the current game after a delivery moved the scope.
inline constexpr double RESCOPED_GAME_READ_DELAY = 0.5;

// One blocking rank read (read_standard_rank in the application); runs on the
// lane's thread.
using RankReader = std::function<Value()>;
using RankContextSource = std::function<RankReadContext()>;
using RankDelivery = std::function<void(const RankReadRequestPtr& request, const RankMatchDelta& verdict,
                                        const Value& value, const std::string& error)>;

// True when the result carries no usable rank: no value, a region-only value,
// or Legend without a position.
[[nodiscard]] bool rank_missing(const Value& value);

// The timer interval for a delay in seconds: max(1, whole ms + 1).
[[nodiscard]] std::chrono::milliseconds rank_retry_interval(double delay_seconds);

class RankBridge {
public:
    RankBridge(std::shared_ptr<runtime::EventLoop> loop, std::shared_ptr<runtime::JobLane> lane, RankReader reader,
               RankContextSource context, RankDelivery deliver);
    ~RankBridge();
    RankBridge(const RankBridge&) = delete;
    RankBridge& operator=(const RankBridge&) = delete;

    // Asks the scheduler for a read under the current context, then pumps.
    void request(std::string game_key = {}, std::string queue_token = {}, bool quiet = false, double delay = 0);
    // Starts the next due read when the lane is free and arms the retry timer.
    void pump();
    // Closes the scheduler and stops the timer: no read starts afterwards and
    // late results are dropped.
    void close();

    [[nodiscard]] RankReadScheduler& scheduler() noexcept { return scheduler_; }
    [[nodiscard]] const RankReadScheduler& scheduler() const noexcept { return scheduler_; }
    [[nodiscard]] const runtime::LoopTimer& timer() const noexcept { return *timer_; }

    // The lane's completion of one read: binds it again, retries it or
    // delivers it, and pumps.
    void done(const RankReadRequestPtr& request, const Value& value, const std::string& error_text);

private:
    const std::shared_ptr<runtime::EventLoop> loop_;
    const std::shared_ptr<runtime::JobLane> lane_;
    const RankReader reader_;
    const RankContextSource context_;
    const RankDelivery deliver_;
    RankReadScheduler scheduler_;
    std::unique_ptr<runtime::LoopTimer> timer_;
    // Expires with the bridge, so a completion that comes later does nothing.
    std::shared_ptr<RankBridge*> self_;
};

}  // namespace lorvane::tracking
