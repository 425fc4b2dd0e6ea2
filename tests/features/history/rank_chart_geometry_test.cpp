/*
 * Checks the geometry and the texts of the rank chart without drawing anything. The steps build on
 * one another: card_rect gives the card, plot_rect cuts the plot out of it, layout_points places
 * the matches in the plot and spline joins them. bubble_rect and hit_test work from such points
 * and decide where the bubble goes and which match is meant. Vertical positions grow downwards, so
 * the best rank has the smallest y. A seeded random run checks the curve over many timelines.
 */
#include "features/history/rank_chart_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "contract/timestamps.h"
#include "support/split_mix64.h"

namespace lorvane::history {
namespace {

// The scale is passed in and not worked out from the positions, so a case can set the two apart.
// All points share the stamp 0.0 and the result "WIN", which is why wins equals their number.
RankTimeline chart_timeline(std::vector<std::int64_t> positions, double best = 1, double worst = 50) {
    RankTimeline timeline;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        timeline.points.push_back(RankPoint{Value::map({{"id", std::to_string(i)}}), 0.0, positions[i], "", "WIN"});
    }
    timeline.scale_best = best;
    timeline.scale_worst = worst;
    timeline.wins = static_cast<std::int64_t>(positions.size());
    return timeline;
}

TEST(RankChartGeometry, CardPlotAndLabelColumnFollowTheScale) {
    const ChartRect card = card_rect(800, 400);
    // The card is inset by one pixel on all sides, so 800 becomes 798.
    EXPECT_EQ(card, (ChartRect{1, 1, 798, 398}));
    EXPECT_EQ(label_column("Legend"), 53);
    EXPECT_EQ(label_column("Bronze\u2013Diamond"), 90);
    // The label column moves the left edge of the plot and takes the same amount off its width.
    // The right edge stays put: 79 + 688 and 116 + 651 are both 767.
    EXPECT_EQ(plot_rect(card, "Legend"), (ChartRect{1 + 53 + 25, 89, 798 - 53 - 57, 398 - 142}));
    EXPECT_EQ(plot_rect(card, "Bronze\u2013Diamond"), (ChartRect{1 + 90 + 25, 89, 798 - 90 - 57, 256}));
}

TEST(RankChartGeometry, PointsSpreadAcrossThePlotWithTheBestAtTheTop) {
    const ChartRect plot{100, 100, 400, 200};
    const RankTimeline one = chart_timeline({25});
    // A lone match sits at the left edge. Its height is its share of the scale: (25 - 1) / (50 -
    // 1) of 200 pixels, about 98 below the top.
    const ChartPoint single = point_at(0, 1, 25, one, plot);
    EXPECT_DOUBLE_EQ(single.x, 100);
    EXPECT_DOUBLE_EQ(single.y, 100 + 24.0 / 49.0 * 200);
    // One point has nothing to join, so there is no segment.
    EXPECT_TRUE(spline(layout_points(one, plot)).empty());

    const RankTimeline three = chart_timeline({1, 50, 1});
    const std::vector<ChartPoint> points = layout_points(three, plot);
    // Three points leave two gaps of 200 pixels. Rank 1 lands on the top edge and rank 50 on the
    // bottom edge, 300.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (ChartPoint{100, 100}));
    EXPECT_EQ(points[1], (ChartPoint{300, 300}));
    EXPECT_EQ(points[2], (ChartPoint{500, 100}));
}

TEST(RankChartGeometry, SplineIsMonotoneWithFlatTangentsAtTurns) {
    const std::vector<ChartPoint> points{{0, 0}, {60, 30}, {120, 0}};
    const std::vector<ChartSegment> curve = spline(points);
    ASSERT_EQ(curve.size(), 2u);
    // The turn at (60, 30) has a flat tangent; the ends take their secants
    // (0.5 and -0.5); the controls sit a third of the way along.
    EXPECT_EQ(curve[0].c1, (ChartPoint{20, 10}));
    // The second control goes back from the end point along its tangent: 60 - 20 = 40, and the
    // flat tangent leaves y at 30.
    EXPECT_EQ(curve[0].c2, (ChartPoint{40, 30}));
    EXPECT_EQ(curve[0].end, (ChartPoint{60, 30}));
    EXPECT_EQ(curve[1].c1, (ChartPoint{80, 30}));
    EXPECT_EQ(curve[1].c2, (ChartPoint{100, 10}));
    EXPECT_EQ(curve[1].end, (ChartPoint{120, 0}));
}

// The drawn curve, read at every pixel column, stays between the ranks of the
// two matches it joins, so it never rises above the best rank reached (or the
// top of the scale) nor dips below the worse one; equal ranks stay flat.
TEST(RankChartGeometry, TheCurveStaysBetweenItsMatchesAtEveryPixelColumn) {
    // The fixed seed gives the same timelines in each run, so a failing trial can be repeated.
    test::SplitMix64 random(13110);
    const ChartRect plot = plot_rect(card_rect(1240, 520), "Bronze–Diamond");
    for (int trial = 0; trial < 300; ++trial) {
        // At least two matches, so that spline gives a segment and curve[0] exists below.
        std::vector<std::int64_t> positions(static_cast<std::size_t>(2 + random.next(159)));
        // Runs of the same rank, jumps and the ends of the scale.
        std::int64_t rank = 1 + random.next(50);
        for (auto& position : positions) {
            // About one match in three repeats the rank before it. The clamp turns steps past the
            // ends into 1 or 50, the bounds of chart_timeline's default scale.
            if (random.next(3) != 0) rank = std::clamp<std::int64_t>(rank + random.next(21) - 10, 1, 50);
            position = rank;
        }
        const RankTimeline timeline = chart_timeline(positions);
        const std::vector<ChartPoint> points = layout_points(timeline, plot);
        const std::vector<ChartSegment> curve = spline(points);
        // One segment fewer than points; the loop below indexes the curve on that footing.
        ASSERT_EQ(curve.size(), points.size() - 1);
        std::size_t segment = 0;
        // The segment index moves forward along with x and never goes back. A column exactly on a
        // joint still belongs to the segment that ends there, and the last segment takes whatever
        // remains.
        for (double x = std::ceil(plot.x); x <= plot.x + plot.width; x += 1.0) {
            while (segment + 1 < curve.size() && x > curve[segment].end.x) ++segment;
            // A segment holds its controls and its end but no start, so the start is the end of
            // the one before, or the first point.
            const ChartPoint& start = segment == 0 ? points.front() : curve[segment - 1].end;
            const double y = shell::segment_height_at(start, curve[segment], x);
            // low is the smaller y and therefore the better of the two ranks. The 1e-6 below
            // allows for rounding.
            const double low = std::min(start.y, curve[segment].end.y);
            const double high = std::max(start.y, curve[segment].end.y);
            ASSERT_GE(y, low - 1e-6) << "trial " << trial << " x " << x;
            ASSERT_LE(y, high + 1e-6) << "trial " << trial << " x " << x;
            ASSERT_GE(y, plot.y - 1e-6);
            ASSERT_LE(y, plot.y + plot.height + 1e-6);
        }
    }
}

TEST(RankChartGeometry, TicksOfBothScales) {
    std::vector<std::string> ladder;
    for (const ChartTick& tick : ticks(chart_timeline({3, 4}, 1, 50), "Bronze\u2013Diamond")) ladder.push_back(tick.label);
    EXPECT_EQ(ladder, (std::vector<std::string>{"Diamond 1", "Diamond 10", "Platinum 10", "Gold 10", "Silver 10",
                                                "Bronze 10"}));
    // Whatever the data: the ladder's labels never move.
    std::vector<std::string> empty_ladder;
    // A default timeline has no points, yet the ladder ticks must come out the same.
    for (const ChartTick& tick : ticks(RankTimeline{}, "Bronze\u2013Diamond")) empty_ladder.push_back(tick.label);
    EXPECT_EQ(empty_ladder, ladder);

    // The five labels divide the scale and not the data: 5400 - 600 is 4800, so they stand 1200
    // apart.
    const std::vector<ChartTick> legend = ticks(chart_timeline({1000, 5000}, 600, 5400), "Legend");
    std::vector<std::string> labels;
    for (const ChartTick& tick : legend) labels.push_back(tick.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"#600", "#1,800", "#3,000", "#4,200", "#5,400"}));
    // Halves go to the even neighbour: 2.5 -> 2, 3.5 -> 4.
    std::vector<std::string> halves;
    for (const ChartTick& tick : ticks(chart_timeline({1}, 2, 4), "Legend")) halves.push_back(tick.label);
    EXPECT_EQ(halves, (std::vector<std::string>{"#2", "#2", "#3", "#4", "#4"}));
}

