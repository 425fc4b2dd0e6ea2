#pragma once

// The one ISO-8601 reader of the project, and the UTC text form that the
// history contract writes.
//
// Accepted: a calendar date (YYYY-MM-DD or YYYYMMDD) or an ISO week date
// (YYYY-Www, YYYY-Www-D, YYYYWww, YYYYWwwD); optionally one separator
// character of any kind and a time: HH, HH:MM, HH:MM:SS or HHMM, HHMMSS; after
// the seconds optionally a fraction ("." or "," and digits; digits beyond the
// sixth are dropped, never rounded); then optionally a UTC offset ±HH, ±HHMM,
// ±HH:MM, ±HHMMSS or ±HH:MM:SS. Every upper-case "Z" is read as "+00:00"
// before anything else. Years run from 1 to 9999.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

inline constexpr std::string_view ISO_TIME_INVALID = "Invalid ISO 8601 time text";
inline constexpr std::string_view ISO_TIME_OUT_OF_RANGE = "ISO 8601 time field out of range";

using IsoMicroseconds = std::chrono::microseconds;
using UtcTime = std::chrono::sys_time<IsoMicroseconds>;
using LocalTime = std::chrono::local_time<IsoMicroseconds>;

// The instants whose UTC calendar form has a year from 1 to 9999:
// MIN_ISO_SECONDS <= t < MAX_ISO_SECONDS.
inline constexpr std::int64_t MIN_ISO_SECONDS = -62135596800;  // 0001-01-01T00:00:00Z
inline constexpr std::int64_t MAX_ISO_SECONDS = 253402300800;  // 10000-01-01T00:00:00Z

struct IsoTime {
    // The date and time as written.
    LocalTime local;
    // The UTC offset (east positive) of an aware time; absent for a naive one.
    std::optional<std::chrono::seconds> offset;

    [[nodiscard]] bool aware() const noexcept { return offset.has_value(); }
    // The instant of an aware time: local minus offset. ValueError
    // ISO_TIME_INVALID for a naive time.
    [[nodiscard]] UtcTime instant() const;

    friend bool operator==(const IsoTime&, const IsoTime&) = default;
};

// Reads ISO time text. Anything else is a ValueError: ISO_TIME_INVALID for a
// malformed text, ISO_TIME_OUT_OF_RANGE for a field out of range (hour 24,
// second 60, 30 February, year 0, offset minutes 60, ...).
[[nodiscard]] IsoTime parse_iso_time(std::string_view text);

// Reads a date alone (any of the date forms above, nothing after it).
[[nodiscard]] std::chrono::local_days parse_iso_date(std::string_view text);

// True when the instant lies in [MIN_ISO_SECONDS, MAX_ISO_SECONDS).
[[nodiscard]] bool iso_representable(UtcTime instant) noexcept;

// YYYY-MM-DDTHH:MM:SS+00:00, with ".ffffff" before the offset when the time
// has a fraction of a second. ValueError ISO_TIME_OUT_OF_RANGE outside the
// years 1 to 9999.
[[nodiscard]] std::string iso_utc_text(UtcTime instant);

// The instant as the wall-clock time at the offset (east positive), written
// as iso_utc_text writes it but with that offset: "2026-04-23T08:44:04+02:00"
// (":SS" after the minutes only for an offset with seconds). ValueError
// ISO_TIME_OUT_OF_RANGE when the wall-clock time lies outside the years 1 to
// 9999.
[[nodiscard]] std::string iso_offset_text(UtcTime instant, std::chrono::seconds offset);

}  // namespace lorvane
