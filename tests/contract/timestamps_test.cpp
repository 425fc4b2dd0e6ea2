/*
 * Checks how times written by different sources become UTC instants, and what the policy for each
 * source accepts. The first test drives the tool, so a row covers parsing, policy and printed form
 * together; later ones call the library for values that JSON cannot carry, for the ends of the
 * calendar and for journal records. Zones are looked up by name and passed on as pointers. The
 * last two tests compare the zone arithmetic with Python's zoneinfo and, from several threads,
 * with its own inverse.
 */
#include "contract/timestamps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "support/process.h"

namespace lorvane::contract {
namespace {

using namespace std::chrono;

// The text "no error" keeps a call that passes apart from an error with an empty message.
// Exceptions unrelated to ValueError leave the helper and fail the test.
std::string timestamps_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no error";
}

// micros are added to the seconds, also below zero: utc(-1, 500000) is half a second before 1970,
// not one and a half.
UtcTime utc(std::int64_t epoch_seconds, std::int64_t micros = 0) {
    return UtcTime{seconds{epoch_seconds}} + microseconds{micros};
}

// Each request with its exact standard output, or its exit 1 and exact error.
TEST(TestTool, TimestampCommand) {
    const std::string reader_error = std::string(ISO_TIME_INVALID);
    const std::string field_error = std::string(ISO_TIME_OUT_OF_RANGE);
    const std::string invalid = std::string(INVALID_TIMESTAMP);
    // An empty out cannot clash with a result, since an empty text prints as two quotes. protocol
    // needs an offset and a time above zero; evidence reads a bare date as midnight UTC;
    // local_record refuses a time after now but takes an equal one; hdt reads a text without
    // offset in the zone. firestone also takes numbers in seconds or milliseconds: 10000000000 is
    // still seconds, in year 2286, while 1714587330000 is milliseconds. Digits past the
    // microsecond are cut, so .1234567 gives .123456.
    const struct {
        std::string request;
        std::string out;  // empty: the request fails
        std::string err;
    } cases[] = {
        {R"({"policy":"protocol","value":"2024-05-01T20:15:30+02:00"})", "1714587330.0", ""},
        {R"({"policy":"protocol","value":"2024-05-01T18:15:30Z"})", "1714587330.0", ""},
        {R"({"policy":"protocol","value":"20240501T201530+0200"})", "1714587330.0", ""},
        {R"({"policy":"protocol","value":"2024-W18-3T20:15+02:00"})", "1714587300.0", ""},
        {R"({"policy":"protocol","value":"2024-05-01T20:15:30.1234567+02:00"})", "1714587330.123456", ""},
        {R"({"policy":"protocol","value":1714587330.5})", "1714587330.5", ""},
        {R"({"policy":"protocol","value":1714587330})", "1714587330.0", ""},
        {R"({"policy":"protocol","value":1e300})", "1e+300", ""},
        {R"({"policy":"protocol","value":"2024-05-01T20:15:30"})", "", "Timestamp must include UTC offset"},
        {R"({"policy":"protocol","value":"2024-05-01"})", "", "Timestamp must include UTC offset"},
        {R"({"policy":"protocol","value":0})", "", "invalid timestamp"},
        {R"({"policy":"protocol","value":-5})", "", invalid},
        {R"({"policy":"protocol","value":"1970-01-01T00:00:00Z"})", "", invalid},
        {R"({"policy":"protocol","value":true})", "", invalid},
        {R"({"policy":"protocol","value":"2024-05-01T24:00:00Z"})", "", field_error},
        {R"({"policy":"protocol","value":"2024-05-01T18:15:30z"})", "", reader_error},
        {R"({"policy":"protocol","value":"2024-05-01T20:15:30+02:00Z"})", "", reader_error},
        {R"({"policy":"protocol","value":null})", "", reader_error},
        {R"({"policy":"evidence","value":"2024-05-01"})", "1714521600.0", ""},
        {R"({"policy":"evidence","value":"2024-05-01T20:15:30+02:00"})", "1714587330.0", ""},
        {R"({"policy":"evidence","value":"1714587330"})", "", field_error},
        {R"({"policy":"evidence","value":1714587330})", "1714587330.0", ""},
        {R"({"policy":"local_record","value":"2024-05-01T20:15:30+02:00","now":1800000000})",
         R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"local_record","value":"2024-05-01T20:15:30.5+02:00","now":1800000000})",
         R"("2024-05-01T18:15:30.500000+00:00")", ""},
        {R"({"policy":"local_record","value":"2024-05-01T20:15:30+02:00","now":1714587330})",
         R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"local_record","value":"2024-05-01T20:15:30+02:00","now":1714587329})", "",
         "Match timestamp is in the future"},
        {R"({"policy":"local_record","value":"2024-05-01T20:15:30","now":1800000000})", "",
         "played_at_utc requires a timezone"},
        {R"({"policy":"local_record","value":"","now":1})", R"("")", ""},
        {R"({"policy":"local_record","value":"9999-12-31T23:00:00-05:00","now":1e12})", "", invalid},
        {R"({"policy":"hdt","value":"2024-05-01T20:15:30.1234567+02:00"})", R"("2024-05-01T18:15:30.123456+00:00")",
         ""},
        {R"({"policy":"hdt","value":"2024-05-01T20:15:30","zone":"Europe/Berlin"})", R"("2024-05-01T18:15:30+00:00")",
         ""},
        {R"({"policy":"hdt","value":"2024-10-27T02:30:00","zone":"Europe/Berlin"})", R"("2024-10-27T00:30:00+00:00")",
         ""},
        {R"({"policy":"hdt","value":"2024-03-31T02:30:00","zone":"Europe/Berlin"})", R"("2024-03-31T00:30:00+00:00")",
         ""},
        // Past the last transition written in the system's zone files the
        // zone's rule still holds; in a gap the offset after it, in an
        // overlap the earlier instant.
        {R"({"policy":"hdt","value":"2038-07-01T12:00:00","zone":"Europe/Berlin"})", R"("2038-07-01T10:00:00+00:00")",
         ""},
        {R"({"policy":"hdt","value":"2100-03-14T02:30:00","zone":"America/Los_Angeles"})",
         R"("2100-03-14T09:30:00+00:00")", ""},
        {R"({"policy":"hdt","value":"2100-11-07T01:30:00","zone":"America/Los_Angeles"})",
         R"("2100-11-07T08:30:00+00:00")", ""},
        {R"({"policy":"hdt","value":"2100-11-07T02:30:00","zone":"America/Los_Angeles"})",
         R"("2100-11-07T10:30:00+00:00")", ""},
        // Inside the written transitions the system's data holds (Egypt keeps
        // summer time again since 2023).
        {R"({"policy":"hdt","value":"2025-07-01T12:00:00","zone":"Africa/Cairo"})", R"("2025-07-01T09:00:00+00:00")",
         ""},
        {R"({"policy":"hdt","value":"2024-05-01T20:15:30","zone":"Mars/Olympus"})", "", "Unknown time zone"},
        {R"({"policy":"firestone","value":1714587330})", R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"firestone","value":1714587330000})", R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"firestone","value":"1714587330"})", R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"firestone","value":" 1714587330 "})", R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"firestone","value":"1714587330.5"})", R"("2024-05-01T18:15:30.500000+00:00")", ""},
        {R"({"policy":"firestone","value":1714587330123})", R"("2024-05-01T18:15:30.123000+00:00")", ""},
        {R"({"policy":"firestone","value":1714587330.001})", R"("2024-05-01T18:15:30.001000+00:00")", ""},
        {R"({"policy":"firestone","value":10000000000})", R"("2286-11-20T17:46:40+00:00")", ""},
        {R"({"policy":"firestone","value":"2024-05-01T20:15:30","zone":"Europe/Berlin"})",
         R"("2024-05-01T18:15:30+00:00")", ""},
        {R"({"policy":"firestone","value":true})", "", "missing timestamp"},
        {R"({"policy":"firestone","value":null})", "", "missing timestamp"},
        {R"({"policy":"firestone","value":""})", "", "missing timestamp"},
        {R"({"policy":"firestone","value":"1714587330."})", "", field_error},
        {R"({"policy":"firestone","value":"1714587330100"})", R"("2024-05-01T18:15:30.100000+00:00")", ""},
        {R"({"policy":"firestone","value":[1714587330]})", "", reader_error},
        {R"({"policy":"firestone","value":1e300})", "", invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto run = test::run_test_tool({"timestamp"}, {.input = c.request});
        if (c.out.empty()) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, c.err + "\n");
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, c.out + "\n");
        }
    }

    // Without a zone a naive time is read in the zone that TZ names.
    const std::pair<std::string, std::string> berlin[] = {
        {"2024-05-01T20:15:30", R"("2024-05-01T18:15:30+00:00")"},
        {"2024-10-27T02:30:00", R"("2024-10-27T00:30:00+00:00")"},
        {"2024-03-31T02:30:00", R"("2024-03-31T00:30:00+00:00")"},
    };
    // TZ may name a zone with or without a leading colon, and both forms must give the same
    // readings.
    for (const std::string tz : {"TZ=Europe/Berlin", "TZ=:Europe/Berlin"}) {
        // In Berlin 02:30 on 27 October 2024 occurs twice; the earlier pass is at +02:00, hence
        // 00:30 UTC. On 31 March 02:30 is skipped; the offset after the gap, again +02:00, gives
        // 00:30 UTC.
        for (const auto& [value, out] : berlin) {
            const auto run = test::run_test_tool(
                {"timestamp"}, {.input = R"({"policy":"hdt","value":")" + value + R"("})", .env = {{tz}}});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out, out + "\n") << tz << ' ' << value;
        }
    }
    // Tokyo is nine hours ahead, so 20:15:30 there is 11:15:30 UTC. The row shows that TZ also
    // counts under the firestone policy.
    const auto tokyo = test::run_test_tool(
        {"timestamp"},
        {.input = R"({"policy":"firestone","value":"2024-05-01T20:15:30"})", .env = {{"TZ=Asia/Tokyo"}}});
    EXPECT_EQ(tokyo.out, "\"2024-05-01T11:15:30+00:00\"\n") << tokyo.err;
}

