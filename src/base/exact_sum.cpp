#include "base/exact_sum.h"

#include <cmath>

namespace lorvane {

void ExactSum::push(double x) {
    if (spill_.empty()) {
        if (count_ < inline_.size()) {
            inline_[count_++] = x;
            return;
        }
        spill_.assign(inline_.begin(), inline_.end());
    }
    // Once spilled, the partials stay in spill_; its size is the capacity in use.
    if (count_ < spill_.size()) {
        spill_[count_++] = x;
    } else {
        spill_.push_back(x);
        ++count_;
    }
}

void ExactSum::add(double x) {
    if (!std::isfinite(x)) {
        special_ += x;
        has_special_ = true;
        return;
    }
    if (overflow_ != 0.0) return;
    double* p = partials();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count_; ++j) {
        double y = p[j];
        if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
        const double hi = x + y;
        const double lo = y - (hi - x);
        if (lo != 0.0) p[kept++] = lo;
        x = hi;
    }
    if (!std::isfinite(x)) {
        overflow_ = x;
        return;
    }
    count_ = kept;
    push(x);
}

double ExactSum::value() const noexcept {
    if (has_special_) return special_;
    if (overflow_ != 0.0) return overflow_;
    const double* p = partials();
    std::size_t n = count_;
    if (n == 0) return 0.0;
    double hi = p[--n];
    double lo = 0.0;
    // Add the partials from the largest down until the sum is inexact.
    while (n > 0) {
        const double x = hi;
        const double y = p[--n];
        hi = x + y;
        const double yr = hi - x;
        lo = y - yr;
        if (lo != 0.0) break;
    }
    // A half-way case rounds by the sign of the partials below: when they
    // point the same way as lo, the true sum lies beyond the half-way point.
    if (n > 0 && ((lo < 0.0 && p[n - 1] < 0.0) || (lo > 0.0 && p[n - 1] > 0.0))) {
        const double y = lo * 2.0;
        const double x = hi + y;
        const double yr = x - hi;
        if (y == yr) hi = x;
    }
    return hi;
}

double exact_sum(std::span<const double> addends) {
    ExactSum sum;
    for (const double x : addends) sum.add(x);
    return sum.value();
}

}  // namespace lorvane
