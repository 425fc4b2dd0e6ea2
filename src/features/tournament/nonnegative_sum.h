#pragma once

// Exactly rounded sums of nonnegative finite doubles, for the tournament's
// long rows of payoff × share products: the same answer as ExactSum (the
// exact real sum rounded once to the nearest double, ties to even) from a
// fixed-point accumulator that every finite double fits into, so an add is a
// few integer additions instead of a cascade of partials.

#include <array>
#include <cstdint>

namespace lorvane::tournament {

class NonnegativeSum {
public:
    // Adds x; false, adding nothing, for a negative (other than -0.0),
    // infinite or NaN addend, which the caller then sums otherwise.
    bool add(double x) noexcept;
    // The exactly rounded sum; +0.0 for none.
    [[nodiscard]] double value() const noexcept;

private:
    // 32 bits of the binary expansion per chunk, bit 0 of chunk 0 worth
    // 2^-1074; the upper halves take carries until the next normalisation.
    static constexpr int CHUNKS = 68;
    void normalise() noexcept;

    std::array<std::uint64_t, CHUNKS> chunks_{};
    std::uint32_t pending_ = 0;
};

}  // namespace lorvane::tournament
