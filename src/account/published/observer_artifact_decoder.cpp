/*
 * Checks an artifact map field by field and builds a new map with normalised rows and series,
 * which then goes through the Observer classification. The helpers either return a checked value
 * or throw a ValueError, so a partly checked artifact is not returned. The number of rows and the
 * time scope found on the way are passed on to the series check, which is why both must be read
 * before the series.
 */
#include "account/published/observer_artifact_decoder.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::account {
namespace {

// Positions of the row fields that checked_row reads. The highest is 5, so its minimum length of 6
// covers them all; the field at position 4 is carried over unread.
constexpr std::size_t RANK = 0;
constexpr std::size_t CLASS = 1;
constexpr std::size_t ARCHETYPE_ID = 2;
constexpr std::size_t STATE = 3;
constexpr std::size_t COUNT = 5;

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// A whole number: an integer, a double without a fraction inside int64, or
// decimal text; booleans and anything else are not.
std::optional<std::int64_t> whole_number(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::integer: return value.as_int();
        case Value::Kind::real: {
            const double d = value.as_double();
            // The upper bound is excluded because 9223372036854775808 is one more than int64 can
            // hold, and casting such a double is undefined. The lower bound is itself a valid
            // int64. So 3.0 reads as 3, while 3.5, NaN and infinity give nothing.
            if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(d);
        }
        case Value::Kind::string: return read_int(value);
        default: return std::nullopt;
    }
}

// Unreadable and too small numbers fail alike: a count of -1 with the label "row count" gives
// "Invalid Observer row count".
std::int64_t read_number(const Value& value, std::string_view label, std::int64_t minimum = 0) {
    const std::optional<std::int64_t> number = whole_number(value);
    if (!number || *number < minimum) fail(observer_number_invalid(label));
    return *number;
}

// Decimal text of a real number: blanks around it, an optional sign.
std::optional<double> numeric_text(std::string_view text) {
    text = trim(text);
    // std::from_chars accepts a minus but no plus, so the plus is removed by hand. The second sign
    // test keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used up, so "12s" is refused, as is a number outside the range of
    // double.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

double read_time(const Value& value) {
    std::optional<double> time;
    if (value.is_number()) {
        time = value.as_double();
    } else if (value.is_string()) {
        time = numeric_text(value.as_string());
    }
    // The finite test is needed for text too, since std::from_chars reads "inf" and "nan" as
    // numbers.
    if (!time || !std::isfinite(*time) || *time < 0) fail(OBSERVER_TIMESTAMP_INVALID);
    return *time;
}

Value same_kind(const Value& original, Value::Items items) {
    return original.is_tuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items));
}

Value checked_row(const Value& row) {
    // The length is tested first because the state at position 3 may not exist in a shorter row. A
    // row of another shape is no error: it keeps its place and still counts towards the number of
    // rows, so series indexes stay aligned.
    if (!row.is_sequence() || (row.size() != 6 && row.size() != 7)) return row;
    const Value& state = row.items()[STATE];
    if (!state.is_string() || (state.as_string() != "active" && state.as_string() != "cold")) return row;
    Value::Items fields = row.items();
    if (!fields[RANK].is_string() || !fields[CLASS].is_string()) fail(OBSERVER_ROW_IDENTITY_INVALID);
    fields[ARCHETYPE_ID] = read_number(fields[ARCHETYPE_ID], ARCHETYPE_IDENTITY_LABEL);
    fields[COUNT] = read_number(fields[COUNT], ROW_COUNT_LABEL);
    return same_kind(row, std::move(fields));
}

struct TimeScope {
    double start = 0;
    double end = 0;
};

