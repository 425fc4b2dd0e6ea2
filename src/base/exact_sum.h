#pragma once

// Exactly rounded sums of doubles: the exact real sum of the addends, rounded
// once to the nearest double with ties to even. Kept as non-overlapping
// partial sums (Shewchuk), with the final half-way correction that a plain
// last rounding of the partials would miss. Compensated (Kahan or Neumaier)
// summation is close but not always equal.
//
// Non-finite addends are summed apart: the result is then their plain sum
// (an infinity, or NaN for opposite infinities or any NaN). A sum of finite
// addends whose partials overflow is the infinity of that sign.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace lorvane {

class ExactSum {
public:
    ExactSum() = default;

    // Only a sum of more than 32 partials allocates.
    void add(double x);
    // The exactly rounded sum of everything added so far.
    [[nodiscard]] double value() const noexcept;

private:
    [[nodiscard]] double* partials() noexcept { return spill_.empty() ? inline_.data() : spill_.data(); }
    [[nodiscard]] const double* partials() const noexcept {
        return spill_.empty() ? inline_.data() : spill_.data();
    }
    void push(double x);

    // Most sums need a handful of partials; more go to the heap.
    // Only the first count_ are ever read.
    std::array<double, 32> inline_;
    std::vector<double> spill_;
    std::size_t count_ = 0;
    double special_ = 0.0;  // plain sum of the non-finite addends
    bool has_special_ = false;
    double overflow_ = 0.0;  // the infinity of an overflowed finite sum
};

[[nodiscard]] double exact_sum(std::span<const double> addends);

}  // namespace lorvane
