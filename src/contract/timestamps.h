#pragma once

// How a match time is read from each kind of source, once for the client and
// the publishing side. Nothing here reads a clock: where the current time
// matters the caller passes it. Functions that depend on a time zone take an
// optional zone; without one they use the computer's local zone.

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>

#include "base/iso_time.h"
#include "base/value.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::contract {

inline constexpr std::string_view INVALID_TIMESTAMP = "invalid timestamp";
inline constexpr std::string_view TIMESTAMP_NEEDS_OFFSET = "Timestamp must include UTC offset";
inline constexpr std::string_view PLAYED_AT_NEEDS_ZONE = "played_at_utc requires a timezone";
inline constexpr std::string_view MATCH_IN_FUTURE = "Match timestamp is in the future";
inline constexpr std::string_view MISSING_TIMESTAMP = "missing timestamp";
inline constexpr std::string_view UNKNOWN_TIME_ZONE = "Unknown time zone";

// A zone of the system's time-zone database by IANA name (ValueError
// UNKNOWN_TIME_ZONE when there is none of that name). The conversions here
// read its offsets from the system's zone file and, past the last transition
// the file writes out, from ICU's zone of that name, whose rules go on.
[[nodiscard]] const date::time_zone* time_zone_named(std::string_view name);

// The computer's local zone: the zone that TZ names when it names one, else
// the zone the system is set to (as ICU detects it), else UTC.
[[nodiscard]] const date::time_zone* local_time_zone();

// Epoch seconds of a number or of ISO text with a UTC offset. Fails with
// INVALID_TIMESTAMP for a boolean and for a result that is not finite or not
// above 0, with TIMESTAMP_NEEDS_OFFSET for a naive text, and with the ISO
// reader's error for unreadable text or a value of any other kind.
[[nodiscard]] double timestamp(const Value& value);

// As timestamp, except that a text of exactly ten characters is a date and
// means midnight UTC of that day.
[[nodiscard]] double evidence_timestamp(const Value& value);

// A stored record's played_at_utc checked and rewritten in UTC
// (YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00). An empty stamp comes back unchanged.
// Fails with PLAYED_AT_NEEDS_ZONE for a naive time, INVALID_TIMESTAMP for an
// instant whose UTC year is outside 1 to 9999, MATCH_IN_FUTURE when it is
// later than now, and with the ISO reader's error for unreadable text.
[[nodiscard]] Value local_record_stamp(const Value& stamp, double now);

// The game start of an imported tracker entry: ISO text, a naive time taken
// in the zone. INVALID_TIMESTAMP for an instant outside the years 1 to 9999.
[[nodiscard]] UtcTime hdt_timestamp(std::string_view text, const date::time_zone* zone = nullptr);

// A game time given as epoch seconds, epoch milliseconds (numbers above
// 10,000,000,000), text of such a number, or ISO text (a naive time taken in
// the zone). MISSING_TIMESTAMP for a boolean, null or empty text;
// INVALID_TIMESTAMP for an instant outside the years 1 to 9999.
[[nodiscard]] UtcTime firestone_timestamp(const Value& value, const date::time_zone* zone = nullptr);

// A wall-clock reading in the zone (the local zone without one) as an
// instant: a reading the clocks pass twice takes the earlier instant, one in
// a gap the offset in force after it.
[[nodiscard]] UtcTime instant_in_zone(LocalTime local, const date::time_zone* zone = nullptr);

// The stretch of time around an instant in which the zone keeps one offset
// from UTC: [begin, end), both clamped to the instants the ISO forms can
// write. Offsets as utc_offset gives them: the zone file's, and past its last
// written transition ICU's rules of the same zone.
struct ZoneInterval {
    UtcTime begin;
    UtcTime end;
    std::chrono::microseconds offset{0};
    friend bool operator==(const ZoneInterval&, const ZoneInterval&) = default;
};

// The interval of the zone (the local zone without one) that holds the instant.
[[nodiscard]] ZoneInterval zone_interval(UtcTime instant, const date::time_zone* zone = nullptr);

// An instant shown in a zone.
struct ZonedInstant {
    UtcTime instant;
    const date::time_zone* zone = nullptr;

    // The wall-clock reading in the zone.
    [[nodiscard]] LocalTime local_time() const;
    friend bool operator==(const ZonedInstant&, const ZonedInstant&) = default;
};

// An aware time in a zone, or a naive midnight.
using RecordDateTime = std::variant<ZonedInstant, std::chrono::local_days>;

// The display time of a stored match record: its played_at_utc in the zone
// when that is an aware ISO time, else midnight of its played_at when that is
// a date alone, else nothing. Never fails.
[[nodiscard]] std::optional<RecordDateTime> record_datetime(const Value& record,
                                                            const date::time_zone* zone = nullptr) noexcept;

// The six policies by the names the sources use.
struct MatchTimestampNormalizer {
    [[nodiscard]] static double protocol(const Value& value) { return timestamp(value); }
    [[nodiscard]] static double evidence(const Value& value) { return evidence_timestamp(value); }
    [[nodiscard]] static Value local_record(const Value& stamp, double now) { return local_record_stamp(stamp, now); }
    [[nodiscard]] static UtcTime hdt(std::string_view text, const date::time_zone* zone = nullptr) {
        return hdt_timestamp(text, zone);
    }
    [[nodiscard]] static UtcTime firestone(const Value& value, const date::time_zone* zone = nullptr) {
        return firestone_timestamp(value, zone);
    }
    [[nodiscard]] static std::optional<RecordDateTime> journal(const Value& record,
                                                               const date::time_zone* zone = nullptr) noexcept {
        return record_datetime(record, zone);
    }
};

}  // namespace lorvane::contract
