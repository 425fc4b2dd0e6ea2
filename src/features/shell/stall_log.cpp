/*
 * Collects the spans that exceed a fixed threshold and condenses them for a report. `record` is
 * the sole way into the list, and the other methods read that list without changing its order.
 * `summary` combines them: it ranks the entries through `longest` and passes a separate copy of
 * the durations to `nearest_rank_percentile`, which sorts what it is given.
 */
#include "features/shell/stall_log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lorvane::shell {

namespace {

constexpr std::size_t STALL_SUMMARY_ENTRIES = 10;

}  // namespace

StallLog::StallLog(double threshold_milliseconds) : threshold_(threshold_milliseconds) {}

bool StallLog::record(double milliseconds, double at_milliseconds, std::string_view cause) {
    // Written as a negated comparison so that a NaN duration is refused too; a stored NaN would
    // break the ordering that the sorts below depend on.
    if (!(milliseconds > threshold_)) return false;
    stalls_.push_back(Stall{milliseconds, at_milliseconds, std::string(cause)});
    return true;
}

double StallLog::longest_milliseconds() const noexcept {
    double longest = 0.0;
    for (const Stall& stall : stalls_) longest = std::max(longest, stall.milliseconds);
    return longest;
}

std::vector<Stall> StallLog::longest(std::size_t count) const {
    // Works on a copy, since `stalls()` promises the order of recording.
    std::vector<Stall> sorted = stalls_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Stall& a, const Stall& b) { return a.milliseconds > b.milliseconds; });
    if (sorted.size() > count) sorted.resize(count);
    return sorted;
}

Value StallLog::summary() const {
    std::vector<double> durations;
    durations.reserve(stalls_.size());
    for (const Stall& stall : stalls_) durations.push_back(stall.milliseconds);
    std::vector<Value> entries;
    for (const Stall& stall : longest(STALL_SUMMARY_ENTRIES)) {
        entries.push_back(Value::map({{"ms", Value(stall.milliseconds)},
                                      {"at_ms", Value(stall.at_milliseconds)},
                                      {"cause", Value(stall.cause)}}));
    }
    return Value::map({{"threshold_ms", Value(threshold_)},
                       {"count", Value(static_cast<std::int64_t>(stalls_.size()))},
                       {"longest_ms", Value(longest_milliseconds())},
                       {"p95_ms", Value(nearest_rank_percentile(std::move(durations), 0.95))},
                       {"longest", Value::list(std::move(entries))}});
}

double nearest_rank_percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(q * static_cast<double>(values.size()));
    // Rank counts from 1. With 30 values and q = 0.95, 28.5 rounds up to rank 29, index 28. The
    // lower clamp keeps a rank of 0 from wrapping round when 1 is subtracted.
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(values.size()))) - 1;
    return values[index];
}

}  // namespace lorvane::shell
