#pragma once

// Where the recorded-results widgets put things: the matchup tooltip beside
// the cursor, the plot and marks of a matchup timeline, and the boxes of the
// totals banner. Pure and Qt-free; sizes are design pixels.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/value.h"
#include "features/history/recorded_view_model.h"

namespace lorvane::history {

// The top-left corner of a tooltip panel: 20 px right of the cursor, or
// 16 px left of it when the panel would pass the area's right edge, never
// left of the area; 14 px below the cursor, at most 8 px above the area's
// bottom, never above its top.
[[nodiscard]] geometry::Point tooltip_position(geometry::Point cursor, geometry::Size panel, geometry::Rect available);

// The plot of a timeline widget of that size: left 42, top 13, width − 62,
// height − 40 (each at least 1).
[[nodiscard]] geometry::RectF timeline_plot(double width, double height);

struct TimelineDot {
    std::size_t index = 0;
    geometry::PointF centre;
    friend bool operator==(const TimelineDot&, const TimelineDot&) = default;
};

struct TimelineLine {
    std::size_t from = 0;  // point indexes
    std::size_t to = 0;
    geometry::PointF start;
    geometry::PointF end;
    friend bool operator==(const TimelineLine&, const TimelineLine&) = default;
};

struct TimelineBar {
    std::size_t index = 0;
    geometry::RectF box;
    friend bool operator==(const TimelineBar&, const TimelineBar&) = default;
};

struct TimelineLabel {
    std::size_t index = 0;
    geometry::RectF box;
    std::string text;
    friend bool operator==(const TimelineLabel&, const TimelineLabel&) = default;
};

struct TimelineMarks {
    bool daily = true;
    std::vector<TimelineDot> dots;    // daily mode
    std::vector<TimelineLine> lines;  // daily mode, between consecutive days only
    std::vector<TimelineBar> bars;    // every other mode
    std::vector<TimelineLabel> labels;
    friend bool operator==(const TimelineMarks&, const TimelineMarks&) = default;
};

// The marks of the model's points in the plot. Points without games are
// left out (and break a daily line); daily points sit at their calendar
// distance, others evenly spaced.
[[nodiscard]] TimelineMarks timeline_points(const RecordedTimelineModel& model, const geometry::RectF& plot);

struct HeroColumnBoxes {
    geometry::RectF caption;
    geometry::RectF value;
    // From the column's end − 16 px, top to bottom; none after the last.
    std::optional<geometry::RectF> separator;
    friend bool operator==(const HeroColumnBoxes&, const HeroColumnBoxes&) = default;
};

struct HeroLayout {
    double column_width = 0;
    geometry::RectF title;
    std::vector<HeroColumnBoxes> columns;  // four
    geometry::RectF bar;
    friend bool operator==(const HeroLayout&, const HeroLayout&) = default;
};

// The boxes of the totals banner painted in `rect` (the widget inset by 1),
// in its full or its compact form.
[[nodiscard]] HeroLayout hero_layout(const geometry::RectF& rect, bool compact);

// The banner's fixed height under a top-level window of that height.
[[nodiscard]] int hero_height(int top_level_height) noexcept;
// Below 120 px the banner paints in compact form.
[[nodiscard]] bool hero_compact(double height) noexcept;

// The payload a table cell carries: {deck, opponent, row}, `row` left out
// for a pair without data.
[[nodiscard]] Value recorded_cell_payload(const std::string& deck, const std::string& opponent,
                                          const std::optional<RecordedRow>& row);
// The recorded row of a payload; none when it carries no row map.
[[nodiscard]] std::optional<RecordedRow> recorded_payload_row(const Value& payload);

}  // namespace lorvane::history