TEST(Timestamps, PolicyReadings) {
    EXPECT_EQ(MatchTimestampNormalizer::protocol(Value("2024-05-01T20:15:30+02:00")), 1714587330.0);
    EXPECT_EQ(MatchTimestampNormalizer::evidence(Value("2024-05-01")), 1714521600.0);
    EXPECT_EQ(timestamp(Value(std::int64_t{1714587330})), 1714587330.0);
    // Other kinds fail as unreadable text.
    for (const Value& value : {Value(), Value::list({1714587330}), Value::map({{"at", 1}})}) {
        EXPECT_EQ(timestamps_error_of([&] { (void)timestamp(value); }), ISO_TIME_INVALID);
    }
    // NaN compares false with every bound, so a range check written as a plain comparison could
    // let it through. JSON has no form for NaN or infinity, so the tool cases cannot cover them.
    EXPECT_EQ(timestamps_error_of([] { (void)timestamp(Value(std::nan(""))); }), INVALID_TIMESTAMP);
    EXPECT_EQ(timestamps_error_of([] { (void)timestamp(Value(HUGE_VAL)); }), INVALID_TIMESTAMP);
    // A ten-character text is a date; others pass through.
    EXPECT_EQ(timestamps_error_of([] { (void)evidence_timestamp(Value("2024-05-01T10")); }), TIMESTAMP_NEEDS_OFFSET);

    const Value empty("");
    // An empty text or a null has no time to compare with now, so it comes back as it is, even
    // with now at 1.
    EXPECT_TRUE(local_record_stamp(empty, 1).same(empty));
    EXPECT_TRUE(local_record_stamp(Value(), 1).is_null());
    EXPECT_EQ(MatchTimestampNormalizer::local_record(Value("2024-05-01T18:15:30Z"), 2e9),
              Value("2024-05-01T18:15:30+00:00"));
    EXPECT_EQ(timestamps_error_of([] { (void)local_record_stamp(Value(1714587330), 2e9); }), ISO_TIME_INVALID);

    const auto* berlin = time_zone_named("Europe/Berlin");
    EXPECT_EQ(MatchTimestampNormalizer::hdt("2024-05-01T20:15:30+02:00", berlin), utc(1714587330));
    EXPECT_EQ(MatchTimestampNormalizer::firestone(Value(1714587330.5)), utc(1714587330, 500000));
    // This policy accepts times before 1970, where timestamp refuses zero and below. -0.5 is
    // second -1 plus 500000 microseconds.
    EXPECT_EQ(firestone_timestamp(Value(-0.5)), utc(-1, 500000));
    // Wall-clock readings: the earlier instant of a reading passed twice, the
    // offset after a gap.
    const auto local = [](std::int64_t seconds_since_epoch) { return LocalTime{seconds{seconds_since_epoch}}; };
    EXPECT_EQ(instant_in_zone(local(1714594530), berlin), utc(1714587330));  // 2024-05-01 20:15:30
    EXPECT_EQ(instant_in_zone(local(1729996200), berlin), utc(1729989000));  // 2024-10-27 02:30 -> 00:30Z
    // The offset is one hour before the gap and two after it; the difference of 7200 shows that
    // the later one is used.
    EXPECT_EQ(instant_in_zone(local(1711852200), berlin), utc(1711845000));  // 2024-03-31 02:30 -> 00:30Z
    EXPECT_EQ(timestamps_error_of([] { (void)time_zone_named(""); }), UNKNOWN_TIME_ZONE);
    EXPECT_EQ(timestamps_error_of([] { (void)time_zone_named("../../etc/passwd"); }), UNKNOWN_TIME_ZONE);
}

