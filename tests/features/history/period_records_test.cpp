/*
 * Holds PeriodRecords to the answers of store::filter_history_window: for an assigned list, each
 * period key must give the same record ids as the filter gives at the same moment. The lists are
 * built around a chosen now, with records on the period edges and one second either side. As
 * assign can be called again on one object, the second case replaces the list several times and
 * checks that times held from an earlier list do not leak into the new one. The filter is the
 * reference, so few expected ids are written out.
 */
#include "features/history/period_records.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "contract/timestamps.h"
#include "store/history/history_query.h"
#include "store/history/history_test_records.h"
#include "support/expect_error.h"

namespace lorvane::history {
namespace {

using namespace std::chrono;
using store::testing::history_record;
using store::testing::ids_of;

// The first ten characters of the ISO text are the date, so played_at is the UTC day, which can
// differ from the local one.
Value played(const std::string& id, UtcTime instant) {
    const std::string utc = iso_utc_text(instant);
    return history_record({.id = id, .played_at = utc.substr(0, 10), .played_at_utc = utc});
}

Value dated(const std::string& id, const std::string& day) { return history_record({.id = id, .played_at = day}); }

constexpr std::string_view PERIOD_KEYS[] = {"all", "day", "3days", "7days", "season"};

// Records on both sides of every period's edges at `now`, with dates without
// a time and times that cannot be read.
std::vector<Value> records_around(const contract::ZonedInstant& now) {
    std::vector<Value> records;
    // Forty days back lies before the first of the current month whatever the day, as no month has
    // more than 31.
    for (const int span : {1, 3, 7, 40}) {
        const auto edge = now.instant - seconds{86400LL * span};
        const std::string tag = std::to_string(span);
        records.push_back(played("edge-" + tag, edge));
        records.push_back(played("before-" + tag, edge - seconds{1}));
        records.push_back(played("after-" + tag, edge + seconds{1}));
    }
    records.push_back(played("now", now.instant));
    records.push_back(played("future", now.instant + seconds{1}));
    // The date is that of now's own zone; near midnight it can differ from the UTC date.
    const year_month_day today{floor<days>(now.local_time())};
    const auto day_text = [](year_month_day day) {
        return iso_utc_text(sys_days{day}).substr(0, 10);
    };
    records.push_back(dated("today", day_text(today)));
    // Goes through sys_days because year_month_day has no arithmetic in days. On the first of a
    // month this rolls back into the month before.
    records.push_back(dated("yesterday", day_text(year_month_day{sys_days{today} - days{1}})));
    records.push_back(dated("first-of-month", day_text(today.year() / today.month() / 1)));
    records.push_back(dated("last-month", day_text(year_month_day{sys_days{today.year() / today.month() / 1} - days{1}})));
    records.push_back(history_record({.id = "undated", .played_at = ""}));
    records.push_back(history_record({.id = "unreadable", .played_at = "soon", .played_at_utc = "later"}));
    return records;
}

// Every period of the list holds what the store's own window filter gives.
void expect_store_periods(const PeriodRecords& periods, std::span<const Value> records,
                          const contract::ZonedInstant& now) {
    for (const std::string_view key : PERIOD_KEYS) {
        EXPECT_EQ(ids_of(periods.inside(key, now)), ids_of(store::filter_history_window(records, key, now))) << key;
    }
}

TEST(PeriodRecords, PeriodsHoldWhatTheWindowFilterGives) {
    const date::time_zone* local = contract::local_time_zone();
    const date::time_zone* berlin = contract::time_zone_named("Europe/Berlin");
    const UtcTime base = floor<seconds>(system_clock::now());
    // The second moment lies 20 days and 5 hours back, so periods measured from the system clock
    // instead of now would differ from the filter's.
    for (const contract::ZonedInstant& now :
         {contract::ZonedInstant{base, local}, contract::ZonedInstant{base - hours{24 * 20 + 5}, local},
          // Read in another zone than the list's own.
          contract::ZonedInstant{base, berlin}}) {
        const std::vector<Value> records = records_around(now);
        PeriodRecords periods;
        periods.assign(records);
        // Records without a readable date are held too: the whole list comes back.
        EXPECT_EQ(ids_of(std::vector<Value>(periods.records().begin(), periods.records().end())), ids_of(records));
        expect_store_periods(periods, records, now);
    }
    // Without a moment: the local now, as the filter takes it.
    const std::vector<Value> recent{played("hour", base - hours{1}), played("week", base - hours{24 * 8})};
    PeriodRecords periods;
    periods.assign(recent);
    // The clock has moved on since base was read, so the two records stand well clear of the
    // one-day edge, at one hour and eight days back.
    EXPECT_EQ(ids_of(periods.inside("day")), (std::vector<std::string>{"hour"}));
    EXPECT_EQ(ids_of(periods.inside("all")), (std::vector<std::string>{"hour", "week"}));
    // "week" is the id of a record above but no period key, and it raises the store's own message.
    test::expect_error<ValueError>([&] { (void)periods.inside("week"); }, std::string(store::UNKNOWN_HISTORY_WINDOW));
}

TEST(PeriodRecords, ANewListKeepsTheTimesOfItsHeldRecordsAndReadsTheOthers) {
    const contract::ZonedInstant now{floor<seconds>(system_clock::now()), contract::local_time_zone()};
    const std::vector<Value> first = records_around(now);
    PeriodRecords periods;
    periods.assign(first);
    // Some of the same records in another order, new ones, and a record
    // written again under an id held before, now with another time.
    std::vector<Value> second{played("new-hour", now.instant - hours{1}), first[5], first[0],
                              played("edge-1", now.instant - hours{24 * 5}), first.back(),
                              dated("new-date", iso_utc_text(now.instant).substr(0, 10))};
    // first[0] is "edge-1", exactly one day back, and it stands beside the rewritten "edge-1",
    // five days back. Times looked up by id alone would mix the two up, and the older one would
    // turn up in the wrong periods.
    periods.assign(second);
    expect_store_periods(periods, second, now);
    // An empty list clears the records and the periods. Assigning the first list again afterwards
    // must still match the filter.
    periods.assign({});
    EXPECT_TRUE(periods.records().empty());
    EXPECT_TRUE(periods.inside("day", now).empty());
    periods.assign(first);
    expect_store_periods(periods, first, now);
}

}  // namespace
}  // namespace lorvane::history
