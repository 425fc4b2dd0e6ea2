#pragma once

// Wall-clock arithmetic shared with the publishing side: fixed-width time
// buckets, the grid of publication slots and timer waits, plus a small clock
// port that builds bucketed time contexts. Times are epoch seconds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace lorvane::contract {

inline constexpr std::string_view INVALID_BUCKET_WIDTH = "Invalid bucket width";
inline constexpr std::string_view INVALID_TIME_CONTEXT = "Invalid time context";

// The start of the width-second bucket that holds the time (rounded towards
// minus infinity).
[[nodiscard]] double bucket_start(double time, double width);

// The first slot strictly after the time on the grid offset + k * period.
[[nodiscard]] double next_publication_slot(double time, double period, double offset);

// Milliseconds until the deadline, rounded up and clamped to [1, 2147483647].
[[nodiscard]] std::int64_t deadline_wait_ms(double deadline, double now);

struct TimeContext {
    double now;
    double bucket_start;
    double cutoff;
    double next_boundary;

    friend bool operator==(const TimeContext&, const TimeContext&) = default;
};

// Reads a wall clock and a monotonic clock (the system's unless others are
// given) and builds bucketed time contexts.
class TimeBucketClock {
public:
    using Reader = std::function<double()>;

    TimeBucketClock() = default;
    explicit TimeBucketClock(Reader wall, Reader monotonic = {});

    [[nodiscard]] double wall_time() const;
    [[nodiscard]] double monotonic_time() const;

    // now (default the wall time), the bucket start of now, the cutoff
    // ((bucket start when aligning, else now) minus the lookback) and the next
    // bucket boundary.
    [[nodiscard]] TimeContext context(double width, std::optional<double> now = std::nullopt, double lookback = 0,
                                      bool align_cutoff = false) const;

private:
    Reader wall_;
    Reader monotonic_;
};

// The one shared clock on the system clocks.
extern const TimeBucketClock SYSTEM_CLOCK;

}  // namespace lorvane::contract