TEST(RankChartGeometry, BubbleStaysInsideTheCardAndFlipsBelowNearTheTop) {
    const ChartRect card{1, 1, 798, 398};
    // Centred on the point and 18 above it: 400 - 140 = 260 and 300 - 18 - 68 = 214.
    EXPECT_EQ(bubble_rect({400, 300}, card), (ChartRect{260, 214, 280, 68}));
    // Near the top: 18 below the point.
    EXPECT_EQ(bubble_rect({400, 120}, card), (ChartRect{260, 138, 280, 68}));
    // The top that lands exactly on card top + 76 stays above.
    EXPECT_EQ(bubble_rect({400, 163}, card).y, 77);
    // One pixel higher the top would be 162 - 86 = 76, just short of 77, so the bubble flips to
    // 162 + 18.
    EXPECT_EQ(bubble_rect({400, 162}, card).y, 180);
    // Left and right edges: 16 pixels inside the card.
    EXPECT_EQ(bubble_rect({20, 300}, card).x, 17);
    EXPECT_EQ(bubble_rect({790, 300}, card).x, 799 - 296);
    // A card narrower than 312 pixels: the left bound wins.
    const ChartRect narrow{1, 1, 300, 398};
    // The right bound here is 301 - 296 = 5, left of the left bound 17. std::clamp must not be
    // given bounds in that order.
    EXPECT_EQ(bubble_rect({150, 300}, narrow).x, 17);
    EXPECT_EQ(bubble_rect({290, 300}, narrow).x, 17);
}

