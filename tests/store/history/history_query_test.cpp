/*
 * Checks how stored matches become what a history view shows. One path runs from a
 * MatchMemoryStore through its snapshot and a HistoryQuery into HistoryQueryEngine::select, which
 * applies region, deck, status, window and paging. The other tests call the functions for time
 * windows, day groups, day summaries and journal filters directly on plain record lists. Window
 * tests pass in a fixed current time with its zone, so their results do not depend on the
 * machine's clock. The fixtures are built anew for each test, so a change applied to a store in
 * one test is not seen by another.
 */
#include "store/history/history_query.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "base/json.h"
#include "contract/timestamps.h"
#include "store/history/history_test_records.h"
#include "store/history/match_memory_store.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

using namespace std::chrono;
using testing::history_record;
using testing::ids_of;
using testing::TestRecord;
using test::expect_error;

using Ids = std::vector<std::string>;

// Marks a record as a friendly game in one of three places: on the record itself for "top", or
// inside a nested map called by the given name. The id tells the place, for example
// "f-import_data".
Value friendly_in(std::string_view where) {
    if (where == "top") return history_record({.id = "f-top", .extra = {{"game_type", "GT_VS_FRIEND"}}});
    return history_record(
        {.id = "f-" + std::string(where), .extra = {{std::string(where), Value::map({{"game_type", "GT_VS_FRIEND"}})}}});
}

// Six records over three days and two regions, one deleted, three friendly ones.
struct QueryFixture : ::testing::Test {
    // The three friendly records keep the default date 2026-03-07, which makes them the newest. A
    // selection that let them in by mistake would therefore show them at once on its first page.
    MatchMemoryStore store{{
        history_record({.id = "a", .played_at = "2026-03-01", .region = "EU", .deck = "Mage"}),
        history_record({.id = "b", .played_at = "2026-03-02", .region = "US", .deck = "Mage"}),
        history_record({.id = "c", .played_at = "2026-03-03", .region = "EU", .deck = "Rogue"}),
        history_record({.id = "d", .played_at = "2026-03-04", .region = "EU", .deck = "Mage", .deleted = true}),
        history_record({.id = "e", .played_at = "2026-03-05", .region = "Atlantis", .deck = "Mage"}),
        history_record({.id = "g", .played_at = "2026-03-06", .region = "EU", .deck = "Mage"}),
        friendly_in("top"),
        friendly_in("capture_data"),
        friendly_in("import_data"),
    }};

    // Takes a fresh snapshot on each call, so a selection sees what the test has applied to the
    // store before it.
    HistoryPageResult select(HistoryQuery::Fields fields) const {
        return HistoryQueryEngine::select(store.snapshot(), HistoryQuery(std::move(fields)));
    }
};

// Five records at three per page make two pages. Index 5 is pulled down to the last page, 1, and
// -3 up to 0, while records holds the full selection whichever page was asked for.
TEST_F(QueryFixture, PagesAreClampedNeverRefused) {
    const struct {
        std::int64_t asked;
        std::int64_t page;
        Ids visible;
        bool previous;
        bool next;
    } cases[] = {
        {0, 0, {"g", "e", "c"}, false, true},
        {5, 1, {"b", "a"}, true, false},
        {-3, 0, {"g", "e", "c"}, false, true},
    };
    for (const auto& c : cases) {
        const HistoryPageResult page = select({.page_index = c.asked, .page_size = 3});
        EXPECT_EQ(page.page_count, 2) << c.asked;
        EXPECT_EQ(page.page_index, c.page) << c.asked;
        EXPECT_EQ(ids_of(page.visible), c.visible) << c.asked;
        EXPECT_EQ(page.previous_enabled(), c.previous) << c.asked;
        EXPECT_EQ(page.next_enabled(), c.next) << c.asked;
        EXPECT_EQ(ids_of(page.records), (Ids{"g", "e", "c", "b", "a"}));
    }
    // With paging off the page size of 1 has no effect: all five records are visible on one page.
    const HistoryPageResult whole = select({.page_size = 1, .paginate = false});
    EXPECT_EQ(whole.page_count, 1);
    EXPECT_EQ(whole.visible.size(), 5U);
}

