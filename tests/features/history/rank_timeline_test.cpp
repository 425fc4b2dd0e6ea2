/*
 * Checks how history records become the points of a rank timeline. build_rank_timeline drops
 * deleted matches and those of another league, region or period, turns ranks into positions and
 * returns the points oldest first, together with a scale and a number of wins. The helpers for
 * positions, labels, results and stamps are also called directly, with fields that are missing, of
 * a wrong type or out of range. Position 1 is the best in both leagues, so a larger number means a
 * worse rank.
 */
#include "features/history/rank_timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "contract/timestamps.h"
#include "store/history/history_query.h"
#include "support/expect_error.h"

namespace lorvane::history {
namespace {

// The rank is a Value so that cases can pass text, a boolean or a number out of range. The result
// "WON" makes these records count as wins, while those of ladder are lost. Records that keep the
// default time are tied and fall back to the order of their ids.
Value legend(std::string id, Value rank, std::string played = "2026-03-02T20:04:00Z") {
    return Value::map({{"id", std::move(id)}, {"rank", "Legend"}, {"legend_rank", std::move(rank)},
                       {"played_at_utc", std::move(played)}, {"result", "WON"}});
}

Value ladder(std::string id, std::string rank, Value level, std::string played = "2026-03-02T20:04:00Z") {
    return Value::map({{"id", std::move(id)}, {"rank", std::move(rank)}, {"rank_level", std::move(level)},
                       {"played_at_utc", std::move(played)}, {"result", "LOST"}});
}

// Counts minutes from midnight UTC on 1 March 2026: 199 gives 03:19 that day and 1500 gives 01:00
// on the 2nd. The minute must stay below 31 * 1440, or the day runs past the end of March.
std::string minute_stamp(int minute) {
    char text[40];
    std::snprintf(text, sizeof text, "2026-03-%02dT%02d:%02d:00Z", 1 + minute / 1440, minute / 60 % 24, minute % 60);
    return text;
}

std::vector<std::string> ids(const RankTimeline& timeline) {
    std::vector<std::string> out;
    for (const RankPoint& point : timeline.points) out.push_back(point.record["id"].as_string());
    return out;
}

TEST(RankTimeline, EmptyOrOtherLeagueGivesTheFullLadderScale) {
    // With no points to measure, the scale is the ladder's 1 to 50 even when Legend is asked for.
    const RankTimeline none = build_rank_timeline({}, "Legend", std::nullopt, "all");
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.scale_best, 1.0);
    EXPECT_EQ(none.scale_worst, 50.0);
    EXPECT_EQ(none.wins, 0);
    const std::vector<Value> ladder_only{ladder("a", "Gold", 7)};
    const RankTimeline other = build_rank_timeline(ladder_only, "Legend", std::nullopt, "all");
    EXPECT_TRUE(other.points.empty());
    EXPECT_EQ(other.scale_best, 1.0);
    EXPECT_EQ(other.scale_worst, 50.0);
}

TEST(RankTimeline, LegendScalesKeepTheirMargins) {
    struct Case {
        std::vector<std::int64_t> positions;
        double best;
        double worst;
    };
    // The margin is a tenth of the spread but at least 10: 1000 to 5000 spreads over 4000 and gets
    // 400 on both sides, while 12 to 20 gets 10. The best end stops at 1, so a lone rank 1 gives 1
    // to 11, not -9 to 11.
    const std::vector<Case> cases{{{500}, 490.0, 510.0}, {{1000, 3000, 5000}, 600.0, 5400.0},
                                  {{12, 20}, 2.0, 30.0}, {{1}, 1.0, 11.0}};
    for (const Case& c : cases) {
        std::vector<Value> records;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            // A minute apart, so the records have distinct times.
            records.push_back(legend("r" + std::to_string(i), c.positions[i], minute_stamp(static_cast<int>(i))));
        }
        const RankTimeline timeline = build_rank_timeline(records, "Legend", std::nullopt, "all");
        // Names a failing case by its first position.
        SCOPED_TRACE(c.positions.front());
        ASSERT_EQ(timeline.points.size(), c.positions.size());
        EXPECT_DOUBLE_EQ(timeline.scale_best, c.best);
        EXPECT_DOUBLE_EQ(timeline.scale_worst, c.worst);
        EXPECT_EQ(timeline.wins, static_cast<std::int64_t>(c.positions.size()));
    }
}

