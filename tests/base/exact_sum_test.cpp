#include "base/exact_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lorvane {
namespace {

TEST(ExactSum, RoundsTheExactSumOnce) {
    struct Case {
        std::vector<double> addends;
        double sum;
    };
    const std::vector<Case> cases{
        {{}, 0.0},
        {std::vector<double>(10, 0.1), 1.0},
        // Half-way between two doubles only by the last partial: rounds up.
        {{1.0, std::ldexp(1.0, -53), std::ldexp(1.0, -105)}, 1.0000000000000002},
        // Exactly half-way: ties to even.
        {{1.0, std::ldexp(1.0, -53)}, 1.0},
        {{1e100, 1.0, -1e100, 1e-100, 1e50, -1.0, -1e50}, 1e-100},
        {{0.1, 0.2, -0.3}, 2.7755575615628914e-17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exact_sum(c.addends), c.sum) << c.addends.size() << " addends";
        ExactSum running;
        for (const double x : c.addends) running.add(x);
        EXPECT_EQ(running.value(), c.sum);
    }
}

TEST(ExactSum, KeepsManyPartialsAndSpecialValues) {
    // Addends of every binary scale need more partials than are kept inline.
    ExactSum spread;
    std::vector<double> addends;
    for (int e = -1000; e <= 1000; e += 20) addends.push_back(std::ldexp(1.0, e));
    for (const double x : addends) spread.add(x);
    for (const double x : addends) spread.add(-x);
    spread.add(3.5);
    EXPECT_EQ(spread.value(), 3.5);

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exact_sum(std::vector<double>{1.0, inf}), inf);
    EXPECT_TRUE(std::isnan(exact_sum(std::vector<double>{inf, -inf})));
    EXPECT_EQ(exact_sum(std::vector<double>{1.7e308, 1.7e308}), inf);
}

}  // namespace
}  // namespace lorvane
