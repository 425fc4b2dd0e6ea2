#pragma once

// Where the rank timeline chart draws: its card, plot, points and curve, the
// scale's ticks, the hover bubble and its texts, and the chart's captions, in
// widget pixels. Pure arithmetic and text: the widget only paints these.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "features/history/rank_timeline.h"
#include "features/shell/catalog_geometry.h"
#include "features/shell/monotone_curve.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::history {

using ChartRect = shell::RectF;

using ChartPoint = geometry::PointF;
// One cubic segment of the curve, from the previous segment's end.
using ChartSegment = shell::CurveSegment;

struct ChartTick {
    double value = 0;
    std::string label;
    friend bool operator==(const ChartTick&, const ChartTick&) = default;
};

struct BubbleTexts {
    std::string result;   // "WIN", "LOSS" or "DRAW"
    std::string rank;     // the point's rank caption
    std::string matchup;  // "<deck>  vs  <opponent>"
    std::string footer;   // "MATCH 3 OF 42  ·  05 MAR 2025 · 14:32"
    friend bool operator==(const BubbleTexts&, const BubbleTexts&) = default;
};

inline constexpr double CHART_HOVER_RADIUS = 18;
inline constexpr double BUBBLE_WIDTH = 280;
inline constexpr double BUBBLE_HEIGHT = 68;
// The Rank Timeline leaves the chart 363 pixels below its banner and filters
// on the 1600 by 900 canvas: a taller minimum pushed the card under the
// status bar.
inline constexpr int CHART_MINIMUM_HEIGHT = 360;

// True for the Legend scale; any other league text is the ladder.
[[nodiscard]] bool legend_scale(std::string_view league) noexcept;

// The widget's rectangle inset by 1 pixel on every side.
[[nodiscard]] ChartRect card_rect(double width, double height) noexcept;
// The width of the scale's labels: 53 on the Legend scale, 90 on the ladder.
[[nodiscard]] double label_column(std::string_view league) noexcept;
[[nodiscard]] ChartRect plot_rect(const ChartRect& card, std::string_view league) noexcept;
// Point i of n: spread across the plot (a single point on its left edge), the
// best scale value at the top.
[[nodiscard]] ChartPoint point_at(std::size_t index, std::size_t count, double position, const RankTimeline& timeline,
                                  const ChartRect& plot) noexcept;
[[nodiscard]] std::vector<ChartPoint> layout_points(const RankTimeline& timeline, const ChartRect& plot);

// The smooth curve through the points, starting at the first: the monotone
// cubic of shell::monotone_curve, so it never rises above the best rank
// between two matches or dips below the worse one; no segment for fewer than
// two points.
[[nodiscard]] std::vector<ChartSegment> spline(std::span<const ChartPoint> points);

// Five evenly spaced Legend ticks ("#1,800") or the ladder's 1, 10, 20, 30,
// 40 and 50 ("Diamond 1" .. "Bronze 10").
[[nodiscard]] std::vector<ChartTick> ticks(const RankTimeline& timeline, std::string_view league);

// The 280 x 68 hover bubble of a point: centred over it, kept 16 pixels inside
// the card (the left edge winning), above the point unless that would pass
// card top + 76, then below it.
[[nodiscard]] ChartRect bubble_rect(const ChartPoint& point, const ChartRect& card) noexcept;

// The nearest point strictly closer than 18 pixels; the earlier of equally
// near points.
[[nodiscard]] std::optional<std::size_t> hit_test(std::span<const ChartPoint> points, const ChartPoint& pointer);

// The bubble's texts for point `index` (from 0) of `count`; the time in the
// zone (the local zone without one), the record's played_at for a 0 stamp.
[[nodiscard]] BubbleTexts bubble_texts(const RankPoint& point, std::size_t index, std::size_t count,
                                       const date::time_zone* zone = nullptr);

// "LEGEND TRAJECTORY  ·  PER MATCH".
[[nodiscard]] std::string chart_title(std::string_view league);
// "42 LEGEND MATCHES".
[[nodiscard]] std::string chart_match_counter(const RankTimeline& timeline, std::string_view league);
// "30 WINS  ·  12 NON-WINS".
[[nodiscard]] std::string chart_win_counter(const RankTimeline& timeline);
// "No recorded Legend positions yet".
[[nodiscard]] std::string chart_empty_text(std::string_view league);
// "MATCH 1" and "MATCH n".
[[nodiscard]] std::pair<std::string, std::string> chart_axis_captions(std::size_t count);

}  // namespace lorvane::history