TEST(RankChartGeometry, HitTestCountsOnlyPointsStrictlyCloserThan18Pixels) {
    const std::vector<ChartPoint> points{{100, 100}, {130, 100}, {200, 100}};
    EXPECT_EQ(hit_test(points, {100, 118}), std::nullopt);
    EXPECT_EQ(hit_test(points, {100, 117.9}), std::optional<std::size_t>(0));
    // Equally near the first two: the earlier wins.
    EXPECT_EQ(hit_test(points, {115, 100}), std::optional<std::size_t>(0));
    EXPECT_EQ(hit_test(points, {116, 100}), std::optional<std::size_t>(1));
    // The nearest point is 32 pixels away, so being nearest is not enough.
    EXPECT_EQ(hit_test(points, {168, 100}), std::nullopt);
    EXPECT_EQ(hit_test({}, {0, 0}), std::nullopt);
}

TEST(RankChartGeometry, BubbleTextsAreUpperCasedWithTheLocalTime) {
    const date::time_zone* paris = contract::time_zone_named("Europe/Paris");
    RankPoint point{Value::map({{"deck", "Tempo Mage"}, {"opponent", "Control Warrior"}, {"played_at", "2025-03-05"}}),
                    1741181520.0, 7, "Gold 7", "LOSS"};  // 2025-03-05T13:32:00Z
    // The index counts from zero and the text from one, so 2 gives MATCH 3. The stamp is 13:32
    // UTC, an hour later in Paris. The footer is upper-cased, while the matchup keeps its case.
    const BubbleTexts texts = bubble_texts(point, 2, 42, paris);
    EXPECT_EQ(texts.result, "LOSS");
    EXPECT_EQ(texts.rank, "Gold 7");
    EXPECT_EQ(texts.matchup, "Tempo Mage  vs  Control Warrior");
    EXPECT_EQ(texts.footer, "MATCH 3 OF 42  \u00b7  05 MAR 2025 \u00b7 14:32");

    // A stamp of 0.0 stands for no readable time, and the footer then takes the played_at text,
    // upper-cased. Without that text the separator stays with nothing after it.
    point.stamp = 0.0;
    point.record = Value::map({{"played_at", "2025-03-05 evening"}});
    const BubbleTexts undated = bubble_texts(point, 0, 1, paris);
    EXPECT_EQ(undated.matchup, "Unknown  vs  Unknown");
    EXPECT_EQ(undated.footer, "MATCH 1 OF 1  \u00b7  2025-03-05 EVENING");
    point.record = Value::map({});
    EXPECT_EQ(bubble_texts(point, 0, 1, paris).footer, "MATCH 1 OF 1  \u00b7  ");
}

TEST(RankChartGeometry, TitleCountersAndCaptions) {
    const RankTimeline timeline = [] {
        RankTimeline t = chart_timeline(std::vector<std::int64_t>(42, 5));
        // Overwrites the helper's count of 42 so that the win counter has 42 - 30 = 12 non-wins to
        // show.
        t.wins = 30;
        return t;
    }();
    EXPECT_EQ(chart_title("Legend"), "LEGEND TRAJECTORY  \u00b7  PER MATCH");
    EXPECT_EQ(chart_title("Bronze\u2013Diamond"), "BRONZE\u2013DIAMOND TRAJECTORY  \u00b7  PER MATCH");
    EXPECT_EQ(chart_match_counter(timeline, "Legend"), "42 LEGEND MATCHES");
    EXPECT_EQ(chart_win_counter(timeline), "30 WINS  \u00b7  12 NON-WINS");
    EXPECT_EQ(chart_empty_text("Legend"), "No recorded Legend positions yet");
    EXPECT_EQ(chart_axis_captions(42), (std::pair<std::string, std::string>{"MATCH 1", "MATCH 42"}));
    // With a single match both ends of the axis carry the same caption.
    EXPECT_EQ(chart_axis_captions(1), (std::pair<std::string, std::string>{"MATCH 1", "MATCH 1"}));
}

}  // namespace
}  // namespace lorvane::history
