#pragma once

// What the GUI thread's stall probe keeps: every span longer than its
// threshold during which the thread did not return to its event loop, with
// what it was doing, and a summary of them for a development report.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::shell {

struct Stall {
    double milliseconds = 0.0;
    // Since the log began.
    double at_milliseconds = 0.0;
    std::string cause;

    bool operator==(const Stall&) const = default;
};

class StallLog {
public:
    // Spans of at most `threshold_milliseconds` are not stalls.
    explicit StallLog(double threshold_milliseconds);

    [[nodiscard]] double threshold_milliseconds() const noexcept { return threshold_; }
    // Keeps the span when it is longer than the threshold; true when it did.
    bool record(double milliseconds, double at_milliseconds, std::string_view cause);
    void clear() noexcept { stalls_.clear(); }

    // Every kept stall, in the order recorded.
    [[nodiscard]] const std::vector<Stall>& stalls() const noexcept { return stalls_; }
    [[nodiscard]] std::size_t count() const noexcept { return stalls_.size(); }
    // 0 when none.
    [[nodiscard]] double longest_milliseconds() const noexcept;
    // The `count` longest, longest first (the earlier first among equals).
    [[nodiscard]] std::vector<Stall> longest(std::size_t count) const;
    // {"threshold_ms", "count", "longest_ms", "p95_ms", "longest": [{"ms", "at_ms", "cause"}...]} with the ten
    // longest.
    [[nodiscard]] Value summary() const;

private:
    double threshold_;
    std::vector<Stall> stalls_;
};

// The nearest-rank percentile (0 < q <= 1) of the values; 0 when there are none.
[[nodiscard]] double nearest_rank_percentile(std::vector<double> values, double q);

}  // namespace lorvane::shell
