#include "contract/timestamps.h"

#include "contract/zone_database.h"

#include <date/tz.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lorvane::contract {

namespace {

using std::chrono::microseconds;

[[noreturn]] void timestamp_fail(std::string_view text) { throw ValueError(std::string(text)); }

double epoch_seconds(UtcTime instant) { return static_cast<double>(instant.time_since_epoch().count()) / 1e6; }

// Instants whose UTC calendar form leaves the years 1 to 9999 are refused
// before anything turns them into a calendar time.
UtcTime representable(UtcTime instant) {
    if (!iso_representable(instant)) timestamp_fail(INVALID_TIMESTAMP);
    return instant;
}

const date::time_zone* zone_or_local(const date::time_zone* zone) { return zone != nullptr ? zone : local_time_zone(); }

// Zone offsets. The date library reads the system's zone files: their
// written transitions, but not the rule that follows the last of them, so past
// it (beyond 2037 in the usual files, and for present-day times in files
// written in the compact form) it would give no daylight saving time. Inside
// the written transitions its reading is the system's current data and is
// used; in the open-ended period after the last of them the offsets come from
// ICU's zone of that name, whose rules go on. A zone that ICU does not know
// keeps the date library's reading throughout.
class IcuZones {
public:
    // ICU's zone of the same name, or null. Zones are made once and kept for
    // the process; their const calls may run on any thread.
    const icu::BasicTimeZone* find(const date::time_zone* zone) {
        const std::lock_guard lock(mutex_);
        auto [entry, fresh] = zones_.try_emplace(zone);
        if (fresh) entry->second = make(zone->name());
        return entry->second.get();
    }

private:
    static std::unique_ptr<const icu::BasicTimeZone> make(std::string_view name) {
        const icu::StringPiece text(name.data(), static_cast<std::int32_t>(name.size()));
        std::unique_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(text)));
        icu::UnicodeString id;
        if (!made || made->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
        auto* basic = dynamic_cast<icu::BasicTimeZone*>(made.get());
        if (basic == nullptr) return nullptr;
        made.release();
        return std::unique_ptr<const icu::BasicTimeZone>(basic);
    }

    std::mutex mutex_;
    std::unordered_map<const date::time_zone*, std::unique_ptr<const icu::BasicTimeZone>> zones_;
};

const icu::BasicTimeZone* icu_zone(const date::time_zone* zone) {
    // Never destroyed: a worker may still convert a time while the process
    // ends through exit().
    static IcuZones& zones = *new IcuZones();
    return zones.find(zone);
}

// ICU counts whole milliseconds since the epoch as a double.
UDate icu_date(microseconds since_epoch) {
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(since_epoch).count());
}

// True in the period after the zone file's last written transition: the date
// library ends it at the end of its calendar (the year 32767), far past any
// instant named here.
bool past_written_transitions(const date::sys_info& period) noexcept {
    return period.end >= date::sys_seconds{std::chrono::seconds{MAX_ISO_SECONDS}};
}

// The zone's offset from UTC at the instant.
microseconds utc_offset(UtcTime instant, const date::time_zone* zone) {
    const date::sys_info period = zone->get_info(instant);
    if (past_written_transitions(period)) {
        if (const icu::BasicTimeZone* icu = icu_zone(zone)) {
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            icu->getOffset(icu_date(instant.time_since_epoch()), false, raw, dst, status);
            if (U_SUCCESS(status)) return std::chrono::milliseconds{std::int64_t{raw} + dst};
        }
    }
    return period.offset;
}

