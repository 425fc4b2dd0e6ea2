#pragma once

// When the channel's videos page is read again: a list younger than
// CACHE_SECONDS is reused unless forced, one read runs at a time, and a
// completion counts only for the read it belongs to.

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::history {

inline constexpr std::string_view REFRESH_BUSY = "busy";
inline constexpr std::string_view REFRESH_CACHED = "cached";
inline constexpr std::string_view REFRESH_READ = "read";
// Opening the page starts a read at most this often (monotonic seconds).
inline constexpr double ACTIVATION_SECONDS = 60;

struct ReplayRefreshDecision {
    // REFRESH_BUSY, REFRESH_CACHED or REFRESH_READ.
    std::string kind;
    std::int64_t generation = 0;
    friend bool operator==(const ReplayRefreshDecision&, const ReplayRefreshDecision&) = default;
};

// Times are the wall (epoch) and monotonic readings of the caller's clock.
class ReplayRefreshCoordinator {
public:
    // At least ACTIVATION_SECONDS since the last admitted read; true before the first.
    [[nodiscard]] bool activation_due(double monotonic) const noexcept;
    ReplayRefreshDecision request(bool force, double fetched_at, double epoch, double monotonic);
    // Accepted only while busy and for the current generation.
    bool complete(std::int64_t generation) noexcept;
    // A new generation and not busy: a later completion is refused.
    void cancel() noexcept;

    [[nodiscard]] std::int64_t generation() const noexcept { return generation_; }
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    [[nodiscard]] double last_attempt() const noexcept { return last_attempt_; }

private:
    std::int64_t generation_ = 0;
    bool busy_ = false;
    bool attempted_ = false;
    double last_attempt_ = 0;
};

}  // namespace lorvane::history
