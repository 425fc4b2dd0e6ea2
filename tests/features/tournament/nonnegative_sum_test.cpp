/*
 * Checks that a running sum of nonnegative doubles equals a reference exact sum through ties,
 * subnormals and overflow, and that it turns down addends it cannot take. A helper feeds the
 * addends one by one and reads the total at the end; fixed edge cases and then 3,000 pseudo-random
 * rows go through it and are compared for equality, not closeness. The generator starts from a
 * constant, so a failing trial number names the same row on every run.
 */
#include "features/tournament/nonnegative_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/exact_sum.h"

namespace lorvane::tournament {
namespace {

double sum_of(const std::vector<double>& addends) {
    NonnegativeSum sum;
    for (const double x : addends) EXPECT_TRUE(sum.add(x)) << x;
    return sum.value();
}

TEST(NonnegativeSum, AgreesWithTheExactSum) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double max = std::numeric_limits<double>::max();
    // max is 2^1024 - 2^971 and its last step is 2^971, so 2^970 is exactly half a step, while
    // 2^969 is a quarter and must leave max unchanged.
    const std::vector<std::vector<double>> cases = {
        {},
        {0.0, -0.0},
        {0.1, 0.2, 0.3},
        {1.0, std::ldexp(1.0, -53)},                        // a tie: stays even
        {1.0 + std::ldexp(1.0, -52), std::ldexp(1.0, -53)},  // a tie: rounds to even upwards
        {1.0, std::ldexp(1.0, -53), tiny},                 // just above the tie
        {tiny, tiny, tiny},
        {std::numeric_limits<double>::min(), tiny},
        {max, max},                                         // overflows to infinity
        {max, std::ldexp(1.0, 970)},                        // the tie at the top rounds to infinity
        {max, std::ldexp(1.0, 969)},
        {1e300, 1.0, 1e-300},
    };
    for (const auto& addends : cases) {
        EXPECT_EQ(sum_of(addends), exact_sum(addends)) << addends.size();
    }
    // Random rows over the whole exponent range, and rows of products like
    // the payoff rows.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<double> addends;
        const int count = 1 + static_cast<int>(next() % 60);
        for (int k = 0; k < count; ++k) {
            const double unit = static_cast<double>(next() >> 11) * std::ldexp(1.0, -53);
            if (trial % 2 == 0) {
                // unit is below 1 and the exponent runs from -1075 to 1024, so even the largest
                // addend is finite, though the row's sum may overflow.
                addends.push_back(std::ldexp(unit, static_cast<int>(next() % 2100) - 1075));
            } else {
                const double share = static_cast<double>(next() >> 11) * std::ldexp(1.0, -53);
                addends.push_back(unit * share);
            }
        }
        ASSERT_EQ(sum_of(addends), exact_sum(addends)) << trial;
    }
}

TEST(NonnegativeSum, RefusesWhatItCannotHold) {
    NonnegativeSum sum;
    EXPECT_TRUE(sum.add(0.5));
    EXPECT_FALSE(sum.add(-0.25));
    EXPECT_FALSE(sum.add(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(sum.add(std::numeric_limits<double>::quiet_NaN()));
    // Refused addends must leave the total untouched.
    EXPECT_EQ(sum.value(), 0.5);
}

}  // namespace
}  // namespace lorvane::tournament
