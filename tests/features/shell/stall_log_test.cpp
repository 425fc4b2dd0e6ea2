// The stall log of the GUI thread's probe: what it keeps and how it sums up.
#include "features/shell/stall_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"

namespace lorvane::shell {
namespace {

TEST(StallLog, KeepsSpansLongerThanTheThresholdAndSumsThemUp) {
    StallLog log(16.0);
    // The threshold itself is not a stall: a span must be longer than 16.0 to be kept, and
    // record() tells whether it was.
    EXPECT_FALSE(log.record(16.0, 0.0, "at the threshold"));
    EXPECT_FALSE(log.record(3.0, 1.0, "short"));
    // Gives lengths 20 to 31 at the times 0 to 110, so the last span, number 11, is the longest.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(log.record(20.0 + i, 10.0 * i, "span " + std::to_string(i)));
    }
    // An equal length keeps the earlier one first.
    EXPECT_TRUE(log.record(31.0, 200.0, "span again"));
    ASSERT_EQ(log.count(), 13U);
    EXPECT_DOUBLE_EQ(log.longest_milliseconds(), 31.0);

    // Sorted by length, longest first. Two spans share 31.0, so span 10 with its 30.0 comes third.
    const std::vector<Stall> longest = log.longest(3);
    ASSERT_EQ(longest.size(), 3U);
    EXPECT_EQ(longest[0], (Stall{31.0, 110.0, "span 11"}));
    EXPECT_EQ(longest[1], (Stall{31.0, 200.0, "span again"}));
    EXPECT_EQ(longest[2].cause, "span 10");

    const Value summary = log.summary();
    EXPECT_EQ(summary["count"].as_int(), 13);
    EXPECT_DOUBLE_EQ(summary["longest_ms"].as_double(), 31.0);
    // The summary lists at most ten spans, while its count still covers all 13.
    EXPECT_EQ(summary["longest"].size(), 10U);
    EXPECT_EQ(summary["longest"].at(0)["cause"].as_string(), "span 11");
    // p95 of 13 spans is the 13th smallest (nearest rank).
    EXPECT_DOUBLE_EQ(summary["p95_ms"].as_double(), 31.0);
    // The threshold is written as 16.0 and not 16, so it stays a floating-point number in the
    // JSON.
    EXPECT_NE(write_json(summary, JsonFormat::compact()).find("\"threshold_ms\":16.0"), std::string::npos);

    log.clear();
    EXPECT_EQ(log.count(), 0U);
    EXPECT_DOUBLE_EQ(log.longest_milliseconds(), 0.0);
    // An empty log sums up to zero and does not fail.
    EXPECT_DOUBLE_EQ(log.summary()["p95_ms"].as_double(), 0.0);
}

TEST(StallLog, NearestRankPercentile) {
    struct Case {
        std::vector<double> values;
        double q;
        double expected;
    };
    // The rank is q times the number of values, rounded up, counted in sorted order. For five
    // values and 0.5 that is 2.5, so the third smallest, 3.0; for 0.95 it is 4.75, so the fifth.
    // The input need not be sorted, and an empty list gives 0.0.
    const std::vector<Case> cases = {
        {{}, 0.95, 0.0},
        {{7.0}, 0.95, 7.0},
        {{5.0, 1.0, 3.0, 2.0, 4.0}, 0.5, 3.0},
        {{5.0, 1.0, 3.0, 2.0, 4.0}, 0.95, 5.0},
        {{5.0, 1.0, 3.0, 2.0, 4.0}, 0.2, 1.0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0.95, 19.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        EXPECT_DOUBLE_EQ(nearest_rank_percentile(c.values, c.q), c.expected);
    }
}

}  // namespace
}  // namespace lorvane::shell
