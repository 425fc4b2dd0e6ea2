#pragma once

// Plans the refresh deadlines of the publication schedules: for each schedule
// the next slot on its grid, the timer wait until just after it and the
// caller's version token for it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view INVALID_PUBLICATION_CLOCK = "Invalid publication clock";
inline constexpr std::string_view INVALID_PUBLICATION_SCHEDULE = "Invalid publication schedule";

// Slots fall at delay + k * period seconds of epoch time.
struct RefreshSchedule {
    double period = 1800;
    double delay = 300;

    friend bool operator==(const RefreshSchedule&, const RefreshSchedule&) = default;
};

struct RefreshDeadline {
    double next_at = 0;       // the slot, epoch seconds
    std::int64_t wait_ms = 0;  // milliseconds to wait from now
    Value version;            // the caller's token for the schedule, or null

    friend bool operator==(const RefreshDeadline&, const RefreshDeadline&) = default;
};

// The deadlines of one plan by schedule name, in schedule order. Read-only.
class PublicationRefreshPlan {
public:
    using Entry = std::pair<std::string, RefreshDeadline>;
    using const_iterator = std::vector<Entry>::const_iterator;

    explicit PublicationRefreshPlan(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
    [[nodiscard]] const RefreshDeadline* find(std::string_view name) const noexcept;
    // MissingKeyError naming the schedule when absent.
    [[nodiscard]] const RefreshDeadline& at(std::string_view name) const;

private:
    std::vector<Entry> entries_;
};

class PublicationRefreshPlanner {
public:
    // Schedules in order; a repeated name keeps its first place and takes the
    // later schedule.
    using Schedules = std::vector<std::pair<std::string, RefreshSchedule>>;
    using Versions = std::map<std::string, Value, std::less<>>;

    // Every schedule's next slot strictly after now and the wait until 100 ms
    // past it, at least 1000 ms. A now that is not finite is a ValueError
    // INVALID_PUBLICATION_CLOCK; a period that is not finite or not above 0, or
    // a delay that is not finite, is a ValueError INVALID_PUBLICATION_SCHEDULE.
    [[nodiscard]] PublicationRefreshPlan plan(const Schedules& schedules, const Versions& versions, double now) const;
};

}  // namespace lorvane::runtime
