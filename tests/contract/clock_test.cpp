/*
 * Checks how times are rounded down to buckets, when the next publication is due, and how
 * TimeBucketClock derives its context from a supplied time source.
 */
#include "contract/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace lorvane::contract {
namespace {

TEST(Clock, Arithmetic) {
    EXPECT_EQ(bucket_start(-1, 1800), -1800);
    EXPECT_EQ(bucket_start(3599, 1800), 1800);
    EXPECT_EQ(bucket_start(1e300, 1800), std::floor(1e300 / 1800) * 1800);  // no integer overflow
    // A slot lies 300 after a bucket start, and the next one must be strictly later: 1800 gives
    // 2100, but 2100 itself moves on to 3900.
    EXPECT_EQ(next_publication_slot(1800, 1800, 300), 2100);
    EXPECT_EQ(next_publication_slot(2100, 1800, 300), 3900);
    EXPECT_EQ(next_publication_slot(2099.9, 1800, 300), 2100);
    EXPECT_EQ(next_publication_slot(1714587330, 1800, 300), 1714588500);
    EXPECT_EQ(next_publication_slot(1714587330, 10800, 300), 1714597500);
    const double now = 1714587330.25;
    EXPECT_EQ(deadline_wait_ms(now + 0.0001, now), 1);
    EXPECT_EQ(deadline_wait_ms(now - 5, now), 1);
    EXPECT_EQ(deadline_wait_ms(now + 2.5, now), 2500);
    // Thirty days is 2592000000 ms, so the wait is capped at the largest signed 32-bit value.
    EXPECT_EQ(deadline_wait_ms(now + 30 * 86400, now), 2147483647);
    EXPECT_EQ(deadline_wait_ms(std::nan(""), now), 1);
}

TEST(Clock, Context) {
    const TimeBucketClock clock([] { return 4000.0; }, [] { return 7.0; });
    EXPECT_EQ(clock.context(1800, std::nullopt, 100), (TimeContext{4000, 3600, 3900, 5400}));
    // With the flag set, the 100 is taken from the bucket start 3600 instead of from the time
    // 4000, giving 3500 rather than 3900.
    EXPECT_EQ(clock.context(1800, 4000.0, 100, true).cutoff, 3500);
    EXPECT_EQ(clock.monotonic_time(), 7.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double width : {0.0, -1.0, inf, std::nan("")}) {
        try {
            (void)clock.context(width);
            ADD_FAILURE();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Invalid bucket width");
        }
    }
    EXPECT_THROW((void)clock.context(1800, 4000.0, -1), ValueError);
    EXPECT_THROW((void)clock.context(1800, std::nan("")), ValueError);
    EXPECT_THROW((void)clock.context(1800, 4000.0, inf), ValueError);
    EXPECT_GT(SYSTEM_CLOCK.wall_time(), 1.7e9);
}

}  // namespace
}  // namespace lorvane::contract