Value checked_series(const Value& series, std::size_t row_count, const std::optional<TimeScope>& scope) {
    Value::Items samples;
    if (series.is_null()) return Value::list({});
    if (!series.is_sequence()) fail(OBSERVER_SERIES_INVALID);
    samples.reserve(series.size());
    for (const Value& sample : series.items()) {
        if (!sample.is_sequence() || sample.size() != 3) fail(OBSERVER_SERIES_ROW_INVALID);
        const Value::Items& fields = sample.items();
        const double time = read_time(fields[0]);
        const std::int64_t index = read_number(fields[1], SERIES_IDENTITY_LABEL);
        const std::int64_t count = read_number(fields[2], SERIES_COUNT_LABEL);
        // read_number has already refused negative values, so the cast cannot change the index.
        // With 3 rows the indexes 0 to 2 pass; with none, every sample fails.
        if (static_cast<std::uint64_t>(index) >= row_count) fail(observer_number_invalid(SERIES_IDENTITY_LABEL));
        // The end is excluded: for a scope from 0 to 3600 a time of 3599 passes and 3600 fails. A
        // scope with equal bounds admits no sample.
        if (scope && (time < scope->start || time >= scope->end)) fail(OBSERVER_SERIES_OUTSIDE_SCOPE);
        samples.push_back(Value::list({time, index, count}));
    }
    return Value::list(std::move(samples));
}

}  // namespace

std::string observer_number_invalid(std::string_view label) {
    return std::string(OBSERVER_NUMBER_INVALID) + std::string(label);
}

Value ObserverArtifactDecoder::decode(const Value& artifact, const std::optional<Value>& expected_identity) {
    if (!artifact.is_map()) fail(publications::OBSERVER_ARTIFACT_INVALID);

    if (const Value* schema = artifact.find("schema_version")) {
        if (read_number(*schema, SCHEMA_LABEL) != 1) fail(OBSERVER_SCHEMA_UNSUPPORTED);
    }
    // These labels serve both as member names and as error text, so rewording one would also
    // change which member is read.
    for (std::string_view field : {VERSION_LABEL, UNIVERSE_LABEL}) {
        const Value* stored = artifact.find(field);
        if (stored != nullptr) (void)read_number(*stored, field, 1);
        // The stored values are compared, not their integer readings.
        if (expected_identity && artifact[field] != (*expected_identity)[field]) fail(OBSERVER_IDENTITY_MISMATCH);
    }

    std::optional<TimeScope> scope;
    // One bound alone is not enough: the absent one reads as null, which read_time refuses.
    if (artifact.contains("start_at") || artifact.contains("end_at")) {
        const double start = read_time(artifact["start_at"]);
        const double end = read_time(artifact["end_at"]);
        if (end < start) fail(OBSERVER_TIME_SCOPE_INVALID);
        scope = TimeScope{start, end};
    }

    if (const Value* width = artifact.find("bucket_seconds")) {
        if (read_number(*width, BUCKET_WIDTH_LABEL) != OBSERVER_BUCKET_SECONDS) fail(OBSERVER_BUCKET_UNSUPPORTED);
    }

    const Value& stored_rows = artifact["rows"];
    if (!stored_rows.is_null() && !stored_rows.is_sequence()) fail(OBSERVER_ROWS_INVALID);
    Value::Items rows;
    if (stored_rows.is_sequence()) {
        rows.reserve(stored_rows.size());
        for (const Value& row : stored_rows.items()) rows.push_back(checked_row(row));
    }
    // Must be taken before the rows are moved into the new map below.
    const std::size_t row_count = rows.size();

    // A shallow copy: the checked members replace the stored ones in place.
    std::vector<Value::Entry> entries = artifact.as_map().entries();
    // An artifact without rows gains an empty list here. Where "rows" is already stored, this
    // relies on Value::map letting the later entry take over.
    entries.emplace_back("rows", Value::list(std::move(rows)));
    // A missing series stays missing, while a stored null becomes an empty list.
    if (const Value* series = artifact.find("series")) {
        entries.emplace_back("series", checked_series(*series, row_count, scope));
    }
    return publications::classified_observer(Value::map(std::move(entries)));
}

}  // namespace lorvane::account