// No match still counts as one page, so index 4 is clamped to 0 and neither direction is enabled.
TEST_F(QueryFixture, EmptySelectionIsOneEmptyPage) {
    const HistoryPageResult page = select({.deck = Value("Warlock"), .page_index = 4});
    EXPECT_TRUE(page.records.empty());
    EXPECT_TRUE(page.visible.empty());
    EXPECT_EQ(page.page_count, 1);
    EXPECT_EQ(page.page_index, 0);
    EXPECT_FALSE(page.previous_enabled());
    EXPECT_FALSE(page.next_enabled());
}

// Each case names only what differs from the defaults, which leave out deleted and friendly
// records and put the newest first. Status "all" brings back the deleted d but not the friendly
// ones; those need include_friendly. The three friendly records share a date and come out in the
// order of their ids, although the fixture lists "top" first.
TEST_F(QueryFixture, SelectionsThroughTheBuckets) {
    const struct {
        HistoryQuery::Fields fields;
        Ids expected;
    } cases[] = {
        {{.status = "deleted"}, {"d"}},
        {{.status = "all", .descending = false}, {"a", "b", "c", "d", "e", "g"}},
        {{.region = "all"}, {"g", "e", "c", "b", "a"}},
        {{.region = "na"}, {"b"}},
        {{.region = "Atlantis"}, {"e"}},
        {{.region = "eu", .deck = Value("Mage")}, {"g", "a"}},
        {{.status = "all", .region = "EU", .deck = Value("Mage")}, {"g", "d", "a"}},
        {{.exclude_local = true}, {"g", "e", "c", "b", "a"}},
        {{.descending = false, .include_friendly = true},
         {"a", "b", "c", "e", "g", "f-capture_data", "f-import_data", "f-top"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(select(c.fields).records), c.expected) << c.fields.status << " " << c.fields.region;
    }
    // The region is normalised when the query is built: "all" in any letter case becomes "ALL",
    // "na" becomes "US", and a name that is not recognised becomes "UNKNOWN". That is how asking
    // for "Atlantis" finds e, whose stored region is just as unknown.
    EXPECT_EQ(HistoryQuery({.region = "aLl"}).region(), "ALL");
    EXPECT_EQ(HistoryQuery({.region = "na"}).region(), "US");
    EXPECT_EQ(HistoryQuery({.region = "Atlantis"}).region(), "UNKNOWN");
}

TEST_F(QueryFixture, ExcludeLocalDropsExcludedRecords) {
    // An exclusion hides c only from queries that ask for exclude_local; other selections still
    // return it. Applying it also moves the exclusion revision to 1.
    store.apply({.exclusions = std::map<std::string, bool>{{"c", true}}});
    EXPECT_EQ(ids_of(select({.exclude_local = true}).records), (Ids{"g", "e", "b", "a"}));
    EXPECT_EQ(ids_of(select({}).records), (Ids{"g", "e", "c", "b", "a"}));
    EXPECT_EQ(select({}).exclusion_revision, 1);
}

TEST_F(QueryFixture, OverviewIsTheWholeHistory) {
    // The overview ignores the region and the status, so it has the deleted d as well, and it
    // stays empty unless it is asked for. Friendly games follow include_friendly here too: six
    // records and three friendly ones give nine.
    const HistoryPageResult page = select({.region = "US", .include_overview = true});
    EXPECT_EQ(ids_of(page.records), (Ids{"b"}));
    EXPECT_EQ(ids_of(page.overview), (Ids{"g", "e", "d", "c", "b", "a"}));
    EXPECT_TRUE(select({}).overview.empty());
    EXPECT_EQ(select({.include_overview = true, .include_friendly = true}).overview.size(), 9U);
}

TEST(HistoryQuery, RefusalsCarryTheirTexts) {
    expect_error<ValueError>([] { HistoryQuery({.status = "gone"}); }, "Unknown history status");
    // A page size of zero is refused, unlike a page index out of range, which select clamps.
    expect_error<ValueError>([] { HistoryQuery({.page_size = 0}); }, "Invalid history page");
    expect_error<ValueError>([] { HistoryQuery({.window = "week"}); }, "Unknown history time window");
    expect_error<TypeError>([] { HistoryQuery({.deck = Value::list({1})}); },
                            "Applied queries accept only immutable selectors, not datasets or controls");
    // From untyped JSON a wrong type is refused with the same text as a wrong value: true and 1.5
    // do not pass as page numbers, and 3 is an unknown status.
    const struct {
        const char* json;
        const char* text;
    } untyped[] = {
        {R"({"page_index": true})", "Invalid history page"},
        {R"({"page_index": 1.5})", "Invalid history page"},
        {R"({"page_size": 0})", "Invalid history page"},
        {R"({"status": 3})", "Unknown history status"},
        {R"({"window": "week"})", "Unknown history time window"},
    };
    for (const auto& c : untyped) {
        expect_error<ValueError>([&] { (void)HistoryQuery::from_value(parse_json(c.json)); }, c.text);
    }
    expect_error<TypeError>([] { (void)HistoryQuery::from_value(Value::list({})); }, "Expected a history query");
    // An unknown key refuses the whole query instead of being skipped, with the same error as
    // input that is no map at all.
    expect_error<TypeError>([] { (void)HistoryQuery::from_value(parse_json(R"({"colour": "red"})")); },
                            "Expected a history query");
    const HistoryQuery query = HistoryQuery::from_value(
        parse_json(R"({"status": "all", "region": "na", "deck": "Mage", "author_id": null, "page_index": -2,
                       "page_size": 7, "descending": false, "exclude_local": true})"));
    EXPECT_EQ(query.region(), "US");
    EXPECT_EQ(query.deck(), Value("Mage"));
    EXPECT_FALSE(query.author_id());
    // The query keeps -2 as given. Clamping needs the number of pages, which is known only once
    // select has the records.
    EXPECT_EQ(query.page_index(), -2);
    EXPECT_EQ(query.page_size(), 7);
    EXPECT_FALSE(query.descending());
    EXPECT_TRUE(query.exclude_local());
}

TEST(HistoryQuery, SnapshotWithoutCommittedIndexesIsRefused) {
    const HistoryQuery query;
    expect_error<ValueError>([&] { (void)HistoryQueryEngine::select(nullptr, query); },
                             "History query requires committed indexes");
    // A snapshot that exists but has no indexes is refused just like a null one.
    auto bare = std::make_shared<HistorySnapshot>();
    expect_error<ValueError>([&] { (void)HistoryQueryEngine::select(bare, query); },
                             "History query requires committed indexes");
    MatchMemoryStore store({history_record({.id = "a"})});
    store.apply({.records = {history_record({.id = "b"})}});
    // Works on a copy, so the store's own snapshot keeps its matching indexes. The apply above
    // moved the source revision on, and indexes stamped with 0 no longer belong to it.
    auto stale = std::make_shared<HistorySnapshot>(*store.snapshot());
    stale->indexes = stale->indexes->stamped(0);
    expect_error<ValueError>([&] { (void)HistoryQueryEngine::select(stale, query); },
                             "History index revision differs from its source");
}

// Windows and days in Berlin.
struct BerlinTimes : ::testing::Test {
    const date::time_zone* berlin = contract::time_zone_named("Europe/Berlin");

    // Turns a Berlin wall clock time into its UTC instant, so 23:30 on 7 March 2026 gives 22:30
    // UTC.
    UtcTime at(int y, unsigned m, unsigned d, int h, int mi = 0, int s = 0) const {
        const LocalTime wall{(local_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s})
                                 .time_since_epoch()};
        return contract::instant_in_zone(wall, berlin);
    }
    contract::ZonedInstant now(int y, unsigned m, unsigned d, int h, int mi = 0) const {
        return {at(y, m, d, h, mi), berlin};
    }
    // played_at is the UTC date here, which can differ from the Berlin day: 00:30 on 8 March in
    // Berlin is stored with "2026-03-07". Tests that expect the 8th thus prove that the instant
    // decides, not the stored date.
    static Value played(const std::string& id, UtcTime instant) {
        const std::string utc = iso_utc_text(instant);
        return history_record({.id = id, .played_at = utc.substr(0, 10), .played_at_utc = utc});
    }
    // A record that knows only its day; played_at_utc stays empty.
    static Value dated(const std::string& id, const std::string& day) {
        return history_record({.id = id, .played_at = day});
    }
    Ids in_window(const std::vector<Value>& records, std::string_view key, const contract::ZonedInstant& current) const {
        return ids_of(filter_history_window(records, key, current));
    }
};

