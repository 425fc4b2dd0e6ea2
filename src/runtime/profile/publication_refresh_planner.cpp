/*
 * Builds a plan in one pass over the schedules: each is checked, its next slot computed, turned
 * into a timer wait and paired with the caller's version token. A bad schedule throws before the
 * plan is built, so the caller gets a whole plan or none. The result is a vector searched linearly
 * by name, which keeps the schedule order that a map would lose.
 */
#include "runtime/profile/publication_refresh_planner.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "contract/clock.h"

namespace lorvane::runtime {

namespace {

constexpr double SLOT_MARGIN_MS = 100;
constexpr double MINIMUM_WAIT_MS = 1000;
// The largest double below 2^63, so the conversion never overflows.
constexpr double MAXIMUM_WAIT_MS = 9223372036854774784.0;

std::int64_t wait_until(double slot, double now) {
    // For a slot 12.5 s ahead this gives 12500 + 100 = 12600 ms; one 0.25 s ahead gives 350, which
    // the clamp raises to 1000.
    const double wait = std::trunc((slot - now) * 1000.0) + SLOT_MARGIN_MS;
    return static_cast<std::int64_t>(std::clamp(wait, MINIMUM_WAIT_MS, MAXIMUM_WAIT_MS));
}

}  // namespace

const RefreshDeadline* PublicationRefreshPlan::find(std::string_view name) const noexcept {
    for (const auto& [key, deadline] : entries_) {
        // The pointer refers into the plan and must not outlive it.
        if (key == name) return &deadline;
    }
    return nullptr;
}

const RefreshDeadline& PublicationRefreshPlan::at(std::string_view name) const {
    if (const auto* deadline = find(name)) return *deadline;
    throw MissingKeyError(std::string(name));
}

PublicationRefreshPlan PublicationRefreshPlanner::plan(const Schedules& schedules, const Versions& versions,
                                                       double now) const {
    if (!std::isfinite(now)) throw ValueError(std::string(INVALID_PUBLICATION_CLOCK));
    std::vector<PublicationRefreshPlan::Entry> entries;
    entries.reserve(schedules.size());
    for (const auto& [name, schedule] : schedules) {
        if (!std::isfinite(schedule.period) || !(schedule.period > 0) || !std::isfinite(schedule.delay)) {
            throw ValueError(std::string(INVALID_PUBLICATION_SCHEDULE));
        }
        const double slot = contract::next_publication_slot(now, schedule.period, schedule.delay);
        const auto version = versions.find(name);
        // A schedule without a version gets a null Value instead of an error.
        RefreshDeadline deadline{slot, wait_until(slot, now), version == versions.end() ? Value() : version->second};
        // Init-captured: clang 14 cannot capture a structured binding.
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&wanted = name](const auto& e) { return e.first == wanted; });
        if (same != entries.end()) {
            same->second = std::move(deadline);
        } else {
            entries.emplace_back(name, std::move(deadline));
        }
    }
    return PublicationRefreshPlan(std::move(entries));
}

}  // namespace lorvane::runtime
