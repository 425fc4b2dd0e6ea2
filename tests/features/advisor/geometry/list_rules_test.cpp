// The deck list's measures and its keyboard step.
#include "features/advisor/geometry/list_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvane::advisor {
namespace {

TEST(ListRules, MixWheelHeightNarrowAndWide) {
    struct Case {
        int width, height, expected;
    };
    // The width picks the rule: 439 x 600 gives 320 and 440 x 600 gives 400. Below the switch the
    // width decides, 300 x 100 giving 260; above it the height does, 800 x 300 giving 234. No case
    // falls below 180, not even an empty area.
    for (const Case& c : std::vector<Case>{{439, 600, 320},
                                           {440, 600, 400},
                                           {300, 100, 260},
                                           {210, 100, 180},
                                           {200, 900, 180},
                                           {800, 300, 234},
                                           {800, 100, 180},
                                           {0, 0, 180}}) {
        EXPECT_EQ(mix_wheel_height(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(ListRules, GroupHeightCountsShownPartsOnly) {
    const std::vector<int> rows{88, 116, 88};
    // The rows add up to 292 and the panel to 328: 30 for its head, as the case without rows
    // shows, and 6 more that come with the three rows. The group's own 88 makes 416.
    EXPECT_EQ(group_height(true, 88, true, rows), 416);
    EXPECT_EQ(group_height(true, 88, false, rows), 88);
    EXPECT_EQ(group_height(false, 88, false, rows), 0);
    EXPECT_EQ(group_height(false, 88, true, rows), 328);
    // A shown panel without rows still has its head.
    EXPECT_EQ(group_height(true, 104, true, {}), 134);
}

TEST(ListRules, StepRowFromNoneAndAtTheEnds) {
    struct Case {
        int current, count, delta, expected;
    };
    // Here -1 means no row. From none, either direction selects row 0; an empty list gives -1. A
    // current row beyond the end is brought back into range: 7 of 3 by -1 gives 2, the last row,
    // not 1.
    for (const Case& c : std::vector<Case>{{-1, 3, +1, 0},
                                           {-1, 3, -1, 0},
                                           {0, 3, +1, 1},
                                           {0, 3, -1, 0},
                                           {2, 3, +1, 2},
                                           {2, 3, -1, 1},
                                           {-1, 0, +1, -1},
                                           {0, 0, -1, -1},
                                           {7, 3, -1, 2}}) {
        EXPECT_EQ(step_row(c.current, c.count, c.delta), c.expected)
            << c.current << " of " << c.count << " by " << c.delta;
    }
}

}  // namespace
}  // namespace lorvane::advisor