TEST_F(BerlinTimes, WindowEdges) {
    const auto noon = now(2026, 3, 10, 12);
    // The day window includes both ends: exactly 24 hours ago and the current moment are in, one
    // second beyond either is out. A record without a date passes only "all", which also keeps the
    // future one.
    const std::vector<Value> day_edge{played("exact", noon.instant - hours{24}),
                                      played("early", noon.instant - hours{24} - seconds{1}),
                                      played("now", noon.instant),
                                      played("future", noon.instant + seconds{1}),
                                      history_record({.id = "undated", .played_at = "", .extra = {}})};
    EXPECT_EQ(in_window(day_edge, "day", noon), (Ids{"exact", "now"}));
    EXPECT_EQ(in_window(day_edge, "3days", noon), (Ids{"exact", "early", "now"}));
    EXPECT_EQ(in_window(day_edge, "all", noon), (Ids{"exact", "early", "now", "future", "undated"}));

    // Thirty minutes into March the season holds only what was played since local midnight on the
    // 1st. "midnight" is 23:00 UTC on 28 February, so a season counted in UTC would lose it. Seven
    // days reach back over the month's start and keep all five.
    const auto season_start = now(2026, 3, 1, 0, 30);
    const std::vector<Value> season{played("midnight", at(2026, 3, 1, 0)), played("quarter", at(2026, 3, 1, 0, 15)),
                                    played("february", at(2026, 2, 28, 23, 59, 59)),
                                    dated("first", "2026-03-01"), dated("last", "2026-02-28")};
    EXPECT_EQ(in_window(season, "season", season_start), (Ids{"midnight", "quarter", "first"}));
    EXPECT_EQ(in_window(season, "7days", season_start), (Ids{"midnight", "quarter", "february", "first", "last"}));

    const auto evening = now(2026, 3, 10, 23);
    const std::vector<Value> dates{dated("today", "2026-03-10"), dated("yesterday", "2026-03-09"),
                                   dated("tomorrow", "2026-03-11")};
    // At 23:00 the window reaches back to 23:00 the day before, yet a record with nothing but
    // yesterday's date is left out. Tomorrow's date is out of every window tried here.
    EXPECT_EQ(in_window(dates, "day", evening), (Ids{"today"}));
    EXPECT_EQ(in_window(dates, "7days", evening), (Ids{"today", "yesterday"}));

    expect_error<ValueError>([&] { (void)filter_history_window(dates, "week", evening); },
                             "Unknown history time window");
}

