/*
 * Places epoch times on regular grids and reads clocks that a caller may replace. The free
 * functions check none of their arguments, whereas context refuses bad input before it calls
 * bucket_start.
 */
#include "contract/clock.h"

#include <chrono>
#include <cmath>
#include <string>

#include "base/error.h"

namespace lorvane::contract {

// Floor, not truncation: with width 60 the time -1 falls in the bucket starting at -60, not 0.
double bucket_start(double time, double width) { return std::floor(time / width) * width; }

double next_publication_slot(double time, double period, double offset) {
    // With period 60 and offset 5, time 64 gives 65, and time 65, itself a slot, gives 125.
    return (std::floor((time - offset) / period) + 1) * period + offset;
}

std::int64_t deadline_wait_ms(double deadline, double now) {
    const double wait = std::ceil((deadline - now) * 1000.0);
    // Written as a negation so that NaN also ends up as 1, like a deadline already past. The upper
    // limit is tested before the cast, which is undefined for values out of range.
    if (!(wait >= 1.0)) return 1;
    if (wait >= 2147483647.0) return 2147483647;
    return static_cast<std::int64_t>(wait);
}

TimeBucketClock::TimeBucketClock(Reader wall, Reader monotonic)
    : wall_(std::move(wall)), monotonic_(std::move(monotonic)) {}

double TimeBucketClock::wall_time() const {
    if (wall_) return wall_();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double TimeBucketClock::monotonic_time() const {
    if (monotonic_) return monotonic_();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeContext TimeBucketClock::context(double width, std::optional<double> now, double lookback,
                                     bool align_cutoff) const {
    if (!std::isfinite(width) || width <= 0) throw ValueError(std::string(INVALID_BUCKET_WIDTH));
    const double at = now ? *now : wall_time();
    if (!std::isfinite(at) || !std::isfinite(lookback) || lookback < 0) {
        throw ValueError(std::string(INVALID_TIME_CONTEXT));
    }
    const double start = bucket_start(at, width);
    // For width 60, now 130 and lookback 10 the bucket is 120 to 180; the cutoff is 110 when
    // aligned, else 120.
    return TimeContext{at, start, (align_cutoff ? start : at) - lookback, start + width};
}

const TimeBucketClock SYSTEM_CLOCK;

}  // namespace lorvane::contract
