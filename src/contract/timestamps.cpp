#include "contract/timestamps.h"

#include <date/tz.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lorvane::contract {

namespace {

using std::chrono::microseconds;

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

double epoch_seconds(UtcTime instant) { return static_cast<double>(instant.time_since_epoch().count()) / 1e6; }

// Instants whose UTC calendar form leaves the years 1 to 9999 are refused
// before anything turns them into a calendar time.
UtcTime representable(UtcTime instant) {
    if (!iso_representable(instant)) fail(INVALID_TIMESTAMP);
    return instant;
}

const date::time_zone* zone_or_local(const date::time_zone* zone) { return zone != nullptr ? zone : local_time_zone(); }

// A naive time in a zone: an ambiguous reading (when the clocks go back)
// takes the earlier instant, a reading in a gap (when they go forward) the
// offset in force after the gap.
UtcTime naive_in_zone(LocalTime local, const date::time_zone* zone) {
    const auto info = zone->get_info(date::local_time<microseconds>{local.time_since_epoch()});
    const auto since_epoch = local.time_since_epoch();
    switch (info.result) {
        case date::local_info::unique:
            return UtcTime{since_epoch - info.first.offset};
        case date::local_info::nonexistent:
            return UtcTime{since_epoch - info.second.offset};
        case date::local_info::ambiguous:
            return UtcTime{since_epoch - std::max(info.first.offset, info.second.offset)};
    }
    return UtcTime{since_epoch - info.first.offset};
}

UtcTime iso_instant(std::string_view text, const date::time_zone* zone) {
    const IsoTime time = parse_iso_time(text);
    return representable(time.aware() ? time.instant() : naive_in_zone(time.local, zone_or_local(zone)));
}

// Epoch seconds (milliseconds above 10,000,000,000) to a whole microsecond,
// rounded half to even. The range is checked on the number first, so no
// conversion overflows.
UtcTime epoch_instant(double seconds) {
    if (seconds > 1e10) seconds /= 1000;
    if (!(seconds >= static_cast<double>(MIN_ISO_SECONDS) && seconds < static_cast<double>(MAX_ISO_SECONDS))) {
        fail(INVALID_TIMESTAMP);
    }
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    const auto micros =
        static_cast<std::int64_t>(whole) * 1'000'000 + static_cast<std::int64_t>(std::nearbyint(fraction * 1e6));
    return representable(UtcTime{microseconds{micros}});
}

// Digits with an optional fraction ("." and digits).
bool is_decimal_text(std::string_view text) noexcept {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (!digits()) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
    return digits() && i == text.size();
}

std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto decoded = utf8::decode(text, i);
        i += decoded.length == 0 ? 1 : decoded.length;
    }
    return count;
}

}  // namespace

const date::time_zone* time_zone_named(std::string_view name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        fail(UNKNOWN_TIME_ZONE);
    }
}

const date::time_zone* local_time_zone() {
    // The time-zone library does not look at TZ, so it is read here.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        if (name.front() == ':') name.remove_prefix(1);
        try {
            return date::locate_zone(name);
        } catch (const std::exception&) {
        }
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
    }
    return time_zone_named("Etc/UTC");
}

double timestamp(const Value& value) {
    double seconds = 0;
    if (value.is_bool()) {
        fail(INVALID_TIMESTAMP);
    } else if (value.is_number()) {
        seconds = value.as_double();
    } else if (value.is_string()) {
        const IsoTime time = parse_iso_time(value.as_string());
        if (!time.aware()) fail(TIMESTAMP_NEEDS_OFFSET);
        seconds = epoch_seconds(time.instant());
    } else {
        fail(ISO_TIME_INVALID);
    }
    if (!std::isfinite(seconds) || seconds <= 0) fail(INVALID_TIMESTAMP);
    return seconds;
}

double evidence_timestamp(const Value& value) {
    if (value.is_string() && character_count(value.as_string()) == 10) {
        return timestamp(Value(value.as_string() + "T00:00:00Z"));
    }
    return timestamp(value);
}

Value local_record_stamp(const Value& stamp, double now) {
    if (is_empty_value(stamp)) return stamp;
    if (!stamp.is_string()) fail(ISO_TIME_INVALID);
    const IsoTime time = parse_iso_time(stamp.as_string());
    if (!time.aware()) fail(PLAYED_AT_NEEDS_ZONE);
    const UtcTime instant = representable(time.instant());
    std::string text = iso_utc_text(instant);
    if (epoch_seconds(instant) > now) fail(MATCH_IN_FUTURE);
    return Value(std::move(text));
}

UtcTime hdt_timestamp(std::string_view text, const date::time_zone* zone) { return iso_instant(text, zone); }

UtcTime firestone_timestamp(const Value& value, const date::time_zone* zone) {
    if (value.is_bool() || value.is_null() || (value.is_string() && value.as_string().empty())) {
        fail(MISSING_TIMESTAMP);
    }
    if (value.is_number()) return epoch_instant(value.as_double());
    if (!value.is_string()) fail(ISO_TIME_INVALID);
    const std::string_view text = trim(value.as_string());
    if (is_decimal_text(text)) {
        double seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc{} || end != text.data() + text.size()) fail(INVALID_TIMESTAMP);
        return epoch_instant(seconds);
    }
    return iso_instant(text, zone);
}

LocalTime ZonedInstant::local_time() const {
    if (zone == nullptr) return LocalTime{instant.time_since_epoch()};
    return LocalTime{zone->to_local(instant).time_since_epoch()};
}

std::optional<RecordDateTime> record_datetime(const Value& record, const date::time_zone* zone) noexcept {
    try {
        if (const Value& utc = record["played_at_utc"]; utc.is_string() && !utc.as_string().empty()) {
            try {
                const IsoTime time = parse_iso_time(utc.as_string());
                if (time.aware() && iso_representable(time.instant())) {
                    return ZonedInstant{time.instant(), zone_or_local(zone)};
                }
            } catch (const Error&) {
                // An unreadable played_at_utc is ignored.
            }
        }
        try {
            return parse_iso_date(text_form(record["played_at"]));
        } catch (const Error&) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace lorvane::contract