TEST(RankTimeline, RecordsWithoutAPositionAreNoPoints) {
    const std::vector<Value> records{
        Value::map({{"id", "absent"}, {"rank", "Legend"}, {"played_at_utc", "2026-03-02T20:04:00Z"}}),
        legend("zero", 0),
        legend("text", "abc"),
        legend("flag", true),
        legend("negative", -4),
        ladder("level0", "Gold", 0),
        ladder("level11", "Gold", 11),
        Value::map({{"id", "no-level"}, {"rank", "Gold"}, {"played_at_utc", "2026-03-02T20:04:00Z"}}),
        ladder("level-flag", "Gold", true),
        ladder("level-text", "Gold", "x"),
        ladder("lower-case", "gold", 3),
        ladder("unknown", "Unknown", 3),
    };
    // The same list is tried in both leagues, so a Legend record without a usable number must not
    // turn up on the ladder either.
    EXPECT_TRUE(build_rank_timeline(records, "Legend", std::nullopt, "all").points.empty());
    EXPECT_TRUE(build_rank_timeline(records, "Bronze\u2013Diamond", std::nullopt, "all").points.empty());

    EXPECT_EQ(legend_position(records[0]), std::nullopt);
    EXPECT_EQ(rank_label(records[0]), "Legend");
    // A Legend rank of 0 is no position, and the label then leaves the number out.
    EXPECT_EQ(rank_label(records[1]), "Legend");
    EXPECT_EQ(legend_position(records[2]), std::nullopt);
    EXPECT_EQ(legend_position(records[3]), std::nullopt);
    // The league name is read here without regard to case or outer spaces, and the number may be
    // text. The ladder is stricter: "gold" in lower case gave no point above.
    EXPECT_EQ(legend_position(Value::map({{"rank", " LEGEND "}, {"legend_rank", "42"}})), 42);
    // Ten levels to a league, counted from Diamond 1 as position 1: Diamond and Platinum take 1 to
    // 20, so Gold 7 is 20 + 7.
    EXPECT_EQ(rank_position(ladder("g", "Gold", 7), "ladder"), 27);
    EXPECT_EQ(rank_position(ladder("d", "Diamond", "1"), "ladder"), 1);
}

TEST(RankTimeline, KeepsTheNewestMatchesOldestFirst) {
    std::vector<Value> records;
    // Built newest first, so the expected order cannot come from the input. The levels run from 1
    // to 10, which gives all 200 records a position.
    for (int i = 199; i >= 0; --i) {
        char id[16];
        std::snprintf(id, sizeof id, "m%03d", i);
        records.push_back(ladder(id, "Gold", 1 + i % 10, minute_stamp(i)));
    }
    const RankTimeline timeline = build_rank_timeline(records, "ladder", std::nullopt, "all");
    // 160 points are kept, and it is the oldest 40, m000 to m039, that go.
    ASSERT_EQ(timeline.points.size(), 160U);
    EXPECT_EQ(timeline.points.front().record["id"].as_string(), "m040");
    EXPECT_EQ(timeline.points.back().record["id"].as_string(), "m199");
    for (std::size_t i = 1; i < timeline.points.size(); ++i) {
        EXPECT_LT(timeline.points[i - 1].stamp, timeline.points[i].stamp);
    }
    EXPECT_EQ(timeline.wins, 0);
}