// Instants whose calendar form leaves the years 1 to 9999 are refused before
// any calendar conversion.
TEST(Timestamps, CalendarRange) {
    const auto* berlin = time_zone_named("Europe/Berlin");
    const auto* utc_zone = time_zone_named("UTC");
    // The limits apply to the UTC instant, not to the text. 23:00-05:00 on the last day of 9999 is
    // 04:00 UTC in year 10000, and 00:30 in Berlin on the first day of year 1 falls before that
    // day in UTC. 253402300800000 counts as milliseconds and is the first second of year 10000.
    // Half a second below the lower end fails too, so the fraction must not be cut toward zero
    // before the check.
    const std::function<void()> refused[] = {
        [] { (void)firestone_timestamp(Value(1e300)); },
        [] { (void)firestone_timestamp(Value(-1e300)); },
        [] { (void)firestone_timestamp(Value(std::nan(""))); },
        [] { (void)firestone_timestamp(Value(253402300800000.0)); },  // milliseconds
        [] { (void)firestone_timestamp(Value(-62135596801.0)); },
        [] { (void)firestone_timestamp(Value(-62135596800.5)); },
        [] { (void)firestone_timestamp(Value(std::numeric_limits<std::int64_t>::max())); },
        [] { (void)firestone_timestamp(Value(std::string(400, '9'))); },
        [] { (void)firestone_timestamp(Value("9999-12-31T23:00:00-05:00")); },
        [] { (void)hdt_timestamp("9999-12-31T23:00:00-05:00"); },
        [&] { (void)hdt_timestamp("0001-01-01T00:30:00", berlin); },
        [] { (void)local_record_stamp(Value("0001-01-01T00:00:00+00:01"), 1e12); },
    };
    for (const auto& call : refused) EXPECT_EQ(timestamps_error_of(call), "invalid timestamp");
    // The lower end is included and the upper one is not: MIN_ISO_SECONDS itself passes, while
    // MAX_ISO_SECONDS - 1 is the last whole second.
    EXPECT_EQ(firestone_timestamp(Value(-62135596800.0)), utc(MIN_ISO_SECONDS));
    EXPECT_EQ(firestone_timestamp(Value(253402300799000.0)), utc(MAX_ISO_SECONDS - 1));
    EXPECT_EQ(hdt_timestamp("9999-12-31T23:59:59.999999", utc_zone), utc(MAX_ISO_SECONDS - 1, 999999));
    // The result is 14400 seconds, four hours, past the end of year 9999.
    EXPECT_EQ(timestamp(Value("9999-12-31T23:00:00-05:00")), 253402315200.0);  // epoch seconds have no calendar limit
}