TEST_F(BerlinTimes, DayWindowOverTheShortDayIsStill86400Seconds) {
    const auto noon = now(2026, 3, 29, 12);  // 23-hour day: clocks go from 02:00 to 03:00
    // Noon on the 29th is 10:00 UTC, so 86400 seconds earlier is 11:00 on the Berlin clock of the
    // 28th. Noon of the 28th is only 23 hours back and lies inside.
    const std::vector<Value> records{played("edge", noon.instant - seconds{86400}),
                                     played("before", noon.instant - seconds{86401}),
                                     played("wall-noon", at(2026, 3, 28, 12))};
    EXPECT_EQ(in_window(records, "day", noon), (Ids{"edge", "wall-noon"}));
    EXPECT_EQ(noon.instant - at(2026, 3, 28, 12), hours{23});
}

TEST_F(BerlinTimes, QueryWindowUsesTheGivenNow) {
    // Seven days before noon on 10 March is noon on 3 March, so the game of 2 March drops out.
    MatchMemoryStore store({played("recent", at(2026, 3, 10, 9)), played("old", at(2026, 3, 2, 9))});
    const HistoryPageResult page =
        HistoryQueryEngine::select(store.snapshot(), HistoryQuery({.window = "7days"}), now(2026, 3, 10, 12));
    EXPECT_EQ(ids_of(page.records), (Ids{"recent"}));
}

TEST_F(BerlinTimes, DaysGroupNewestFirstWithUndatedLast) {
    const std::vector<Value> records{
        played("late", at(2026, 3, 7, 23, 30)),  // 22:30 UTC, still the 7th in Berlin
        played("early", at(2026, 3, 7, 8)),
        dated("plain", "2026-03-07"),
        played("next", at(2026, 3, 8, 0, 30)),
        history_record({.id = "lost", .played_at = "not a date"}),
    };
    // A date that cannot be read does not fail the grouping; its record goes to the "undated"
    // group, which follows all real days.
    const std::vector<HistoryDay> days = grouped_days(records, berlin);
    ASSERT_EQ(days.size(), 3U);
    EXPECT_EQ(days[0].first, "2026-03-08");
    EXPECT_EQ(ids_of(days[0].second), (Ids{"next"}));
    EXPECT_EQ(days[1].first, "2026-03-07");
    EXPECT_EQ(ids_of(days[1].second), (Ids{"late", "early", "plain"}));
    EXPECT_EQ(days[2].first, "undated");
    EXPECT_EQ(ids_of(days[2].second), (Ids{"lost"}));
    // In UTC the late game falls on the same day, the one past midnight on the 7th.
    const std::vector<HistoryDay> utc = grouped_days(records, contract::time_zone_named("Etc/UTC"));
    // "next" stands behind the others in the input but comes first here, so a day is sorted by
    // instant, newest first, with the record that has only a date at its end.
    EXPECT_EQ(ids_of(utc[0].second), (Ids{"next", "late", "early", "plain"}));
}

