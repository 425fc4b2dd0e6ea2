#pragma once

// Validation of the Observer artifact before any page or calculation sees
// it: identity, schema, time scope, bucket width, rows and series are checked
// in that order and the first failure ends the decoding; the numbers of
// identified rows and of the series are normalised, and the Observer
// classification is applied to the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "publications/observer_classification.h"

namespace lorvane::account {

inline constexpr std::string_view OBSERVER_SCHEMA_UNSUPPORTED = "Unsupported Observer schema";
inline constexpr std::string_view OBSERVER_TIMESTAMP_INVALID = "Invalid Observer timestamp";
inline constexpr std::string_view OBSERVER_TIME_SCOPE_INVALID = "Invalid Observer time scope";
inline constexpr std::string_view OBSERVER_BUCKET_UNSUPPORTED = "Unsupported Observer bucket width";
inline constexpr std::string_view OBSERVER_ROWS_INVALID = "Invalid Observer rows";
inline constexpr std::string_view OBSERVER_ROW_IDENTITY_INVALID = "Invalid Observer row identity";
inline constexpr std::string_view OBSERVER_SERIES_INVALID = "Invalid Observer series";
inline constexpr std::string_view OBSERVER_SERIES_ROW_INVALID = "Invalid Observer series row";
inline constexpr std::string_view OBSERVER_SERIES_OUTSIDE_SCOPE = "Observer series outside time scope";
inline constexpr std::string_view OBSERVER_IDENTITY_MISMATCH = "Observer artifact identity mismatch";

// An unreadable number is "Invalid Observer " and the label of its field.
inline constexpr std::string_view OBSERVER_NUMBER_INVALID = "Invalid Observer ";
inline constexpr std::string_view SCHEMA_LABEL = "schema";
inline constexpr std::string_view VERSION_LABEL = "version";
inline constexpr std::string_view UNIVERSE_LABEL = "universe_id";
inline constexpr std::string_view ARCHETYPE_IDENTITY_LABEL = "archetype identity";
inline constexpr std::string_view ROW_COUNT_LABEL = "row count";
inline constexpr std::string_view SERIES_IDENTITY_LABEL = "series identity";
inline constexpr std::string_view SERIES_COUNT_LABEL = "series count";
inline constexpr std::string_view BUCKET_WIDTH_LABEL = "bucket width";

// The only bucket width of the series.
inline constexpr std::int64_t OBSERVER_BUCKET_SECONDS = 1800;

// "Invalid Observer <label>".
[[nodiscard]] std::string observer_number_invalid(std::string_view label);

class ObserverArtifactDecoder {
public:
    // The decoded artifact, or a ValueError with the first failure's text.
    // Every field is optional; those present must pass:
    // - the artifact is a map (publications::OBSERVER_ARTIFACT_INVALID);
    // - "schema_version" reads as 1 (else OBSERVER_SCHEMA_UNSUPPORTED);
    // - "version", then "universe_id", read as integers of at least 1; with
    //   an expected identity each (null when missing) equals the expected
    //   map's member by value (else OBSERVER_IDENTITY_MISMATCH);
    // - "start_at" and "end_at", when either is there, are both timestamps
    //   and end is not before start (OBSERVER_TIME_SCOPE_INVALID);
    // - "bucket_seconds" reads as OBSERVER_BUCKET_SECONDS (else
    //   OBSERVER_BUCKET_UNSUPPORTED);
    // - "rows" (missing or null: none) is a list (OBSERVER_ROWS_INVALID);
    //   an "active" or "cold" row of 6 or 7 values has text rank and class
    //   (OBSERVER_ROW_IDENTITY_INVALID) and takes the integer readings of its
    //   archetype id and count; other elements are carried unchanged;
    // - "series" (null: none) is a list (OBSERVER_SERIES_INVALID) of
    //   [time, row index, count] samples (OBSERVER_SERIES_ROW_INVALID), each
    //   index below the number of rows (observer_number_invalid of
    //   SERIES_IDENTITY_LABEL) and, with a time scope, each time in
    //   [start_at, end_at) (OBSERVER_SERIES_OUTSIDE_SCOPE); samples become
    //   [time as double, index, count].
    // Integers are JSON integers, doubles without a fraction that fit int64,
    // or decimal text with an optional sign and blanks around it, at least 0
    // unless said; timestamps are finite numbers or numeric text of at least
    // 0 (else OBSERVER_TIMESTAMP_INVALID). The identity, schema, time scope
    // and bucket width keep their stored form. The result is
    // publications::classified_observer of the checked artifact.
    [[nodiscard]] static Value decode(const Value& artifact, const std::optional<Value>& expected_identity = std::nullopt);
};

}  // namespace lorvane::account