TEST(Timestamps, RecordDatetime) {
    const auto* berlin = time_zone_named("Europe/Berlin");
    const auto* tokyo = time_zone_named("Asia/Tokyo");
    // journal gives a zoned instant, a plain date or nothing, depending on which member of the
    // record can be read.
    const auto read = [&](const char* json, const date::time_zone* zone) {
        return MatchTimestampNormalizer::journal(parse_json(json), zone);
    };

    // A readable played_at_utc wins over played_at, here a month earlier.
    const auto aware = read(R"({"played_at_utc":"2024-05-01T18:15:30+00:00","played_at":"2024-04-01"})", berlin);
    ASSERT_TRUE(aware && std::holds_alternative<ZonedInstant>(*aware));
    const auto& zoned = std::get<ZonedInstant>(*aware);
    EXPECT_EQ(zoned, (ZonedInstant{utc(1714587330), berlin}));
    EXPECT_EQ(zoned.local_time(), LocalTime{local_days{2024y / May / 1} + 20h + 15min + 30s});
    // Berlin is still two hours ahead in the summer of 2040, so the zone's rule has to hold for
    // far dates as well.
    const auto summer_2040 = read(R"({"played_at_utc":"2040-07-01T10:00:00Z"})", berlin);
    ASSERT_TRUE(summer_2040);
    EXPECT_EQ(std::get<ZonedInstant>(*summer_2040).local_time(), LocalTime{local_days{2040y / July / 1} + 12h});
    const auto in_tokyo = read(R"({"played_at_utc":"2024-05-01T18:15:30Z"})", tokyo);
    ASSERT_TRUE(in_tokyo);
    EXPECT_EQ(std::get<ZonedInstant>(*in_tokyo).local_time(),
              LocalTime{local_days{2024y / May / 2} + 3h + 15min + 30s});
    // Without a zone the result carries local_time_zone(). The pointers are compared, so nothing
    // here depends on which zone that is.
    const auto local = read(R"({"played_at_utc":"2024-05-01T18:15:30Z"})", nullptr);
    ASSERT_TRUE(local);
    EXPECT_EQ(std::get<ZonedInstant>(*local).zone, local_time_zone());

    const std::optional<RecordDateTime> midnight = local_days{2024y / May / 1};
    // In these records played_at_utc is absent or unusable: no offset, no time at all, empty, a
    // number, or past year 9999 in UTC. The reading then falls back on played_at, which may be the
    // compact form and even a number.
    for (const char* json : {
             R"({"played_at_utc":"2024-05-01T20:15:30","played_at":"2024-05-01"})",
             R"({"played_at_utc":"yesterday","played_at":"2024-05-01"})",
             R"({"played_at_utc":"","played_at":"2024-05-01"})",
             R"({"played_at_utc":1714587330,"played_at":"20240501"})",
             R"({"played_at":20240501})",
             R"({"played_at_utc":"9999-12-31T23:00:00-05:00","played_at":"2024-05-01"})",
         }) {
        EXPECT_EQ(read(json, berlin), midnight) << json;
    }
    // played_at counts only as a bare date, so one with a time gives nothing. A record that is not
    // an object gives nothing too and raises no error.
    for (const char* json : {R"({"played_at":"2024-05-01T10:00:00"})", R"({})",
                             R"({"played_at":null,"played_at_utc":null})", R"([1,2])", R"("2024-05-01")"}) {
        EXPECT_EQ(read(json, berlin), std::nullopt) << json;
    }
}