TEST(HistoryDays, DailySummaryCountsExcludedAndDeleted) {
    // A record without a score counts as one match, so x gives 1, d gives 1 and p gives 3, five in
    // all. Wins and losses come from p alone: the deleted d adds to matches but its win is not
    // counted.
    const std::vector<Value> day{
        history_record({.id = "x", .wins = 0, .losses = 0}),
        history_record({.id = "d", .deleted = true, .wins = 1, .losses = 0}),
        history_record({.id = "p", .wins = 2, .losses = 1}),
    };
    const DailySummary summary = daily_summary(day, ExcludedIds{"x"});
    EXPECT_EQ(summary.matches, 5);
    EXPECT_EQ(summary.excluded, 1);
    EXPECT_EQ(summary.wins, 2);
    EXPECT_EQ(summary.losses, 1);
    ASSERT_TRUE(summary.winrate);
    EXPECT_DOUBLE_EQ(*summary.winrate, 2.0 / 3.0);
    // With no win and no loss there is nothing to divide by, so the win rate is absent, not zero.
    EXPECT_FALSE(daily_summary(std::vector<Value>{history_record({.id = "z", .wins = 0})}, {}).winrate);
}

TEST(HistoryDays, DayLabels) {
    const struct {
        const char* key;
        const char* label;
    } cases[] = {
        {"2026-03-07", "Saturday, 07 March 2026"},
        {"2026-12-14", "Monday, 14 December 2026"},
        {"2024-02-29", "Thursday, 29 February 2024"},
        {"undated", "Undated matches"},
        {"2026-02-30", "Undated matches"},
    };
    for (const auto& c : cases) EXPECT_EQ(day_label(c.key), c.label) << c.key;
}

TEST(HistoryDays, JournalFilters) {
    // A score of 0 to 0 is neither a win nor a loss. "Ranked" leaves out Legend as well as an
    // unknown or missing rank, and both filters must pass, so the only win, at Legend, makes
    // "Wins" with "Ranked" empty.
    const std::vector<Value> rows{
        Value::map({{"id", "win-legend"}, {"wins", 1}, {"losses", 0}, {"rank", "Legend"}}),
        Value::map({{"id", "loss-gold"}, {"wins", 0}, {"losses", 1}, {"rank", "Gold"}}),
        Value::map({{"id", "draw-unknown"}, {"wins", 0}, {"losses", 0}, {"rank", "Unknown"}}),
        Value::map({{"id", "bare"}}),
    };
    const struct {
        const char* result;
        const char* rank;
        Ids expected;
    } cases[] = {
        {"All results", "All ranks", {"win-legend", "loss-gold", "draw-unknown", "bare"}},
        {"Wins", "All ranks", {"win-legend"}},
        {"Losses", "All ranks", {"loss-gold"}},
        {"All results", "Legend", {"win-legend"}},
        {"All results", "Ranked", {"loss-gold"}},
        {"Wins", "Ranked", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids_of(filter_session_records(rows, c.result, c.rank)), c.expected) << c.result << " / " << c.rank;
    }
}

TEST(HistoryWindows, LabelsAndKeys) {
    // Each entry pairs a label with the key that a query takes as its window; the positions are
    // checked too, so reordering the table fails here.
    ASSERT_EQ(HISTORY_WINDOWS.size(), 5U);
    EXPECT_EQ(HISTORY_WINDOWS[0].first, "Last day");
    EXPECT_EQ(HISTORY_WINDOWS[3].second, "season");
    EXPECT_EQ(HISTORY_WINDOWS[4].first, "All time");
}

}  // namespace
}  // namespace lorvane::store