TEST(RankTimeline, EqualTimesAreOrderedByIdAndUnreadableTimesFirst) {
    // "b" and "a" share the default time and are given in the wrong order of ids. Month 13 cannot
    // be read, so "broken" gets the stamp 0.0, which sorts before real times. It is still kept as
    // a point.
    const std::vector<Value> records{ladder("b", "Gold", 2), ladder("a", "Gold", 3),
                                     ladder("late", "Gold", 4, "2026-03-03T00:00:00Z"),
                                     ladder("broken", "Gold", 5, "2026-13-40T00:00:00Z")};
    const RankTimeline timeline = build_rank_timeline(records, "ladder", std::nullopt, "all");
    EXPECT_EQ(ids(timeline), (std::vector<std::string>{"broken", "a", "b", "late"}));
    EXPECT_EQ(timeline.points.front().stamp, 0.0);
}

TEST(RankTimeline, DeletedMatchesAreDroppedAndExcludedOnesKept) {
    // The two records differ in nothing but their id and their flag.
    const Value deleted = Value::map({{"id", "deleted"}, {"rank", "Gold"}, {"rank_level", 4}, {"deleted", true},
                          {"played_at_utc", "2026-03-02T20:04:00Z"}});
    const Value excluded = Value::map({{"id", "excluded"}, {"rank", "Gold"}, {"rank_level", 4}, {"excluded", true},
                                       {"played_at_utc", "2026-03-02T20:04:00Z"}});
    const std::vector<Value> records{deleted, excluded};
    EXPECT_EQ(ids(build_rank_timeline(records, "ladder", std::nullopt, "all")),
              (std::vector<std::string>{"excluded"}));
}

TEST(RankTimeline, RegionsAreNormalised) {
    const auto with_region = [](std::string id, Value region) {
        return Value::map({{"id", std::move(id)}, {"rank", "Gold"}, {"rank_level", 4}, {"region", std::move(region)},
                           {"played_at_utc", "2026-03-02T20:04:00Z"}});
    };
    const std::vector<Value> records{
        with_region("eu", "EU"),
        with_region("europe", "Europe"),
        with_region("us", "US"),
        Value::map({{"id", "none"}, {"rank", "Gold"}, {"rank_level", 4}, {"played_at_utc", "2026-03-02T20:04:00Z"}}),
        Value::map({{"id", "imported"}, {"rank", "Gold"}, {"rank_level", 4},
                    {"import_data", Value::map({{"region", "REGION_EU"}})}, {"played_at_utc", "2026-03-02T20:04:00Z"}}),
    };
    // The times are equal, so this is the order of the ids. "imported" has its region inside
    // import_data, as "REGION_EU", and still counts as Europe.
    const std::vector<std::string> europe{"eu", "europe", "imported"};
    // The region asked for is normalised like the one in the record, so three spellings give one
    // result.
    for (const char* region : {"EU", "Europe", "eu"}) {
        EXPECT_EQ(ids(build_rank_timeline(records, "ladder", std::string(region), "all")), europe) << region;
    }
    // "UNKNOWN" selects the record that has no region at all.
    EXPECT_EQ(ids(build_rank_timeline(records, "ladder", std::string("UNKNOWN"), "all")),
              (std::vector<std::string>{"none"}));
}

TEST(RankTimeline, WindowsFollowTheHistoryWindows) {
    const date::time_zone* utc = contract::time_zone_named("UTC");
    // A fixed moment keeps the windows from depending on the day the test runs. 27 February at
    // 10:00 is three days and ten hours before it: inside seven days but outside the season.
    const contract::ZonedInstant now{UtcTime{std::chrono::seconds{1772481600}}, utc};  // 2026-03-02T20:00:00Z
    const std::vector<Value> records{ladder("today", "Gold", 1, "2026-03-02T10:00:00Z"),
                                     ladder("last-month", "Gold", 1, "2026-02-27T10:00:00Z")};
    EXPECT_EQ(ids(build_rank_timeline(records, "ladder", std::nullopt, "season", now)),
              (std::vector<std::string>{"today"}));
    EXPECT_EQ(ids(build_rank_timeline(records, "ladder", std::nullopt, "7days", now)),
              (std::vector<std::string>{"last-month", "today"}));
    // An unknown window raises the store's own message instead of giving an empty timeline.
    test::expect_error<ValueError>([&] { (void)build_rank_timeline(records, "ladder", std::nullopt, "week", now); },
                                   store::UNKNOWN_HISTORY_WINDOW);
}