// Python's zoneinfo, an independent reading of the system's zone data, states
// the local reading of instants from 1970 to 2100 in five zones and the
// instant of local times around their transitions (a gap takes the offset
// after it, an overlap the earlier instant).
constexpr const char* ZONE_REFERENCE = R"(
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo
EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
def at(t): return EPOCH + timedelta(seconds=t)
def text(t): return at(t).strftime("%Y-%m-%dT%H:%M:%S")
def offset(zone, t): return int(at(t).astimezone(zone).utcoffset().total_seconds())
def seconds(year, month): return int((datetime(year, month, 1, tzinfo=timezone.utc) - EPOCH).total_seconds())
def transitions(zone, year):
    starts = [seconds(year, m) for m in range(1, 13)] + [seconds(year + 1, 1)]
    for lo, hi in zip(starts, starts[1:]):
        before = offset(zone, lo)
        if before == offset(zone, hi): continue
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if offset(zone, mid) == before: lo = mid
            else: hi = mid
        yield hi, before, offset(zone, hi)
def instant_of(zone, local):
    naive = at(local).replace(tzinfo=None)
    first = naive.replace(tzinfo=zone, fold=0).utcoffset()
    second = naive.replace(tzinfo=zone, fold=1).utcoffset()
    # fold 0 is the offset before a change: the earlier instant of an
    # overlap; in a gap the offset after it is fold 1's.
    chosen = first if first >= second else second
    return local - int(chosen.total_seconds())
