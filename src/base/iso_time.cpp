/*
 * Converts between ISO 8601 text and chrono times. Parsing tries a fixed-layout reader first and
 * falls back to a cursor that the date, time and offset readers advance in that order; text left
 * over at the end is an error. A parsed time keeps its local reading and its offset apart, and
 * instant() combines them. Writing goes through the UTC form, which the offset form shifts and
 * then gives a new suffix.
 */
#include "base/iso_time.h"

#include <cstdio>

#include "base/error.h"
#include "base/utf8.h"

namespace lorvane {

namespace {

using namespace std::chrono;

// For text of the wrong shape, and for a time that lacks a needed offset; out_of_range is for
// well-formed fields whose values don't fit.
[[noreturn]] void invalid() { throw ValueError(std::string(ISO_TIME_INVALID)); }
[[noreturn]] void out_of_range() { throw ValueError(std::string(ISO_TIME_OUT_OF_RANGE)); }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A cursor over the text; peeking past the end answers '\0'.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    [[nodiscard]] bool at_end() const noexcept { return pos_ >= text_.size(); }
    [[nodiscard]] char peek(std::size_t ahead = 0) const noexcept {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    [[nodiscard]] bool digit_at(std::size_t ahead) const noexcept {
        return pos_ + ahead < text_.size() && is_digit(text_[pos_ + ahead]);
    }
    bool take(char c) noexcept {
        if (at_end() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Does no bounds check, so the caller must have peeked at what it skips.
    void skip(std::size_t count) noexcept { pos_ += count; }

    // Exactly `count` ASCII digits as a number.
    int digits(int count) {
        int number = 0;
        for (int i = 0; i < count; ++i) {
            if (!digit_at(0)) invalid();
            number = number * 10 + (text_[pos_++] - '0');
        }
        return number;
    }

    // One character of any kind (one UTF-8 sequence).
    void skip_character() {
        const auto decoded = utf8::decode(text_, pos_);
        // A length of 0 means no character could be decoded at this position.
        if (decoded.length == 0) invalid();
        pos_ += decoded.length;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

local_days calendar_date(int y, int m, int d) {
    // These checks come before the chrono types are built; the day's upper limit is left to ok(),
    // which knows month lengths and leap years. 2023-02-29 passes here and fails there.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) out_of_range();
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) out_of_range();
    return local_days{date};
}

bool has_week_53(int y) {
    const weekday first{sys_days{year{y} / January / 1}};
    // An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
    // 2020 was a leap year starting on Wednesday, so it has week 53; 2021 started on Friday and
    // has none.
    return first == Thursday || (first == Wednesday && year{y}.is_leap());
}

local_days week_date(int y, int week, int weekday_number) {
    if (y < 1 || y > 9999 || week < 1 || week > 53 || (week == 53 && !has_week_53(y))) out_of_range();
    if (weekday_number < 1 || weekday_number > 7) out_of_range();
    // Week 1 is the week that holds 4 January.
    const sys_days january_4{year{y} / January / 4};
    // Steps back to the Monday of week 1, which may lie in the previous year. 4 January 2020 was a
    // Saturday, encoding 6, so five days back gives 30 December 2019.
    const sys_days monday = january_4 - days{weekday{january_4}.iso_encoding() - 1};
    const sys_days date = monday + days{(week - 1) * 7 + weekday_number - 1};
    const year_month_day ymd{date};
    // The first or last week can cross a year boundary, so the result is checked again: 9999-W52-6
    // would be 1 January 10000.
    if (ymd.year() < year{1} || ymd.year() > year{9999}) out_of_range();
    // Carries the day count over unchanged; no time zone is applied.
    return local_days{date.time_since_epoch()};
}

local_days read_date(Cursor& in) {
    const int y = in.digits(4);
    // The first hyphen chooses the extended form, and the rest of the date must then follow it.
    const bool extended = in.take('-');
    if (in.take('W')) {
        const int week = in.digits(2);
        // A week without a weekday stands for its Monday.
        int weekday_number = 1;
        // A lone digit after the week is the weekday; more digits mean that
        // the character before them separates the date from a time.
        if (extended) {
            // "2024-W05-3" has weekday 3, while in "2024-W05-10:30" the hyphen is left for the
            // caller to skip as the separator before the time.
            if (in.peek() == '-' && in.digit_at(1) && !in.digit_at(2)) {
                in.skip(1);
                weekday_number = in.digits(1);
            }
        } else if (in.digit_at(0) && !in.digit_at(1)) {
            weekday_number = in.digits(1);
        }
        return week_date(y, week, weekday_number);
    }
    const int m = in.digits(2);
    // Rejects a mixed form such as "2024-0131".
    if (extended && !in.take('-')) invalid();
    const int d = in.digits(2);
    return calendar_date(y, m, d);
}

// HH[:MM[:SS[.f+]]] or HH[MM[SS[.f+]]] as the time of day.
IsoMicroseconds read_time(Cursor& in) {
    const int h = in.digits(2);
    int m = 0;
    int s = 0;
    bool has_seconds = false;
    if (in.take(':')) {
        m = in.digits(2);
        if (in.take(':')) {
            s = in.digits(2);
            has_seconds = true;
        }
    } else if (in.digit_at(0)) {
        m = in.digits(2);
        if (in.digit_at(0)) {
            s = in.digits(2);
            has_seconds = true;
        }
    }
    long long fraction = 0;
    // A fraction is read only after seconds. In "10:30.5" the ".5" stays unread, and the caller's
    // end check rejects it.
    if (has_seconds && (in.take('.') || in.take(','))) {
        if (!in.digit_at(0)) invalid();
        long long scale = 100000;
        while (in.digit_at(0)) {
            const int digit = in.digits(1);
            // The scale starts at tenths of a second in microseconds: ".25" gives 200000 + 50000 =
            // 250000. After six digits it reaches 0, so extra digits are cut off without rounding.
            fraction += digit * scale;  // the seventh digit on adds nothing
            scale /= 10;
        }
    }
    // Second 60 and hour 24 are refused.
    if (h > 23 || m > 59 || s > 59) out_of_range();
    return hours{h} + minutes{m} + seconds{s} + IsoMicroseconds{fraction};
}

// ±HH[:MM[:SS]] or ±HH[MM[SS]].
std::optional<std::chrono::seconds> read_offset(Cursor& in) {
    int sign = 0;
    if (in.take('+')) {
        sign = 1;
    } else if (in.take('-')) {
        sign = -1;
    } else {
        // No sign means no offset, which differs from an offset of zero.
        return std::nullopt;
    }
    const int h = in.digits(2);
    int m = 0;
    int s = 0;
    if (in.take(':')) {
        m = in.digits(2);
        if (in.take(':')) s = in.digits(2);
    } else if (in.digit_at(0)) {
        m = in.digits(2);
        if (in.digit_at(0)) s = in.digits(2);
    }
    if (h > 23 || m > 59 || s > 59) out_of_range();
    // The sign covers the whole sum: "-05:30" gives -(18000 + 1800) = -19800 seconds.
    return std::chrono::seconds{sign * (h * 3600 + m * 60 + s)};
}

// The form stored times take, "YYYY-MM-DDTHH:MM:SS" (or a space for the
// "T") with "Z" or a "+HH:MM" / "-HH:MM" offset, read without the general
// scanner. Any other text, or a field out of range, answers nothing and takes
// the general path, which reads it the same way or raises.
std::optional<IsoTime> plain_iso_time(std::string_view text) noexcept {
    // Date and time take 19 characters, plus 1 for "Z" or 6 for the offset. The fixed indexes
    // below rely on this check.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    const char* c = text.data();
    // Each digit position must hold a digit: their values as unsigned bytes
    // after subtracting '0' are all below 10.
    unsigned bad = 0;
    const auto digit = [&](std::size_t at) {
        // A character below '0' wraps to a huge unsigned value, so one comparison catches both
        // sides of the digit range.
        const unsigned value = static_cast<unsigned char>(c[at]) - static_cast<unsigned>('0');
        bad |= value > 9 ? 1u : 0u;
        return static_cast<int>(value);
    };
    const int y = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int mo = digit(5) * 10 + digit(6);
    const int d = digit(8) * 10 + digit(9);
    const int h = digit(11) * 10 + digit(12);
    const int mi = digit(14) * 10 + digit(15);
    const int s = digit(17) * 10 + digit(18);
    if (bad != 0 || c[4] != '-' || c[7] != '-' || (c[10] != 'T' && c[10] != ' ') || c[13] != ':' || c[16] != ':') {
        return std::nullopt;
    }
    int offset = 0;
    if (text.size() == 20) {
        if (c[19] != 'Z') return std::nullopt;
    } else {
        const int oh = digit(20) * 10 + digit(21);
        const int om = digit(23) * 10 + digit(24);
        // The flag is tested again because the four offset digits were read after the first test.
        if (bad != 0 || (c[19] != '+' && c[19] != '-') || c[22] != ':' || oh > 23 || om > 59) return std::nullopt;
        offset = (c[19] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return IsoTime{LocalTime{local_days{date}.time_since_epoch()} + hours{h} + minutes{mi} + seconds{s},
                   std::chrono::seconds{offset}};
}

}  // namespace

UtcTime IsoTime::instant() const {
    if (!offset) invalid();
    // Local time is ahead of UTC by the offset, so it is subtracted: 10:00 at +02:00 is 08:00 UTC.
    return UtcTime{local.time_since_epoch() - *offset};
}

IsoTime parse_iso_time(std::string_view text) {
    if (auto plain = plain_iso_time(text)) return *plain;
    // "Z" reads as "+00:00"; a text without one is read where it is.
    std::string normalized;
    if (text.find('Z') != std::string_view::npos) {
        normalized.reserve(text.size() + 8);
        for (const char c : text) {
            if (c == 'Z') {
                normalized += "+00:00";
            } else {
                normalized += c;
            }
        }
        // The view now points into normalized, which is declared outside this block so that it
        // outlives the cursor.
        text = normalized;
    }
    Cursor in(text);
    IsoTime result{LocalTime{read_date(in).time_since_epoch()}, std::nullopt};
    // A date alone means midnight with no offset.
    if (in.at_end()) return result;
    // Any single character may separate date and time, not just "T" or a space.
    in.skip_character();
    result.local += read_time(in);
    result.offset = read_offset(in);
    if (!in.at_end()) invalid();
    return result;
}

local_days parse_iso_date(std::string_view text) {
    Cursor in(text);
    const local_days date = read_date(in);
    // Unlike parse_iso_time, this accepts no time part after the date.
    if (!in.at_end()) invalid();
    return date;
}

bool iso_representable(UtcTime instant) noexcept {
    // The lower bound is included and the upper one is not.
    return instant >= sys_seconds{std::chrono::seconds{MIN_ISO_SECONDS}} &&
           instant < sys_seconds{std::chrono::seconds{MAX_ISO_SECONDS}};
}

std::string iso_utc_text(UtcTime instant) {
    if (!iso_representable(instant)) out_of_range();
    // Rounds down, not toward zero, so times before 1970 keep a non-negative time of day: one
    // microsecond before the epoch is 1969-12-31 at 23:59:59.999999.
    const sys_days date = floor<days>(instant);
    const year_month_day ymd{date};
    const hh_mm_ss<IsoMicroseconds> time{instant - date};
    const auto micros = time.subseconds().count();
    const int year = static_cast<int>(ymd.year());
    if (year >= 0 && year <= 9999) {
        // "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00" written digit by digit.
        std::string text(micros != 0 ? 32 : 25, '0');
        const auto put = [&text](std::size_t at, long long number, std::size_t digits) {
            // Fills from the last digit backwards, which pads with zeros: number 3 in two digits
            // gives "03".
            for (std::size_t i = digits; i > 0; --i, number /= 10) text[at + i - 1] = static_cast<char>('0' + number % 10);
        };
        put(0, year, 4);
        text[4] = '-';
        put(5, static_cast<unsigned>(ymd.month()), 2);
        text[7] = '-';
        put(8, static_cast<unsigned>(ymd.day()), 2);
        text[10] = 'T';
        put(11, time.hours().count(), 2);
        text[13] = ':';
        put(14, time.minutes().count(), 2);
        text[16] = ':';
        put(17, time.seconds().count(), 2);
        std::size_t at = 19;
        if (micros != 0) {
            text[at] = '.';
            put(at + 1, static_cast<long long>(micros), 6);
            // The point and six digits move the suffix from position 19 to 26, matching the 32
            // characters allotted.
            at += 7;
        }
        text.replace(at, 6, "+00:00");
        return text;
    }
    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", year,
                               static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                               static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                               static_cast<int>(time.seconds().count()));
    if (micros != 0) {
        length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ".%06lld",
                                static_cast<long long>(micros));
    }
    return std::string(buffer, static_cast<std::size_t>(length)) + "+00:00";
}

std::string iso_offset_text(UtcTime instant, std::chrono::seconds offset) {
    // Formats the shifted time as if it were UTC, so the range check applies to the local reading:
    // an instant near a limit can throw for one offset and not for another.
    std::string text = iso_utc_text(instant + offset);
    text.resize(text.size() - 6);  // "+00:00"
    const auto total = offset.count();
    // Works on the magnitude, since dividing a negative total would put signs into the fields. For
    // -19800 it gives hours 5 and minutes 330 % 60 = 30, written "-05:30".
    const long long magnitude = total < 0 ? -static_cast<long long>(total) : static_cast<long long>(total);
    char buffer[16];
    int length = std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", total < 0 ? '-' : '+', magnitude / 3600,
                               magnitude / 60 % 60);
    // Offset seconds appear only when they are not zero: 3661 gives "+01:01:01".
    if (magnitude % 60 != 0) {
        length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), ":%02lld",
                                magnitude % 60);
    }
    text.append(buffer, static_cast<std::size_t>(length));
    return text;
}

}  // namespace lorvane