// A naive time in a zone: an ambiguous reading (when the clocks go back)
// takes the earlier instant, a reading in a gap (when they go forward) the
// offset in force after the gap.
UtcTime naive_in_zone(LocalTime local, const date::time_zone* zone) {
    const auto since_epoch = local.time_since_epoch();
    const auto info = zone->get_info(date::local_time<microseconds>{since_epoch});
    switch (info.result) {
        case date::local_info::unique:
            break;
        case date::local_info::nonexistent:
            return UtcTime{since_epoch - info.second.offset};
        case date::local_info::ambiguous:
            return UtcTime{since_epoch - std::max(info.first.offset, info.second.offset)};
    }
    if (past_written_transitions(info.first)) {
        if (const icu::BasicTimeZone* icu = icu_zone(zone)) {
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            // The same rules: in a gap "latter" reads the time with the offset
            // after it; in an overlap "former" with the offset before the
            // change, which gives the earlier instant.
            icu->getOffsetFromLocal(icu_date(since_epoch), UCAL_TZ_LOCAL_LATTER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                                    status);
            if (U_SUCCESS(status)) return UtcTime{since_epoch - std::chrono::milliseconds{std::int64_t{raw} + dst}};
        }
    }
    return UtcTime{since_epoch - info.first.offset};
}

// The zone library checks the static that holds its database before every
// lookup, and the thread sanitizer does not see that check. Taking the
// database once through a static of our own orders every lookup on any
// thread after the load in a way the sanitizer sees too.
const date::tzdb& loaded_zone_database() {
    static const date::tzdb& database = date::get_tzdb();
    return database;
}

}  // namespace

void load_zone_database() { (void)loaded_zone_database(); }

namespace {

const date::time_zone* zone_in_database(std::string_view name) {
    (void)loaded_zone_database();
    return date::locate_zone(name);
}

// One host-zone detection at a time: ICU re-reads the C library's zone
// setting (tzset) and then reads its shared zone names outside the C
// library's own lock, so two threads detecting at once could see names that
// the other is rewriting.
std::mutex host_zone_detection;

// The zone the host is set to as ICU finds it (TZ, else the system's
// setting), when the date library knows a zone of that name.
const date::time_zone* host_zone() noexcept {
    try {
        std::unique_ptr<icu::TimeZone> host;
        {
            const std::lock_guard detecting(host_zone_detection);
            host.reset(icu::TimeZone::detectHostTimeZone());
        }
        if (!host) return nullptr;
        icu::UnicodeString id;
        host->getID(id);
        if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
        std::string name;
        id.toUTF8String(name);
        return zone_in_database(name);
    } catch (const std::exception&) {
        return nullptr;
    }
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
        timestamp_fail(INVALID_TIMESTAMP);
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

}  // namespace

const date::time_zone* time_zone_named(std::string_view name) {
    try {
        return zone_in_database(name);
    } catch (const std::exception&) {
        timestamp_fail(UNKNOWN_TIME_ZONE);
    }
}

const date::time_zone* local_time_zone() {
    // A zone that TZ names comes first, also one that ICU does not know.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        if (name.front() == ':') name.remove_prefix(1);
        try {
            return zone_in_database(name);
        } catch (const std::exception&) {
        }
    }
    if (const date::time_zone* host = host_zone()) return host;
    try {
        (void)loaded_zone_database();
        return date::current_zone();
    } catch (const std::exception&) {
    }
    return time_zone_named("Etc/UTC");
}

double timestamp(const Value& value) {
    double seconds = 0;
    if (value.is_bool()) {
        timestamp_fail(INVALID_TIMESTAMP);
    } else if (value.is_number()) {
        seconds = value.as_double();
    } else if (value.is_string()) {
        const IsoTime time = parse_iso_time(value.as_string());
        if (!time.aware()) timestamp_fail(TIMESTAMP_NEEDS_OFFSET);
        seconds = epoch_seconds(time.instant());
    } else {
        timestamp_fail(ISO_TIME_INVALID);
    }
    if (!std::isfinite(seconds) || seconds <= 0) timestamp_fail(INVALID_TIMESTAMP);
    return seconds;
}