end = seconds(2101, 1)
for name in sys.argv[1:]:
    zone = ZoneInfo(name)
    for k in range(100):
        t = end * k // 100 + (k * 7919 * 37) % 86400
        print("I", name, t, text(t + offset(zone, t)))
    for year in range(1970, 2101, 6):
        for when, before, after in transitions(zone, year):
            low, high = sorted((before, after))
            for local in (when + before - 1800, when + low + (high - low) // 2, when + after + 1800):
                print("L", name, text(local), text(instant_of(zone, local)))
)";

TEST(Timestamps, ZoneOffsetsMatchAnIndependentReading) {
    // Sydney and Chatham have their summer time across the turn of the year, and Chatham's offsets
    // end in 45 minutes, so mistakes that northern zones with whole hours would hide can show.
    const std::vector<std::string> zones = {"Europe/Berlin", "America/Los_Angeles", "Australia/Sydney",
                                            "America/Sao_Paulo", "Pacific/Chatham"};
    std::vector<std::string> argv = {test::program_on_path("python3"), "-c", ZONE_REFERENCE};
    argv.insert(argv.end(), zones.begin(), zones.end());
    const auto reference = test::run_process(argv);
    // If Python fails, its output may be empty or cut short and the loop would compare little or
    // nothing.
    ASSERT_EQ(reference.exit_code, 0) << reference.err;

    std::istringstream lines(reference.out);
    std::string kind, zone_name, first, second;
    std::size_t instants = 0;
    std::size_t locals = 0;
    while (lines >> kind >> zone_name >> first >> second) {
        const auto* zone = time_zone_named(zone_name);
        SCOPED_TRACE(kind + " " + zone_name + " " + first + " " + second);
        if (kind == "I") {
            // first is epoch seconds here. They are written out as UTC text so that the whole
            // record path is tested, not just the zone conversion.
            const auto read = record_datetime(
                Value::map({{"played_at_utc", Value(iso_utc_text(utc(std::stoll(first))))}}), zone);
            ASSERT_TRUE(read && std::holds_alternative<ZonedInstant>(*read));
            EXPECT_EQ(std::get<ZonedInstant>(*read).local_time(), parse_iso_time(second).local);
            ++instants;
        } else {
            // second is UTC text without an offset; +00:00 is added so that it can be read as an
            // instant.
            EXPECT_EQ(hdt_timestamp(first, zone), parse_iso_time(second + "+00:00").instant());
            ++locals;
        }
    }
    // Five zones with 100 instants each. The number of offset changes depends on the zone data, so
    // local times have just a lower bound.
    EXPECT_EQ(instants, 500u);
    EXPECT_GT(locals, 400u);
}

// Zones read from many threads at once, their first conversions included.
// (The zones are looked up first: the date library loads its zone list as a
// function-local static, which ThreadSanitizer cannot follow inside the
// uninstrumented library.)
TEST(Timestamps, ZonesServeConcurrentReaders) {
    const date::time_zone* zones[] = {time_zone_named("Europe/Paris"), time_zone_named("America/New_York"),
                                      time_zone_named("Asia/Kolkata"), time_zone_named("Africa/Nairobi")};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Eight threads over four zones put two on each, so first conversions in the same zone
            // can meet.
            const auto* zone = zones[t % 4];
            for (int i = 0; i < 200; ++i) {
                // Every twenty weeks from 2023 to 2100: the system's data, then ICU's rules.
                const UtcTime instant = utc(1700000000 + std::int64_t{i} * 86400 * 7 * 20);
                // The local reading as naive text, read back in the zone.
                const LocalTime local = ZonedInstant{instant, zone}.local_time();
                // The wall clock is printed as though it were UTC, and the first 19 characters, in
                // the form 2023-11-14T22:13:20, leave out the offset.
                const std::string naive = iso_utc_text(UtcTime{local.time_since_epoch()}).substr(0, 19);
                if (hdt_timestamp(naive, zone) != instant) ++wrong;
            }
        });
    }
    // Joining comes before wrong is read, and before zones and wrong, which the threads use by
    // reference, go out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace lorvane::contract
