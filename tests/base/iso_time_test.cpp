/*
 * Pins which ISO 8601 texts are read, what they mean, how they are refused and how times are
 * written back. Reading yields a local time and an optional offset; instant() combines the two and
 * throws when there is no offset. Refusals come in two kinds, one for a text of the wrong shape
 * and one for a well-shaped text whose values cannot exist. The instant 1714587330, 18:15:30 UTC
 * on 1 May 2024, serves both reading and writing, so the two directions are tied together.
 */
#include "base/iso_time.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/error.h"

namespace lorvane {
namespace {

using namespace std::chrono;

// Expected times are put together from calendar types and durations, so they don't depend on the
// parser under test.
LocalTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return LocalTime{local_days{year{y} / month{m} / day{d}}} + hours{h} + minutes{mi} + seconds{s} +
           microseconds{us};
}

std::string iso_time_error_of(std::string_view text) {
    try {
        (void)parse_iso_time(text);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(IsoTime, AcceptedForms) {
    // Left empty to mean that the text named no offset, which is different from the zero offset of
    // "Z".
    const std::optional<seconds> naive;
    const struct {
        const char* text;
        LocalTime local;
        std::optional<seconds> offset;
    } cases[] = {
        {"2024-05-01T20:15:30+02:00", at(2024, 5, 1, 20, 15, 30), seconds{7200}},
        {"2024-05-01T18:15:30Z", at(2024, 5, 1, 18, 15, 30), seconds{0}},
        {"20240501T201530+0200", at(2024, 5, 1, 20, 15, 30), seconds{7200}},
        {"2024-W18-3T20:15+02:00", at(2024, 5, 1, 20, 15), seconds{7200}},
        {"2024W183", at(2024, 5, 1), naive},
        {"2024-W18", at(2024, 4, 29), naive},
        {"2024W18T20", at(2024, 4, 29, 20), naive},
        {"2020-W53-7", at(2021, 1, 3), naive},
        {"2024-05-01 20:15:30,5-05:30", at(2024, 5, 1, 20, 15, 30, 500000), seconds{-19800}},
        {"2024-05-01T20:15:30.9999999", at(2024, 5, 1, 20, 15, 30, 999999), naive},  // dropped, not rounded
        {"2024-05-01T20:15:30.12+02", at(2024, 5, 1, 20, 15, 30, 120000), seconds{7200}},
        {"2024-05-01T20", at(2024, 5, 1, 20), naive},
        {"2024-05-01T2015", at(2024, 5, 1, 20, 15), naive},
        {"2024-05-01T20:15:30+02:00:30", at(2024, 5, 1, 20, 15, 30), seconds{7230}},
        {"2024-05-01T201530+023015", at(2024, 5, 1, 20, 15, 30), seconds{9015}},
        {"2024-05-01x20:15", at(2024, 5, 1, 20, 15), naive},
        {"2024-05-01\u00e920:15", at(2024, 5, 1, 20, 15), naive},
        {"2024-02-29", at(2024, 2, 29), naive},
        {"0001-01-01T00:00:00", at(1, 1, 1), naive},
        {"9999-12-31T23:59:59.999999", at(9999, 12, 31, 23, 59, 59, 999999), naive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const IsoTime time = parse_iso_time(c.text);
        EXPECT_EQ(time.local, c.local);
        EXPECT_EQ(time.offset, c.offset);
    }
    // The offset is subtracted: 20:15:30 at +02:00 is 18:15:30 UTC.
    EXPECT_EQ(parse_iso_time("2024-05-01T20:15:30+02:00").instant(),
              parse_iso_time("2024-05-01T18:15:30Z").instant());
    EXPECT_EQ(parse_iso_time("2024-05-01T20:15:30+02:00").instant().time_since_epoch(), seconds{1714587330});
    EXPECT_THROW((void)parse_iso_time("2024-05-01").instant(), ValueError);
}

TEST(IsoTime, RefusedForms) {
    // Hour 24 and second 60 are refused, with no allowance for midnight or leap seconds. 2021 has
    // no week 53, and 9999-W52-6 would be the first day of year 10000.
    for (const char* text : {"2024-05-01T24:00:00Z", "2024-05-01T20:60", "2024-05-01T20:15:60", "2024-02-30",
                             "2023-02-29", "0000-01-01", "2024-13-01", "2024-00-10", "2024-05-01T20:15:30+24:00",
                             "2024-05-01T20:15:30+02:60", "2021-W53", "2024-W00", "2024-W18-8", "2024-W18-0",
                             "9999-W52-6"}) {
        EXPECT_EQ(iso_time_error_of(text), ISO_TIME_OUT_OF_RANGE) << text;
    }
    // Basic and extended forms may not mix within the date, the time or the offset, as in
    // "2024-0501" or "20:1530". Full-width digits are not digits, and a separator must be valid
    // UTF-8. The last literal is split because \xff would otherwise take the digits after it into
    // the escape.
    for (const char* text :
         {"", "2024", "2024-05", "2024-5-01", "2024-0501", "202405-01", " 2024-05-01", "2024-05-01 ", "2024-05-01T",
          "2024-05-01TT20:15", "2024-05-01T20:15:30z", "2024-05-01T20:15:30+02:00Z", "2024-05-01T20:1",
          "2024-05-01T20:15:30.", "2024-05-01T20:15.5", "2024-05-01T20:15:3O", "2024-05-01T20:1530",
          "2024-05-01T20:15:30+0200:00", "2024-05-01T20:15:30+2", "2024-05-01T20:15:30+02:00.5",
          "2024-05-01T20:15:30:45", "\uff12\uff10\uff12\uff14-05-01", "2024-05-01\xff" "20:15"}) {
        EXPECT_EQ(iso_time_error_of(text), ISO_TIME_INVALID) << text;
    }
    EXPECT_EQ(iso_time_error_of("2024-05-01T20:15:30z"), "Invalid ISO 8601 time text");
}

TEST(IsoTime, StoredFormsReadAsTheirGeneralForms) {
    // The common stored forms have a short path; the same text with a zero
    // fraction goes through the general reader, which must agree on every
    // answer and every refusal.
    const auto reading = [](std::string_view text) -> std::string {
        // Answers and refusals both become strings, so one comparison covers them. instant() is
        // not called, so a time whose UTC value falls outside years 1 to 9999 can still be
        // compared.
        try {
            const IsoTime time = parse_iso_time(text);
            return std::to_string(time.local.time_since_epoch().count()) + " " +
                   (time.offset ? std::to_string(time.offset->count()) : std::string("naive"));
        } catch (const ValueError& e) {
            return e.what();
        }
    };
    for (const char* text :
         {"2026-04-23T10:00:00+00:00", "2026-04-23T10:00:00Z", "2026-04-23 10:00:00-05:30", "2024-02-29T23:59:59+14:00",
          "2026-04-23T10:00:00-00:00", "0001-01-01T00:00:00+01:00", "9999-12-31T23:59:59-01:00", "2023-02-29T10:00:00Z",
          "2024-04-31T10:00:00Z", "2024-13-01T10:00:00Z", "2024-00-01T10:00:00Z", "2024-01-00T10:00:00Z",
          "0000-01-01T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T20:60:00Z", "2024-05-01T20:15:60Z",
          "2024-05-01T20:15:30+24:00", "2024-05-01T20:15:30+02:60", "2024-05-01x20:15:30+02:00",
          "2024-05-01Z20:15:30+02:00", "2024-05-01T20:15:30z", "2024-05-01T2O:15:30Z", "2024-05-01T20:15:30+0200",
          "2024/05/01T20:15:30Z"}) {
        // The date, separator and time take 10 + 1 + 8 = 19 characters, so the fraction lands
        // right after the seconds.
        const std::string general = std::string(text).insert(19, ".0");
        EXPECT_EQ(reading(text), reading(general)) << text;
    }
    EXPECT_EQ(reading("2026-04-23T10:00:00+02:00"), reading("2026-04-23T10:00:00.000000+02:00"));
    EXPECT_EQ(parse_iso_time("2026-04-23T10:00:00+00:00").instant().time_since_epoch(), seconds{1776938400});
}

TEST(IsoTime, DatesAlone) {
    EXPECT_EQ(parse_iso_date("2024-05-01"), local_days{2024y / May / 1});
    EXPECT_EQ(parse_iso_date("20240501"), local_days{2024y / May / 1});
    EXPECT_EQ(parse_iso_date("2024-W18-3"), local_days{2024y / May / 1});
    // A date must be the whole text; a time part or even one trailing space is refused.
    for (const char* text : {"2024-05-01T10:00:00", "2024-05-01 ", "None", ""}) {
        EXPECT_THROW((void)parse_iso_date(text), ValueError) << text;
    }
}

TEST(IsoTime, OffsetText) {
    const UtcTime instant{seconds{1714587330}};
    // One sign covers hours and minutes, so -19800 is written -05:30, and the clock shows
    // 12:45:30. Seconds appear in the offset only when it has them, as with 3661.
    const std::vector<std::pair<seconds, const char*>> cases{
        {seconds{7200}, "2024-05-01T20:15:30+02:00"},
        {seconds{0}, "2024-05-01T18:15:30+00:00"},
        {seconds{-5 * 3600 - 1800}, "2024-05-01T12:45:30-05:30"},
        {seconds{3600 + 61}, "2024-05-01T19:16:31+01:01:01"},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(iso_offset_text(instant, offset), text);
    // A fraction is written with six digits and left out when it is zero.
    EXPECT_EQ(iso_offset_text(instant + microseconds{123456}, seconds{7200}), "2024-05-01T20:15:30.123456+02:00");
}

TEST(IsoTime, UtcText) {
    const UtcTime instant{seconds{1714587330}};
    EXPECT_EQ(iso_utc_text(instant), "2024-05-01T18:15:30+00:00");
    EXPECT_EQ(iso_utc_text(instant + microseconds{500000}), "2024-05-01T18:15:30.500000+00:00");
    EXPECT_EQ(iso_utc_text(instant + microseconds{1}), "2024-05-01T18:15:30.000001+00:00");
    // One microsecond before the epoch must round down to the previous second. Cutting toward zero
    // would leave second 0 with a negative fraction.
    EXPECT_EQ(iso_utc_text(UtcTime{microseconds{-1}}), "1969-12-31T23:59:59.999999+00:00");
    // The range is half open: MIN_ISO_SECONDS is the first second that can be written, and
    // MAX_ISO_SECONDS is the first that cannot.
    const UtcTime first{seconds{MIN_ISO_SECONDS}};
    const UtcTime end{seconds{MAX_ISO_SECONDS}};
    EXPECT_EQ(iso_utc_text(first), "0001-01-01T00:00:00+00:00");
    EXPECT_EQ(iso_utc_text(end - microseconds{1}), "9999-12-31T23:59:59.999999+00:00");
    EXPECT_THROW((void)iso_utc_text(end), ValueError);
    EXPECT_THROW((void)iso_utc_text(first - microseconds{1}), ValueError);
    // Reading must reach the same two ends as writing.
    EXPECT_EQ(parse_iso_time("0001-01-01T00:00:00Z").instant(), first);
    EXPECT_EQ(parse_iso_time("9999-12-31T23:59:59.999999Z").instant(), end - microseconds{1});
}

}  // namespace
}  // namespace lorvane
