/*
 * Decides whether a read of the videos page may start and ties each admitted read to a generation
 * number. The caller does the read itself and hands that number to complete; cancel makes it
 * stale.
 */
#include "features/history/replays/replay_refresh.h"

#include "features/history/replays/replay_metadata.h"

namespace lorvane::history {

bool ReplayRefreshCoordinator::activation_due(double monotonic) const noexcept {
    return !attempted_ || monotonic - last_attempt_ >= ACTIVATION_SECONDS;
}

ReplayRefreshDecision ReplayRefreshCoordinator::request(bool force, double fetched_at, double epoch,
                                                        double monotonic) {
    if (busy_) return {std::string(REFRESH_BUSY), generation_};
    // A fetched_at ahead of epoch gives a negative age, which counts as stale, so a clock set back
    // cannot keep an old list.
    const double age = epoch - fetched_at;
    if (!force && age >= 0 && age < CACHE_SECONDS) return {std::string(REFRESH_CACHED), generation_};
    ++generation_;
    busy_ = true;
    attempted_ = true;
    last_attempt_ = monotonic;
    return {std::string(REFRESH_READ), generation_};
}

bool ReplayRefreshCoordinator::complete(std::int64_t generation) noexcept {
    if (!busy_ || generation != generation_) return false;
    busy_ = false;
    return true;
}

void ReplayRefreshCoordinator::cancel() noexcept {
    ++generation_;
    busy_ = false;
}

}  // namespace lorvane::history
