#pragma once

// PerformanceRecorder: bounded numeric evidence of how long operations took,
// how large their results were, how often caches hit and why late results
// were dropped. It takes only short static labels, six kinds and a fixed set
// of stale reasons, and keeps no payloads, keys, user data or error texts.
// Both queues are fixed-capacity rings, so memory stays bounded by the limit
// and a full ring reuses its slots. Any thread may record; the recorder's
// lock is the innermost of all and is held only to append and to copy.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_NONNEGATIVE_METRIC_LIMIT = "Expected a nonnegative metric limit";
inline constexpr std::string_view EXPECTED_SHORT_STATIC_METRIC_LABEL = "Expected a short static metric label";
inline constexpr std::string_view EXPECTED_FINITE_NONNEGATIVE_METRIC = "Expected a finite nonnegative metric";

inline constexpr std::int64_t DEFAULT_METRIC_LIMIT = 128;
inline constexpr double MAX_METRIC_VALUE = 1e18;

enum class MetricKind : std::uint8_t { duration, size, cache_hit, cache_miss, stale, counter };

// "duration", "size", "cache-hit", "cache-miss", "stale" or "counter".
[[nodiscard]] std::string_view metric_kind_name(MetricKind kind) noexcept;

// The reasons a stale sample may carry: the result gate's and the
// calculation channels' words. Any other non-empty reason is kept as "other".
inline constexpr std::array<std::string_view, 11> STALE_REASONS{
    "superseded",          "closed",       "channel-changed", "inputs-changed", "missing-input-versions",
    "invalid-time-context", "time-expired", "missing-result",  "worker-failed",  "queue-rejected",
    "other",
};
inline constexpr std::string_view STALE_OTHER = "other";
inline constexpr std::string_view STALE_SUPERSEDED = "superseded";

// True when the whole text is a letter followed by at most 79 letters,
// digits, "_", ".", ":" or "-".
[[nodiscard]] bool is_metric_label(std::string_view label) noexcept;

struct PerformanceSample {
    std::string operation;
    MetricKind kind = MetricKind::counter;
    double value = 1;
    std::string reason;

    friend bool operator==(const PerformanceSample&, const PerformanceSample&) = default;
};

struct DurationSample {
    std::string operation;
    double seconds = 0;

    friend bool operator==(const DurationSample&, const DurationSample&) = default;
};

class PerformanceRecorder {
public:
    // Monotonic seconds.
    using Clock = std::function<double()>;

    // A negative limit is a ValueError; 0 keeps nothing. Without a clock the
    // recorder reads the steady clock.
    explicit PerformanceRecorder(std::int64_t limit = DEFAULT_METRIC_LIMIT, Clock clock = {});
    PerformanceRecorder(const PerformanceRecorder&) = delete;
    PerformanceRecorder& operator=(const PerformanceRecorder&) = delete;

    [[nodiscard]] std::int64_t limit() const noexcept { return limit_; }

    // Checks the label, then the value (finite, 0 to 1e18), each a ValueError
    // that records nothing; then appends the sample to the events and, for a
    // duration, to the durations.
    PerformanceSample record(std::string_view label, MetricKind kind, double value = 1, std::string_view reason = {});
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    PerformanceSample record(std::string_view label, MetricKind kind, T value, std::string_view reason = {}) {
        return record(label, kind, static_cast<double>(value), reason);
    }
    // A boolean is no metric.
    PerformanceSample record(std::string_view label, MetricKind kind, bool value,
                             std::string_view reason = {}) = delete;

    // Records the elapsed seconds of its lifetime as a duration when it ends,
    // also while an exception unwinds (the exception passes on).
    class Scope {
    public:
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class PerformanceRecorder;
        Scope(PerformanceRecorder& recorder, std::string_view label);

        PerformanceRecorder& recorder_;
        std::string label_;
        double started_;
    };

    // The label is checked here, before the work starts.
    [[nodiscard]] Scope measure(std::string_view label);
    PerformanceSample size(std::string_view label, std::int64_t count);
    // The length of a map, list, tuple or set; any other value records nothing.
    void shape(std::string_view label, const Value& value);
    PerformanceSample cache(std::string_view label, bool hit);
    PerformanceSample stale(std::string_view label, std::string_view reason = STALE_SUPERSEDED);

    // The durations, oldest first.
    [[nodiscard]] std::vector<DurationSample> samples() const;
    // Every sample, oldest first.
    [[nodiscard]] std::vector<PerformanceSample> events() const;

private:
    // A ring of at most `limit` slots that grows to the limit, then reuses
    // its slots (and their text buffers) oldest first.
    template <class T>
    struct Ring {
        std::vector<T> slots;
        std::size_t next = 0;  // the oldest slot once full

        T& append(std::size_t limit) {
            if (slots.size() < limit) return slots.emplace_back();
            T& slot = slots[next];
            next = (next + 1) % limit;
            return slot;
        }
        [[nodiscard]] std::vector<T> copy() const {
            std::vector<T> out;
            out.reserve(slots.size());
            for (std::size_t i = 0; i < slots.size(); ++i) out.push_back(slots[(next + i) % slots.size()]);
            return out;
        }
    };

    const std::int64_t limit_;
    const Clock clock_;
    mutable std::mutex lock_;
    Ring<PerformanceSample> events_;   // guarded by lock_
    Ring<DurationSample> durations_;   // guarded by lock_
};

}  // namespace lorvane::runtime
