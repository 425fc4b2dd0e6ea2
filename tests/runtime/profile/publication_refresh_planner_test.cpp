/*
 * Checks the planner that turns named schedules, a period and a delay in seconds, into the next
 * deadline and the wait until it. Deadlines fall at whole multiples of the period plus the delay.
 * Results come back by name, with the version passed in for that name or null.
 */
#include "runtime/profile/publication_refresh_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace lorvane::runtime {
namespace {

TEST(PublicationRefreshPlanner, PlansEverySchedule) {
    const PublicationRefreshPlanner planner;
    const auto plan = planner.plan({{"publication", {1800, 300}}}, {}, 2099.5);
    ASSERT_EQ(plan.size(), 1U);
    // 1800 + 300 gives 2100, half a second away. The wait is still 1000 ms, as a shorter one is
    // raised to that.
    EXPECT_EQ(plan.at("publication"), (RefreshDeadline{2100, 1000, Value()}));
    // Ten seconds remain, plus 100 ms of margin: 10100.
    EXPECT_EQ(planner.plan({{"publication", {1800, 300}}}, {}, 2090).at("publication").wait_ms, 10100);
    // A deadline that is due exactly now is passed over; the next is 3600 + 300 = 3900, so the
    // wait is 1800 s plus 100 ms.
    EXPECT_EQ(planner.plan({{"publication", {1800, 300}}}, {}, 2100).at("publication").wait_ms, 1800100);

    const Value token = Value::map({{"revision", 7}});
    const auto both = planner.plan({{"public", {1800, 300}}, {"personal", {10800, 300}}, {"public", {3600, 0}}},
                                   {{"personal", token}, {"other", 1}}, 1714587330);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both.begin()->first, "public");  // a repeated name keeps its place, takes the later schedule
    EXPECT_EQ(both.at("public").next_at, 1714590000);
    // 1714597200 is a multiple of 10800, and the delay of 300 makes 1714597500. That is 10170 s
    // ahead, plus 100 ms.
    EXPECT_EQ(both.at("personal"), (RefreshDeadline{1714597500, 10170100, token}));
    EXPECT_TRUE(both.at("personal").version.same(token));
    EXPECT_TRUE(both.at("public").version.is_null());
    // A version without a schedule adds no entry: find gives null and at throws.
    EXPECT_EQ(both.find("other"), nullptr);
    EXPECT_THROW((void)both.at("other"), MissingKeyError);

    // A huge period is still a defined, bounded wait.
    EXPECT_GT(planner.plan({{"far", {1e300, 0}}}, {}, 0).at("far").wait_ms, 0);
}

TEST(PublicationRefreshPlanner, RefusesBadClocksAndSchedules) {
    const PublicationRefreshPlanner planner;
    const double inf = std::numeric_limits<double>::infinity();
    for (double now : {std::nan(""), inf, -inf}) {
        try {
            (void)planner.plan({{"publication", {1800, 300}}}, {}, now);
            ADD_FAILURE() << now;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), INVALID_PUBLICATION_CLOCK);
        }
    }
    // The period must be finite and above zero, the delay finite; a delay of zero is valid, as
    // used above.
    for (RefreshSchedule bad : {RefreshSchedule{0, 300}, RefreshSchedule{-1, 300}, RefreshSchedule{inf, 300},
                                RefreshSchedule{std::nan(""), 300}, RefreshSchedule{1800, inf},
                                RefreshSchedule{1800, std::nan("")}}) {
        // One bad schedule fails the whole plan, even beside a good one.
        try {
            (void)planner.plan({{"ok", {1800, 300}}, {"bad", bad}}, {}, 2000);
            ADD_FAILURE() << bad.period << " " << bad.delay;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Invalid publication schedule");
        }
    }
    EXPECT_TRUE(planner.plan({}, {}, 2000).empty());
}

}  // namespace
}  // namespace lorvane::runtime
