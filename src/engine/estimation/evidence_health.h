#pragma once

// How healthy each accepted record is as evidence for a target voting group,
// and the compression of a pair's accepted records into health cohorts. A
// record's health falls by 0.20 for each voting group its rank lies below
// the target and by 0.05 per window step of its age, on the schedule of the
// Global counts:
//
//   groups below the target   today   1-2 days old   3 or more days old
//   0 or above                1.00    0.95           0.90
//   1                         0.80    0.75           0.70
//   2                         0.60    0.55           0.50
//   3                         0.40    0.35           0.30
//   4                         0.20    0.15           0.10
//
// A pair's evidence is a handful of cohorts, whatever its number of games.

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/estimation/evidence_selection.h"

namespace lorvane::engine {

// The group of a record whose rank names no voting group.
inline constexpr std::string_view UNKNOWN_RANK = "Unknown rank";

struct EvidenceHealth {
    // 0..1; equal cohorts give bit-equal values.
    double health = 0.0;
    // A RANKS label, or UNKNOWN_RANK.
    std::string group;
    // A WINDOWS label.
    std::string window;

    friend bool operator==(const EvidenceHealth&, const EvidenceHealth&) = default;
};

// The health of an accepted record for a target (any label target_group
// accepts, else its ValueError): the window step of its age (0 today, 1 when
// below 3 days, else 2), its group (its "rank", where "Legend" with an
// integer "legend_rank" above 0 counts as "Top 100", "Top 300" or "Top 1000"
// by position) and max(0, min(100, 100 - 20 x groups below) - 5 x step) / 100.
// A record without a group has health 0.0 and group UNKNOWN_RANK. A
// "played_at" that is no date alone is a ValueError.
[[nodiscard]] EvidenceHealth individual_health(const Value& record, std::string_view target,
                                               std::chrono::sys_days today);

// One health cohort of one pair.
struct LocalEvidenceGroup {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    double health = 0.0;
    std::string rank;
    std::string window;

    [[nodiscard]] std::int64_t count() const noexcept { return wins + losses; }

    friend bool operator==(const LocalEvidenceGroup&, const LocalEvidenceGroup&) = default;
};

// The cohorts of one pair; local_evidence keeps their sums within int64.
struct LocalEvidence {
    std::vector<LocalEvidenceGroup> groups;

    [[nodiscard]] std::int64_t wins() const noexcept;
    [[nodiscard]] std::int64_t losses() const noexcept;
    [[nodiscard]] std::int64_t matches() const noexcept { return wins() + losses(); }

    friend bool operator==(const LocalEvidence&, const LocalEvidence&) = default;
};

// The accepted records compressed per pair: records of equal (health, group,
// window) sum into one cohort, cohorts in the order they first appear. A
// record whose counts would overflow its cohort's or its pair's sums is left
// out.
[[nodiscard]] std::map<MatchupPair, LocalEvidence> local_evidence(std::span<const Value> records,
                                                                  std::string_view target,
                                                                  std::chrono::sys_days today);
// The same with a memory of archetype keys kept by the caller over several
// calls.
[[nodiscard]] std::map<MatchupPair, LocalEvidence> local_evidence(std::span<const Value> records,
                                                                  std::string_view target,
                                                                  std::chrono::sys_days today, ArchetypeKeys& keys);

}  // namespace lorvane::engine
