#include "features/history/recorded_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lorvane::history {
namespace {

TEST(RecordedGeometry, TooltipPlacement) {
    const geometry::Rect screen{0, 0, 1920, 1080};
    // Room on the right and below: right of and below the cursor.
    EXPECT_EQ(tooltip_position({100, 100}, {310, 200}, screen), (geometry::Point{120, 114}));
    // Near the right edge: left of the cursor.
    EXPECT_EQ(tooltip_position({1800, 100}, {310, 200}, screen), (geometry::Point{1800 - 310 - 16, 114}));
    // Near the bottom: 8 px above the area's bottom.
    EXPECT_EQ(tooltip_position({100, 1000}, {310, 200}, screen), (geometry::Point{120, 1080 - 200 - 8}));
    // A panel wider than the room on both sides stays at the area's left; a
    // panel taller than the area stays at its top.
    const geometry::Rect offset{1000, 50, 300, 150};
    EXPECT_EQ(tooltip_position({1100, 60}, {310, 200}, offset), (geometry::Point{1000, 50}));
}

TEST(RecordedGeometry, TimelinePlot) {
    EXPECT_EQ(timeline_plot(400, 130), (geometry::RectF{42, 13, 338, 90}));
    EXPECT_EQ(timeline_plot(20, 10), (geometry::RectF{42, 13, 1, 1}));
}

RecordedTimelineModel daily(std::vector<RecordedTimelinePoint> points) {
    return recorded_timeline_model(points, "daily");
}

TEST(RecordedGeometry, DailyPointsJoinConsecutiveDaysOnly) {
    const geometry::RectF plot = timeline_plot(400, 130);
    const TimelineMarks marks =
        timeline_points(daily({{"2024-06-01", 3, 1}, {"2024-06-02", 1, 1}, {"2024-06-04", 0, 2}}), plot);
    ASSERT_EQ(marks.dots.size(), 3u);
    // Days sit at their calendar distance: 1 June left, 4 June right, 2 June a third in.
    EXPECT_DOUBLE_EQ(marks.dots[0].centre.x, plot.x);
    EXPECT_DOUBLE_EQ(marks.dots[1].centre.x, plot.x + plot.width / 3);
    EXPECT_DOUBLE_EQ(marks.dots[2].centre.x, plot.right());
    EXPECT_DOUBLE_EQ(marks.dots[0].centre.y, plot.bottom() - plot.height * 0.75);
    EXPECT_DOUBLE_EQ(marks.dots[2].centre.y, plot.bottom());
    ASSERT_EQ(marks.lines.size(), 1u);
    EXPECT_EQ(marks.lines[0].from, 0u);
    EXPECT_EQ(marks.lines[0].to, 1u);
    // The line runs from the centre of the first dot to that of the second.
    EXPECT_EQ(marks.lines[0].start, marks.dots[0].centre);
    EXPECT_EQ(marks.lines[0].end, marks.dots[1].centre);
    EXPECT_TRUE(marks.bars.empty());
    // Only the first and the last point are labelled, with month and day,
    // the boxes kept inside the plot's label band.
    ASSERT_EQ(marks.labels.size(), 2u);
    EXPECT_EQ(marks.labels[0].text, "06-01");
    EXPECT_EQ(marks.labels[1].text, "06-04");
    EXPECT_EQ(marks.labels[0].box, (geometry::RectF{plot.x - 15, plot.bottom() + 7, 80, 18}));
    EXPECT_EQ(marks.labels[1].box, (geometry::RectF{plot.right() - 65, plot.bottom() + 7, 80, 18}));
}

TEST(RecordedGeometry, DayWithoutGamesBreaksTheLine) {
    const geometry::RectF plot = timeline_plot(400, 130);
    const TimelineMarks marks =
        timeline_points(daily({{"2024-06-01", 3, 1}, {"2024-06-02", 0, 0}, {"2024-06-03", 1, 1}}), plot);
    ASSERT_EQ(marks.dots.size(), 2u);
    EXPECT_EQ(marks.dots[0].index, 0u);
    EXPECT_EQ(marks.dots[1].index, 2u);
    EXPECT_TRUE(marks.lines.empty());
    // A first or last day without games has no label.
    const TimelineMarks trailing = timeline_points(daily({{"2024-06-01", 3, 1}, {"2024-06-02", 0, 0}}), plot);
    ASSERT_EQ(trailing.labels.size(), 1u);
    EXPECT_EQ(trailing.labels[0].index, 0u);
    // The same day twice has no line either: only a difference of one day joins.
    EXPECT_TRUE(timeline_points(daily({{"2024-06-01", 1, 1}, {"2024-06-01", 2, 1}}), plot).lines.empty());
}

TEST(RecordedGeometry, OneDayIsCentredAndLabelled) {
    const geometry::RectF plot = timeline_plot(400, 130);
    const TimelineMarks marks = timeline_points(daily({{"2024-06-01", 2, 2}}), plot);
    ASSERT_EQ(marks.dots.size(), 1u);
    EXPECT_DOUBLE_EQ(marks.dots[0].centre.x, plot.x + plot.width / 2);
    EXPECT_DOUBLE_EQ(marks.dots[0].centre.y, plot.bottom() - plot.height / 2);
    ASSERT_EQ(marks.labels.size(), 1u);
    EXPECT_EQ(marks.labels[0].text, "06-01");
    EXPECT_DOUBLE_EQ(marks.labels[0].box.x, plot.x + plot.width / 2 - 40);
}

TEST(RecordedGeometry, WindowsAreEvenlySpacedBars) {
    const geometry::RectF plot = timeline_plot(400, 130);
    const std::vector<RecordedTimelinePoint> windows{{"24h", 6, 4}, {"3 days", 12, 12}, {"Expansion", 30, 10}};
    const TimelineMarks marks = timeline_points(recorded_timeline_model(windows, "windows"), plot);
    EXPECT_FALSE(marks.daily);
    EXPECT_TRUE(marks.dots.empty());
    ASSERT_EQ(marks.bars.size(), 3u);
    const double width = std::min(35.0, plot.width / 3 * 0.45);
    for (std::size_t i = 0; i < 3; ++i) {
        const double centre = plot.x + plot.width * (static_cast<double>(i) + 0.5) / 3;
        EXPECT_DOUBLE_EQ(marks.bars[i].box.x, centre - width / 2);
        EXPECT_DOUBLE_EQ(marks.bars[i].box.width, width);
        EXPECT_DOUBLE_EQ(marks.bars[i].box.bottom(), plot.bottom());
    }
    EXPECT_DOUBLE_EQ(marks.bars[0].box.y, plot.bottom() - plot.height * 0.6);
    ASSERT_EQ(marks.labels.size(), 3u);
    EXPECT_EQ(marks.labels[0].text, "24h");
    EXPECT_EQ(marks.labels[1].text, "3 days");
    EXPECT_EQ(marks.labels[2].text, "Expansion");

    // A window without games gets no bar and no label; a narrow plot gets
    // narrower bars.
    const std::vector<RecordedTimelinePoint> gap{{"24h", 0, 0}, {"3 days", 1, 1}, {"Expansion", 3, 1}};
    const TimelineMarks missing = timeline_points(recorded_timeline_model(gap, "windows"), timeline_plot(120, 130));
    ASSERT_EQ(missing.bars.size(), 2u);
    EXPECT_EQ(missing.bars[0].index, 1u);
    EXPECT_DOUBLE_EQ(missing.bars[0].box.width, 58.0 / 3 * 0.45);
    ASSERT_EQ(missing.labels.size(), 2u);
    EXPECT_EQ(missing.labels[0].text, "3 days");
}

TEST(RecordedGeometry, HeroLayoutAndHeight) {
    EXPECT_EQ(hero_height(799), 96);
    EXPECT_EQ(hero_height(800), 142);
    EXPECT_TRUE(hero_compact(119));
    EXPECT_FALSE(hero_compact(120));

    const geometry::RectF full{1, 1, 1048, 140};
    const HeroLayout layout = hero_layout(full, false);
    EXPECT_DOUBLE_EQ(layout.column_width, 250);
    ASSERT_EQ(layout.columns.size(), 4u);
    EXPECT_EQ(layout.title, (geometry::RectF{25, 15, 1000, 20}));
    EXPECT_EQ(layout.columns[1].caption, (geometry::RectF{275, 43, 232, 18}));
    EXPECT_EQ(layout.columns[1].value, (geometry::RectF{275, 62, 232, 40}));
    ASSERT_TRUE(layout.columns[0].separator);
    EXPECT_EQ(*layout.columns[0].separator, (geometry::RectF{259, 44, 0, 55}));
    EXPECT_FALSE(layout.columns[3].separator);
    EXPECT_EQ(layout.bar, (geometry::RectF{25, 141 - 18, 1000, 4}));

    const HeroLayout compact = hero_layout({1, 1, 1048, 94}, true);
    EXPECT_EQ(compact.columns[0].caption, (geometry::RectF{25, 34, 232, 18}));
    EXPECT_EQ(compact.columns[0].value, (geometry::RectF{25, 50, 232, 29}));
    EXPECT_EQ(*compact.columns[2].separator, (geometry::RectF{759, 35, 0, 40}));
    EXPECT_EQ(compact.bar, (geometry::RectF{25, 95 - 10, 1000, 4}));
}

TEST(RecordedGeometry, CellPayloads) {
    const RecordedRow row{"Aggro <b>Mage</b>", "Control Priest", 7, 6, 1, 2};
    const Value payload = recorded_cell_payload(row.deck, row.opponent, row);
    EXPECT_EQ(payload["deck"].as_string(), "Aggro <b>Mage</b>");
    EXPECT_EQ(payload["row"], row.to_value());
    EXPECT_EQ(recorded_payload_row(payload), row);

    const Value empty = recorded_cell_payload("A", "B", std::nullopt);
    EXPECT_FALSE(empty.contains("row"));
    EXPECT_EQ(recorded_payload_row(empty), std::nullopt);
    EXPECT_EQ(recorded_payload_row(Value()), std::nullopt);
}

}  // namespace
}  // namespace lorvane::history
