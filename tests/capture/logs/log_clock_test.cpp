/*
 * Turns log lines that carry only a time of day into full local timestamps. session_day reads the
 * starting day from the name of the session folder, resolve_clock carries day and last stamp from
 * one line to the next, and LogClockResolver keeps that state for each stream within the current
 * folder. A time that jumps back by more than twelve hours is taken as the next day. Since each
 * result depends on the lines before it, the calls in the last two tests must stay in order.
 */
#include "capture/logs/log_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::capture {
namespace {

using namespace std::chrono;

// Builds a wall clock time without a time zone, so the expected values are the same on every
// machine and no daylight saving shift applies.
local_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return local_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

std::string line(const std::string& time) { return "D " + time + ".1234567 GameState.DebugPrintPower() - CREATE_GAME"; }

TEST(LogClock, SessionDay) {
    struct Case {
        std::string name;
        std::optional<year_month_day> day;
    };
    // The whole name has to match, and the time must be valid even though only the day is
    // returned. Fields after the year may have one or two digits but not three, and the prefix is
    // accepted in lower case. Seconds run up to 61, so 62 is refused, and the day is checked
    // against the calendar: 29 February passes in 2024 and fails in 2023.
    const std::vector<Case> cases = {
        {"Hearthstone_2025_03_01_18_02_11", year(2025) / 3 / 1},
        {"Hearthstone_2024_02_29_23_59_61", year(2024) / 2 / 29},  // leap day, leap second
        {"Hearthstone_2025_3_1_8_2_1", year(2025) / 3 / 1},
        {"hearthstone_2025_03_01_18_02_11", year(2025) / 3 / 1},
        {"Hearthstone_badname", std::nullopt},
        {"Hearthstone_2025_02_30_10_00_00", std::nullopt},
        {"Hearthstone_2023_02_29_10_00_00", std::nullopt},
        {"Hearthstone_2025_13_01_10_00_00", std::nullopt},
        {"Hearthstone_2025_00_01_10_00_00", std::nullopt},
        {"Hearthstone_2025_03_01_24_00_00", std::nullopt},
        {"Hearthstone_2025_03_01_18_60_00", std::nullopt},
        {"Hearthstone_2025_03_01_18_02_62", std::nullopt},
        {"Hearthstone_0000_03_01_18_02_11", std::nullopt},
        {"Hearthstone_25_03_01_18_02_11", std::nullopt},
        {"Hearthstone_2025_003_01_18_02_11", std::nullopt},
        {"Hearthstone_2025_03_01_18_02_11x", std::nullopt},
        {"Hearthstone_2025_03_01_18_02", std::nullopt},
        {"Hearthstone_2025_03_01_18_02_11_", std::nullopt},
        {"Hearthstone_2025_03_01_18_02_", std::nullopt},
        {"Power_2025_03_01_18_02_11", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session_day(std::filesystem::path("/logs") / c.name), c.day);
    }
}

TEST(LogClock, ResolveClock) {
    // The day is known but there is no earlier stamp, so the first time in each case is placed on
    // 1 March without any rollover check.
    const StreamClock start{year(2025) / 3 / 1, std::nullopt};
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::optional<local_seconds>> stamps;
    };
    // The limit is exclusive. From 20:00:00 back to 08:00:00 is exactly twelve hours and stays on
    // 1 March, while 07:59:59 is one second further and becomes 2 March. In the last case the
    // seven bad lines are skipped, so 01:00:00 is measured against 23:00:00, 22 hours back, and
    // moves on to 2 March.
    const std::vector<Case> cases = {
        {"midnight passes", {line("23:59:58"), line("00:00:03")}, {at(2025, 3, 1, 23, 59, 58), at(2025, 3, 2, 0, 0, 3)}},
        {"nine hours back stays", {line("20:00:00"), line("11:00:00")}, {at(2025, 3, 1, 20, 0, 0), at(2025, 3, 1, 11, 0, 0)}},
        {"exactly twelve hours back stays", {line("20:00:00"), line("08:00:00")},
         {at(2025, 3, 1, 20, 0, 0), at(2025, 3, 1, 8, 0, 0)}},
        {"one second more moves on", {line("20:00:00"), line("07:59:59")}, {at(2025, 3, 1, 20, 0, 0), at(2025, 3, 2, 7, 59, 59)}},
        {"invalid times leave the state", {line("23:00:00"), line("24:00:00"), line("23:60:00"), line("23:00:60"), "no clock",
                                           "d 01:00:00.0 lower case", "D 1:00:00.0 short", "D 01:00:00,0", line("01:00:00")},
         {at(2025, 3, 1, 23, 0, 0), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, at(2025, 3, 2, 1, 0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StreamClock> state = start;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto before = state;
            auto [stamp, next] = resolve_clock(c.lines[i], state);
            EXPECT_EQ(stamp, c.stamps[i]) << c.lines[i];
            if (stamp) {
                // The day in the new state is taken from the stamp itself, so after a rollover the
                // following lines start from the new day.
                EXPECT_EQ(next, (StreamClock{year_month_day(floor<days>(*stamp)), stamp}));
            } else {
                // A line without a usable time must hand the state back unchanged, or the next
                // valid line would be compared with the wrong stamp.
                EXPECT_EQ(next, before);
            }
            state = next;
        }
    }
    // Without a state nothing resolves.
    const auto [stamp, next] = resolve_clock(line("10:00:00"), std::nullopt);
    EXPECT_EQ(stamp, std::nullopt);
    EXPECT_EQ(next, std::nullopt);
}

TEST(LogClock, Resolver) {
    const std::filesystem::path first = "/logs/Hearthstone_2025_03_01_18_02_11";
    const std::filesystem::path second = "/logs/Hearthstone_2025_04_10_09_00_00";
    LogClockResolver clocks;
    // The streams roll over on their own.
    EXPECT_EQ(clocks.resolve(line("23:59:58"), POWER_STREAM, first), at(2025, 3, 1, 23, 59, 58));
    EXPECT_EQ(clocks.resolve(line("00:00:01"), POWER_STREAM, first), at(2025, 3, 2, 0, 0, 1));
    // The power stream is already on 2 March here. Were the state shared, this later time of day
    // would land on 2 March as well.
    EXPECT_EQ(clocks.resolve(line("23:59:59"), DECKS_STREAM, first), at(2025, 3, 1, 23, 59, 59));
    EXPECT_EQ(clocks.resolve("no clock", DECKS_STREAM, first), std::nullopt);
    EXPECT_EQ(clocks.resolve(line("00:10:00"), POWER_STREAM, first), at(2025, 3, 2, 0, 10, 0));
    // Measured against the deck stream's own 23:59:59, so it rolls over; the line without a clock
    // in between did not disturb that stamp.
    EXPECT_EQ(clocks.resolve(line("00:00:02"), DECKS_STREAM, first), at(2025, 3, 2, 0, 0, 2));
    // A new folder forgets the stream clocks.
    EXPECT_EQ(clocks.resolve(line("01:00:00"), POWER_STREAM, second), at(2025, 4, 10, 1, 0, 0));
    // Also on 10 April: the deck stream starts again from the new folder's day, although the
    // folder change was first seen on a power line.
    EXPECT_EQ(clocks.resolve(line("23:00:00"), DECKS_STREAM, second), at(2025, 4, 10, 23, 0, 0));
    // ... and so does going back to the first one.
    EXPECT_EQ(clocks.resolve(line("00:20:00"), POWER_STREAM, first), at(2025, 3, 1, 0, 20, 0));
    // A folder without a date gives no stamps at all.
    for (const char* name : {"/logs/Hearthstone_badname", "/logs/Hearthstone_2025_02_30_10_00_00"}) {
        // Both streams are tried because each starts from the day in the folder name, and neither
        // name yields one: the first has no date and the second names 30 February.
        EXPECT_EQ(clocks.resolve(line("10:00:00"), POWER_STREAM, name), std::nullopt) << name;
        EXPECT_EQ(clocks.resolve(line("11:00:00"), DECKS_STREAM, name), std::nullopt) << name;
    }
    // reset forgets the folder too, so its day starts over.
    EXPECT_EQ(clocks.resolve(line("23:00:00"), POWER_STREAM, first), at(2025, 3, 1, 23, 0, 0));
    // Without this call, 01:00:00 would be 22 hours behind 23:00:00 and resolve to 2 March. After
    // it, the same folder is read afresh and the time falls on 1 March.
    clocks.reset();
    EXPECT_EQ(clocks.resolve(line("01:00:00"), POWER_STREAM, first), at(2025, 3, 1, 1, 0, 0));
}

}  // namespace
}  // namespace lorvane::capture
