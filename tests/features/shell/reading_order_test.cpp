#include "features/shell/reading_order.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lorvane::shell {
namespace {

TEST(ReadingOrder, ReadsRowsThenColumnsThenLines) {
    struct Case {
        const char* name;
        std::vector<Rect> boxes;
        std::vector<std::size_t> order;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"a column", {{0, 80, 100, 30}, {0, 0, 100, 30}, {0, 40, 100, 30}}, {1, 2, 0}},
        {"a row, listed right to left", {{300, 0, 90, 30}, {200, 0, 90, 30}, {0, 0, 190, 30}}, {2, 1, 0}},
        // A button a few pixels lower than the field beside it reads after it.
        {"a row of uneven tops", {{210, 4, 40, 24}, {0, 0, 200, 32}}, {1, 0}},
        // Two rows of two: across, then down.
        {"a grid", {{100, 40, 90, 30}, {0, 40, 90, 30}, {100, 0, 90, 30}, {0, 0, 90, 30}}, {3, 2, 1, 0}},
        // A tall list beside two rows of fields: the list, then each row.
        {"a tall box beside rows",
         {{120, 0, 90, 30}, {220, 0, 90, 30}, {120, 40, 90, 30}, {220, 40, 90, 30}, {0, 0, 100, 200}},
         {4, 0, 1, 2, 3}},
        // A column beside a grid whose rows it does not share: the column,
        // then the grid row by row. (Rows the column shares are read across.)
        {"a column beside a grid",
         {{140, 40, 80, 30}, {240, 0, 80, 30}, {0, 0, 100, 50}, {140, 0, 80, 30}, {0, 55, 100, 50}, {240, 40, 80, 30}},
         {2, 4, 3, 1, 0, 5}},
        {"a column sharing the rows of a grid",
         {{140, 40, 80, 30}, {240, 0, 80, 30}, {0, 0, 100, 30}, {140, 0, 80, 30}, {0, 40, 100, 30}, {240, 40, 80, 30}},
         {2, 3, 1, 4, 0, 5}},
        // A toolbar over a list and a panel: the toolbar, then each pane.
        {"a toolbar over panes",
         {{600, 60, 300, 400}, {0, 0, 200, 40}, {0, 60, 500, 400}, {220, 0, 200, 40}},
         {1, 3, 2, 0}},
        // Boxes that overlap both ways are read in lines; one overlapping a
        // line's box by less than half the smaller height starts a line.
        {"overlapping lines", {{150, 20, 60, 30}, {0, 0, 200, 30}, {0, 40, 60, 30}}, {1, 0, 2}},
        {"same place, listed order", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {0, 1}},
        {"no height", {{50, 0, 10, 0}, {0, 0, 10, 0}, {0, 20, 10, 0}}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reading_order(c.boxes), c.order);
    }
}

}  // namespace
}  // namespace lorvane::shell
