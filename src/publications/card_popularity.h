#pragma once

// The card popularity report: a daily publication that grades every card
// position of one card universe into four usage categories, per rank cohort,
// over the last 3 days and optionally since the current expansion began.
// This is the reading half the client runs: the report is validated against
// the active universe before anything reads its categories, and a report
// that fails validation is treated by its readers as absent. The publishing
// half is in popularity_publication.h.

#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/value.h"

namespace lorvane::publications::popularity {

inline constexpr std::int64_t WINDOW_SECONDS = 259200;  // 3 days
// The rank cohorts, in this order.
inline constexpr std::array<std::string_view, 2> COHORTS{"bronze_platinum", "diamond_legend"};
// The daily publication time, in the zone.
inline constexpr std::string_view TIMEZONE = "Europe/Bucharest";
inline constexpr std::string_view SCHEDULE = "17:00";
// How often the rolling evidence drops rows older than its retention start.
inline constexpr std::int64_t PRUNE_SECONDS = 3600;

// The grading policy published inside every report.
struct UsagePolicy {
    std::string_view version = "usage-v1";
    std::int64_t extreme_min_reports = 20;
    std::int64_t important_min_reports = 5;
    double extreme_presence = 0.2;
    double important_presence = 0.05;
    double situational_presence = 0.005;
    double extreme_percentile = 0.95;
    double important_percentile = 0.75;
    double situational_percentile = 0.4;
};
inline constexpr UsagePolicy POLICY{};

// The policy as the report carries it, members in the order above.
[[nodiscard]] Value policy_map(const UsagePolicy& policy = POLICY);

inline constexpr std::int64_t REPORT_SCHEMA_VERSION = 1;
inline constexpr std::string_view REPORT_TYPE = "card-popularity";
inline constexpr std::string_view SAMPLE_UNIT = "reported_deck_or_opponent_observation";
inline constexpr std::string_view RECENT_WINDOW = "last_3_days";
inline constexpr std::string_view EXPANSION_WINDOW = "expansion";

// Category 1 to 4 as the collection shows it (index 0 is category 1).
inline constexpr std::array<std::string_view, 4> CATEGORY_NAMES{
    "Extremely popular", "Important \u00b7 keep it", "Situational", "Rarely played"};
inline constexpr std::int64_t LEAST_CATEGORY = 4;

inline constexpr std::string_view REPORT_INVALID = "Invalid popularity report";
inline constexpr std::string_view REPORT_OTHER_COLLECTION = "Popularity report belongs to another collection";
inline constexpr std::string_view VERSION_INVALID = "Invalid popularity version";
inline constexpr std::string_view TIMESTAMP_INVALID = "Invalid popularity timestamp";
inline constexpr std::string_view WINDOW_INVALID = "Invalid popularity window";
inline constexpr std::string_view PUBLICATION_TIME_INVALID = "Invalid popularity publication time";
inline constexpr std::string_view WINDOWS_INVALID = "Invalid popularity windows";
inline constexpr std::string_view RECENT_WINDOWS_DISAGREE = "Recent popularity windows disagree";
inline constexpr std::string_view EXPANSION_BOUNDARY_MISMATCH = "Expansion boundary mismatch";
inline constexpr std::string_view PERIOD_INVALID = "Invalid popularity period";
inline constexpr std::string_view SAMPLE_INVALID = "Invalid popularity sample";
inline constexpr std::string_view OPPONENT_SAMPLE_INVALID = "Invalid opponent sample";
inline constexpr std::string_view VECTOR_INVALID = "Invalid popularity vector";
inline constexpr std::string_view CATEGORY_INVALID = "Invalid popularity category";
inline constexpr std::string_view TOTALS_DISAGREE = "Popularity totals disagree";
inline constexpr std::string_view COPY_COUNT_INVALID = "Invalid popularity copy count";

// The report unchanged when it belongs to the universe (its id, collection
// hash and card count N compare by value) and is whole; otherwise a
// ValueError with the first failing check's text, in this order: the report
// itself, its collection, version, times, window, publication time, windows,
// periods, then every cohort of every period (samples, vectors of exactly N
// entries, categories, totals, copy counts). Integers are JSON integers
// (3.0 and true are none); numbers are integers or finite doubles, never
// booleans. A cohort or cohort field that is missing is a MissingKeyError
// naming it.
[[nodiscard]] Value validate_report(const Value& report, const Value& universe_id, const Value& collection_hash,
                                    const Value& card_count);

// A window of a validated report: its "windows" entry when that is there and
// not empty, else the report itself for RECENT_WINDOW (a report without
// windows is its own recent window); nothing for a null report or another
// window.
[[nodiscard]] std::optional<Value> window_report(const Value& report, std::string_view window = RECENT_WINDOW);

// The lowest category of the position over the recent and, when there is
// one, the expansion window, in both cohorts: a card counts as soon as any
// of them says it matters. LEAST_CATEGORY for a null report; a missing
// cohort, field or position is a MissingKeyError.
[[nodiscard]] std::int64_t important_category(const Value& report, std::size_t index);

}  // namespace lorvane::publications::popularity
