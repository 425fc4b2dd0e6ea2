/*
 * Checks each measurement and keeps the newest ones in two bounded rings, one for every sample and
 * one for the durations alone. The shortcuts for sizes, cache lookups and stale results, and the
 * timing scope, all end in record, which does the appending. Label, value and reason are checked
 * or normalised before the lock is taken, so a refused sample leaves both rings as they were.
 */
#include "runtime/calculation/performance_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "runtime/error_report.h"

namespace lorvane::runtime {

namespace {

constexpr std::size_t MAX_LABEL_LENGTH = 80;

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr bool is_label_char(char c) noexcept {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':' || c == '-';
}

double recorder_steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void check_label(std::string_view label) {
    if (!is_metric_label(label)) throw ValueError(std::string(EXPECTED_SHORT_STATIC_METRIC_LABEL));
}

// The answer is empty or a text from the fixed table, so a caller's free text never reaches a
// sample: "timeout" comes back as "other".
std::string_view stale_reason(std::string_view reason) noexcept {
    if (reason.empty()) return {};
    const auto* it = std::find(STALE_REASONS.begin(), STALE_REASONS.end(), reason);
    return it == STALE_REASONS.end() ? STALE_OTHER : *it;
}

}  // namespace

std::string_view metric_kind_name(MetricKind kind) noexcept {
    switch (kind) {
        case MetricKind::duration: return "duration";
        case MetricKind::size: return "size";
        case MetricKind::cache_hit: return "cache-hit";
        case MetricKind::cache_miss: return "cache-miss";
        case MetricKind::stale: return "stale";
        case MetricKind::counter: return "counter";
    }
    return "counter";
}

bool is_metric_label(std::string_view label) noexcept {
    if (label.empty() || label.size() > MAX_LABEL_LENGTH || !is_ascii_letter(label.front())) return false;
    return std::all_of(label.begin() + 1, label.end(), is_label_char);
}

PerformanceRecorder::PerformanceRecorder(std::int64_t limit, Clock clock)
    : limit_(limit), clock_(clock ? std::move(clock) : Clock(recorder_steady_seconds)) {
    if (limit < 0) throw ValueError(std::string(EXPECTED_NONNEGATIVE_METRIC_LIMIT));
}

PerformanceSample PerformanceRecorder::record(std::string_view label, MetricKind kind, double value,
                                              std::string_view reason) {
    check_label(label);
    // NaN compares false with both bounds, so the finite test has to catch it. Exactly 0 and
    // exactly 1e18 pass.
    if (!std::isfinite(value) || value < 0 || value > MAX_METRIC_VALUE) {
        throw ValueError(std::string(EXPECTED_FINITE_NONNEGATIVE_METRIC));
    }
    PerformanceSample sample{std::string(label), kind, value, std::string(stale_reason(reason))};
    // Comes after the checks, so a recorder with limit 0 still throws on bad input, and before the
    // ring, which would have no slot to hand out.
    if (limit_ == 0) return sample;
    const auto limit = static_cast<std::size_t>(limit_);
    std::lock_guard guard(lock_);
    // A full ring hands back its oldest slot with the old content still in it, so every field must
    // be overwritten. With limit 3 a fourth sample lands in slot 0 and next becomes 1; a copy then
    // reads slots 1, 2, 0.
    events_.append(limit) = sample;
    if (kind == MetricKind::duration) {
        DurationSample& slot = durations_.append(limit);
        slot.operation.assign(label);
        slot.seconds = value;
    }
    return sample;
}

// Members initialise in declaration order: the label is checked, then copied, and the clock is
// read last, so neither step counts into the measured time.
PerformanceRecorder::Scope::Scope(PerformanceRecorder& recorder, std::string_view label)
    : recorder_(recorder), label_((check_label(label), label)), started_(recorder.clock_()) {}

PerformanceRecorder::Scope::~Scope() {
    try {
        const double elapsed = recorder_.clock_() - started_;
        // A clock that answers no finite time gives nothing to record.
        if (std::isfinite(elapsed)) (void)recorder_.record(label_, MetricKind::duration, std::max(0.0, elapsed));
    } catch (...) {
        // Only a failed allocation can land here. A destructor must not
        // throw, and the measured work's own exception still passes on.
        report_uncaught("performance recorder", std::current_exception());
    }
}

PerformanceRecorder::Scope PerformanceRecorder::measure(std::string_view label) { return Scope(*this, label); }

PerformanceSample PerformanceRecorder::size(std::string_view label, std::int64_t count) {
    return record(label, MetricKind::size, count);
}

// Anything but a container returns before the label is looked at, so a bad label throws only when
// there is a size to record.
void PerformanceRecorder::shape(std::string_view label, const Value& value) {
    if (value.is_container()) (void)record(label, MetricKind::size, value.size());
}

PerformanceSample PerformanceRecorder::cache(std::string_view label, bool hit) {
    return record(label, hit ? MetricKind::cache_hit : MetricKind::cache_miss, 1.0);
}

PerformanceSample PerformanceRecorder::stale(std::string_view label, std::string_view reason) {
    return record(label, MetricKind::stale, 1.0, reason);
}

std::vector<DurationSample> PerformanceRecorder::samples() const {
    std::lock_guard guard(lock_);
    return durations_.copy();
}

std::vector<PerformanceSample> PerformanceRecorder::events() const {
    std::lock_guard guard(lock_);
    return events_.copy();
}

}  // namespace lorvane::runtime
