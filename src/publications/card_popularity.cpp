/*
 * Checks a card usage report against the collection it should describe, and reads windows and
 * categories back out of it. Validation works from the outside in: the header, the collection, the
 * times, the optional windows and last the vectors of each cohort, stopping at the first broken
 * rule. The lookups for a window and for a card's category do not repeat these checks, so they
 * rely on a report that has passed. Nothing is kept between calls.
 */
#include "publications/card_popularity.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::publications::popularity {

namespace {

// A broken rule ends here as a ValueError, while a required member that is absent gives a
// MissingKeyError instead. Being noreturn, it lets the code after a check rely on what was
// checked.
[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// Checked access: a member of a map, else a MissingKeyError naming it.
const Value& member(const Value& map, std::string_view key) {
    const Value* found = map.find(key);
    if (found == nullptr) throw MissingKeyError(std::string(key));
    return *found;
}

// A member that may be absent (then null).
const Value& optional_member(const Value& map, std::string_view key) { return map[key]; }

// Refuses NaN, the infinities and anything that is not a number, so later arithmetic can read the
// value as an integer or a double.
bool is_finite_number(const Value& value) noexcept {
    return value.is_int() || (value.is_double() && std::isfinite(value.as_double()));
}

// A double is refused even when it is whole, so 3.0 is not a count.
bool is_count(const Value& value) noexcept { return value.is_int() && value.as_int() >= 0; }

// a - b == c for numbers a, b and c: exact on integers, in doubles otherwise.
bool difference_is(const Value& a, const Value& b, const Value& c) {
    // Integers stay out of doubles, which cannot hold each integer above 2^53. A difference that
    // overflows counts as a mismatch.
    if (a.is_int() && b.is_int()) {
        std::int64_t difference = 0;
        if (__builtin_sub_overflow(a.as_int(), b.as_int(), &difference)) return false;
        return Value(difference) == c;
    }
    return Value(a.as_double() - b.as_double()) == c;
}

bool not_after(const Value& a, const Value& b) {
    if (a.is_int() && b.is_int()) return a.as_int() <= b.as_int();
    return a.as_double() <= b.as_double();
}

// One period of the report: its start, end and seconds.
void check_period(const Value& period, const Value& report_end) {
    const Value& start = optional_member(period, "window_start");
    const Value& end = optional_member(period, "window_end");
    const Value& seconds = optional_member(period, "window_seconds");
    // The number tests come first, because the comparisons after them read the values as numbers.
    // A period from 100 to 160 must state 60 seconds, and it must end exactly when the report
    // does.
    if (!is_finite_number(start) || !is_finite_number(end) || !is_finite_number(seconds) || !not_after(start, end) ||
        !(end == report_end) || !difference_is(end, start, seconds)) {
        fail(PERIOD_INVALID);
    }
}

// The order matters: check_cohort names the vectors by their position in this list.
constexpr std::string_view VECTOR_FIELDS[] = {
    "own_copies", "observed_copies", "own_presence", "observed_presence", "counts", "presence", "categories",
};

// The vector as N non-negative integers.
std::vector<std::int64_t> count_vector(const Value& block, std::string_view field,
                                       const std::optional<std::int64_t>& card_count) {
    const Value& vector = member(block, field);
    // Without a usable card count no vector can match, so a missing count fails just like a wrong
    // length.
    if (!vector.is_sequence() || !card_count || static_cast<std::int64_t>(vector.size()) != *card_count) {
        fail(VECTOR_INVALID);
    }
    std::vector<std::int64_t> out;
    out.reserve(vector.size());
    for (const Value& item : vector.items()) {
        if (!is_count(item)) fail(VECTOR_INVALID);
        out.push_back(item.as_int());
    }
    return out;
}

// presence <= copies <= 2 x presence and presence <= reports.
bool copies_fit(std::int64_t copies, std::int64_t presence, std::int64_t reports) noexcept {
    // Subtracting avoids the overflow that doubling presence could cause, and the first test keeps
    // the difference from going negative. With presence 10, copies may run from 10 to 20; at 21
    // the difference 11 exceeds 10.
    return presence <= copies && copies - presence <= presence && presence <= reports;
}

// Checks the sample sizes, then loads the seven vectors, then compares them card by card. The
// loads come first so that the vectors are known to be equally long when one index runs through
// them all.
void check_cohort(const Value& block, const std::optional<std::int64_t>& card_count) {
    const Value& own_reports = member(block, "own_reports");
    const Value& observed_reports = member(block, "observed_reports");
    if (!is_count(own_reports) || !is_count(observed_reports)) fail(SAMPLE_INVALID);
    // Opponents may be observed in fewer reports than there are own reports, but not in more.
    if (observed_reports.as_int() > own_reports.as_int()) fail(OPPONENT_SAMPLE_INVALID);

    std::vector<std::int64_t> vectors[std::size(VECTOR_FIELDS)];
    for (std::size_t i = 0; i < std::size(VECTOR_FIELDS); ++i) {
        vectors[i] = count_vector(block, VECTOR_FIELDS[i], card_count);
    }
    // Binds by position, so a change to VECTOR_FIELDS needs the same change here.
    const auto& [own_copies, observed_copies, own_presence, observed_presence, counts, presence, categories] = vectors;
    for (const std::int64_t category : categories) {
        // The upper bound matters to important_category, which starts its search from
        // LEAST_CATEGORY.
        if (category < 1 || category > LEAST_CATEGORY) fail(CATEGORY_INVALID);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::int64_t copies = 0;
        std::int64_t present = 0;
        // Own 4 and observed 3 must be stated as 7, for copies and for presence alike. A sum that
        // overflows is treated as a disagreement.
        if (__builtin_add_overflow(own_copies[i], observed_copies[i], &copies) || copies != counts[i] ||
            __builtin_add_overflow(own_presence[i], observed_presence[i], &present) || present != presence[i]) {
            fail(TOTALS_DISAGREE);
        }
        // Each side is held against its own sample size, since the two can differ.
        if (!copies_fit(own_copies[i], own_presence[i], own_reports.as_int()) ||
            !copies_fit(observed_copies[i], observed_presence[i], observed_reports.as_int())) {
            fail(COPY_COUNT_INVALID);
        }
    }
}

// The card count as a vector length: an integer, or a double without a
// fraction; anything else matches no vector.
std::optional<std::int64_t> vector_length(const Value& card_count) {
    if (card_count.is_int()) return card_count.as_int();
    if (card_count.is_double()) {
        const double d = card_count.as_double();
        // The limit lies just below 2^63, about 9.22e18, so the cast stays in range. 30.0 gives
        // 30, while 30.5 gives no length.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

// Each key repeats the name of the field it is taken from.
Value policy_map(const UsagePolicy& policy) {
    return Value::map({
        {"version", policy.version},
        {"extreme_min_reports", policy.extreme_min_reports},
        {"important_min_reports", policy.important_min_reports},
        {"extreme_presence", policy.extreme_presence},
        {"important_presence", policy.important_presence},
        {"situational_presence", policy.situational_presence},
        {"extreme_percentile", policy.extreme_percentile},
        {"important_percentile", policy.important_percentile},
        {"situational_percentile", policy.situational_percentile},
    });
}

// Returns the report unchanged when every rule holds and throws otherwise.
Value validate_report(const Value& report, const Value& universe_id, const Value& collection_hash,
                      const Value& card_count) {
    // The map test has to come first, because the lookups after it expect a map.
    if (!report.is_map() || !(report["schema_version"] == Value(REPORT_SCHEMA_VERSION)) ||
        !(report["type"] == Value(REPORT_TYPE))) {
        fail(REPORT_INVALID);
    }
    if (!(report["universe_id"] == universe_id) || !(report["collection_hash"] == collection_hash) ||
        !(report["card_count"] == card_count)) {
        fail(REPORT_OTHER_COLLECTION);
    }
    const Value& version = report["version"];
    if (!version.is_int() || version.as_int() < 1) fail(VERSION_INVALID);

    const Value& published_at = report["published_at"];
    const Value& window_start = report["window_start"];
    const Value& window_end = report["window_end"];
    if (!is_finite_number(published_at) || !is_finite_number(window_start) || !is_finite_number(window_end)) {
        fail(TIMESTAMP_INVALID);
    }
    const Value window_seconds(WINDOW_SECONDS);
    // Both the stated length and the one computed from start and end must equal the fixed window.
    if (!(report["window_seconds"] == window_seconds) || !difference_is(window_end, window_start, window_seconds)) {
        fail(WINDOW_INVALID);
    }
    if (!(window_end == published_at)) fail(PUBLICATION_TIME_INVALID);

    // The report carries the same time and cohort fields as a window, so it is checked as the
    // first period. The pointers refer into report and copy nothing.
    std::vector<const Value*> periods{&report};
    const Value* windows = report.find("windows");
    // Windows may be absent or null, and then only the report itself is checked. If present, a
    // size of two together with both names rules out any extra entry.
    if (windows != nullptr && !windows->is_null()) {
        if (!windows->is_map() || windows->size() != 2 || !windows->contains(RECENT_WINDOW) ||
            !windows->contains(EXPANSION_WINDOW)) {
            fail(WINDOWS_INVALID);
        }
        const Value& recent = member(*windows, RECENT_WINDOW);
        const Value& expansion = member(*windows, EXPANSION_WINDOW);
        // The recent window must repeat the cohorts of the report itself, so window_report gives
        // the same cohorts from either place.
        if (!(member(recent, "cohorts") == member(report, "cohorts"))) fail(RECENT_WINDOWS_DISAGREE);
        if (!(optional_member(expansion, "window_start") == report["expansion_started_at"])) {
            fail(EXPANSION_BOUNDARY_MISMATCH);
        }
        periods.push_back(&recent);
        periods.push_back(&expansion);
    }
    // The times of all periods are settled before any cohort is read, so a bad period is reported
    // ahead of a bad vector.
    for (const Value* period : periods) check_period(*period, window_end);

    const std::optional<std::int64_t> length = vector_length(card_count);
    for (const Value* period : periods) {
        const Value& cohorts = member(*period, "cohorts");
        for (const std::string_view cohort : COHORTS) check_cohort(member(cohorts, cohort), length);
    }
    return report;
}

// Looks for the named window first. Only the recent one can fall back to the whole report; a null
// report, or another window that is missing, gives nullopt.
std::optional<Value> window_report(const Value& report, std::string_view window) {
    if (report.is_null()) return std::nullopt;
    const Value& windows = report["windows"];
    if (windows.is_map()) {
        const Value* entry = windows.find(window);
        // The lookup may yield a null pointer, so it is tested before being dereferenced.
        if (!is_empty_value(entry)) return *entry;
    }
    if (window == RECENT_WINDOW) return report;
    return std::nullopt;
}

// Takes the lowest category the card has in any cohort of either window: 3 in one and 2 in another
// give 2. When neither window is available the result is LEAST_CATEGORY.
std::int64_t important_category(const Value& report, std::size_t index) {
    std::int64_t lowest = LEAST_CATEGORY;
    for (const std::string_view name : {RECENT_WINDOW, EXPANSION_WINDOW}) {
        const std::optional<Value> window = window_report(report, name);
        if (!window) continue;
        const Value& cohorts = member(*window, "cohorts");
        for (const std::string_view cohort : COHORTS) {
            // The index is the card's position in the vectors and must lie below the card count.
            const Value& category = member(member(cohorts, cohort), "categories").at(index);
            lowest = std::min(lowest, category.as_int());
        }
    }
    return lowest;
}

}  // namespace lorvane::publications::popularity