TEST(RankTimeline, LadderLabels) {
    // Positions outside 1 to 50 take the label of the nearest end. Fractions are cut and not
    // rounded: 21.9 becomes 21, which is Gold 1 and not Gold 2.
    const std::vector<std::pair<double, std::string>> cases{{0, "Diamond 1"},    {1, "Diamond 1"},  {10, "Diamond 10"},
                                                            {20, "Platinum 10"}, {50, "Bronze 10"}, {51, "Bronze 10"},
                                                            {21.9, "Gold 1"},    {-3, "Diamond 1"}};
    for (const auto& [position, label] : cases) EXPECT_EQ(ladder_label(position), label) << position;
}

TEST(RankTimeline, MatchResults) {
    // A known result text decides, whatever its case, so "TIED" beats three wins. Without a usable
    // text the wins and losses are compared. The text "3" is read as a number, but a boolean or a
    // list counts as 0: true against one loss is a LOSS.
    const std::vector<std::pair<Value, std::string>> cases{
        {Value::map({{"result", "won"}}), "WIN"},
        {Value::map({{"result", "Lost"}}), "LOSS"},
        {Value::map({{"result", "TIED"}, {"wins", 3}}), "DRAW"},
        {Value::map({{"result", ""}, {"wins", 2}, {"losses", 1}}), "WIN"},
        {Value::map({{"wins", 0}, {"losses", 0}}), "DRAW"},
        {Value::map({{"wins", "3"}, {"losses", 1}}), "WIN"},
        {Value::map({{"wins", true}, {"losses", 1}}), "LOSS"},
        {Value::map({{"result", 5}, {"wins", Value::list({1})}}), "DRAW"},
        {Value(), "DRAW"},
    };
    for (const auto& [record, result] : cases) EXPECT_EQ(match_result(record), result) << text_form(record);
}

TEST(RankTimeline, RankLabels) {
    EXPECT_EQ(rank_label(Value::map({{"rank", "Legend"}, {"legend_rank", 1234}})), "Legend #1,234");
    EXPECT_EQ(rank_label(Value::map({{"rank", "Gold"}, {"rank_level", 7}})), "Gold 7");
    EXPECT_EQ(rank_label(Value::map({})), "Unknown");
    // A level that cannot be read leaves the league name alone, whereas a rank that is not text
    // gives "Unknown".
    EXPECT_EQ(rank_label(Value::map({{"rank", "Gold"}, {"rank_level", "x"}})), "Gold");
    EXPECT_EQ(rank_label(Value::map({{"rank", "Legend"}, {"legend_rank", true}})), "Legend");
    EXPECT_EQ(rank_label(Value::map({{"rank", 3}})), "Unknown");
}

TEST(RankTimeline, RecordStampsReadEveryForm) {
    const date::time_zone* paris = contract::time_zone_named("Europe/Paris");
    const auto stamp = [&](Value fields) { return record_stamp(fields, paris); };
    // Stamps are seconds since 1970 in UTC. This line and the next two write the same moment with
    // a Z, with an offset and as plain Paris time.
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", "2026-03-02T20:04:00Z"}})), 1772481840.0);
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", "2026-03-02T21:04:00+01:00"}})), 1772481840.0);
    EXPECT_EQ(stamp(Value::map({{"played_at", "2026-03-02T21:04:00"}})), 1772481840.0);
    // The empty string falls through to played_at. A date alone means midnight in the given zone,
    // which is 23:00Z on 1 March for Paris.
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", ""}, {"played_at", "2026-03-02"}})), 1772406000.0);
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", "2026-03-02T20:04:00.5Z"}})), 1772481840.5);
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", "soon"}})), 0.0);
    // The form is right but February has no 30th day, so the text is unreadable and gives 0.0.
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", "2026-02-30"}})), 0.0);
    // A number is not taken as a ready-made stamp.
    EXPECT_EQ(stamp(Value::map({{"played_at_utc", 17}})), 0.0);
    EXPECT_EQ(stamp(Value::map({})), 0.0);
}

}  // namespace
}  // namespace lorvane::history