namespace {

// Whether the text holds exactly ten characters: ten take 10 to 40 bytes,
// and a text of plain ASCII has as many as its bytes.
bool ten_characters(std::string_view text) noexcept {
    if (text.size() < 10 || text.size() > 40) return false;
    // Plain ASCII eight bytes at a time (the last word may overlap).
    std::uint64_t high = 0;
    for (std::size_t at = 0; at < text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + std::min(at, text.size() - 8), sizeof word);
        high |= word;
    }
    const bool ascii = (high & 0x8080808080808080ULL) == 0;
    return ascii ? text.size() == 10 : utf8::character_count(text) == 10;
}

}  // namespace

double evidence_timestamp(const Value& value) {
    if (value.is_string() && ten_characters(value.as_string())) {
        return timestamp(Value(value.as_string() + "T00:00:00Z"));
    }
    return timestamp(value);
}

Value local_record_stamp(const Value& stamp, double now) {
    if (is_empty_value(stamp)) return stamp;
    if (!stamp.is_string()) timestamp_fail(ISO_TIME_INVALID);
    const IsoTime time = parse_iso_time(stamp.as_string());
    if (!time.aware()) timestamp_fail(PLAYED_AT_NEEDS_ZONE);
    const UtcTime instant = representable(time.instant());
    std::string text = iso_utc_text(instant);
    if (epoch_seconds(instant) > now) timestamp_fail(MATCH_IN_FUTURE);
    if (text == stamp.as_string()) return stamp;  // already in its written form
    return Value(std::move(text));
}

UtcTime instant_in_zone(LocalTime local, const date::time_zone* zone) { return naive_in_zone(local, zone_or_local(zone)); }

ZoneInterval zone_interval(UtcTime instant, const date::time_zone* zone) {
    zone = zone_or_local(zone);
    const UtcTime first{std::chrono::seconds{MIN_ISO_SECONDS}};
    const UtcTime last{std::chrono::seconds{MAX_ISO_SECONDS}};
    const date::sys_info period = zone->get_info(instant);
    ZoneInterval interval{std::max(first, UtcTime{period.begin}), std::min(last, UtcTime{period.end}), period.offset};
    if (past_written_transitions(period)) {
        if (const icu::BasicTimeZone* icu = icu_zone(zone)) {
            interval.offset = utc_offset(instant, zone);
            const UDate at = icu_date(instant.time_since_epoch());
            // ICU counts whole milliseconds; a transition is never inside one.
            const auto to_instant = [](UDate date) {
                return UtcTime{std::chrono::milliseconds{static_cast<std::int64_t>(date)}};
            };
            icu::TimeZoneTransition transition;
            if (icu->getPreviousTransition(at, true, transition)) {
                interval.begin = std::max(interval.begin, to_instant(transition.getTime()));
            }
            if (icu->getNextTransition(at, false, transition)) {
                interval.end = std::min(interval.end, to_instant(transition.getTime()));
            }
        }
    }
    return interval;
}

UtcTime hdt_timestamp(std::string_view text, const date::time_zone* zone) { return iso_instant(text, zone); }

UtcTime firestone_timestamp(const Value& value, const date::time_zone* zone) {
    if (value.is_bool() || value.is_null() || (value.is_string() && value.as_string().empty())) {
        timestamp_fail(MISSING_TIMESTAMP);
    }
    if (value.is_number()) return epoch_instant(value.as_double());
    if (!value.is_string()) timestamp_fail(ISO_TIME_INVALID);
    const std::string_view text = trim(value.as_string());
    if (is_decimal_text(text)) {
        double seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc{} || end != text.data() + text.size()) timestamp_fail(INVALID_TIMESTAMP);
        return epoch_instant(seconds);
    }
    return iso_instant(text, zone);
}

LocalTime ZonedInstant::local_time() const {
    if (zone == nullptr) return LocalTime{instant.time_since_epoch()};
    return LocalTime{instant.time_since_epoch() + utc_offset(instant, zone)};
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
