// The rank timeline chart over synthetic and real tracker records: counters,
// hover, league and window changes, and its fixed look.
#include "ui/history/rank_timeline/rank_timeline_view.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"
#include "support/time_zone.h"

namespace lorvane::ui {
namespace {

// Sets TZ for one test and puts the old value back.
using ChartZone = ::lorvane::test::ScopedTimeZone;

// The ground starts transparent, so whatever the view leaves unpainted keeps alpha 0. Painting is
// also what lays out the points: after new records, a test has to call this before it reads
// screen_points() or hovers a point.
QImage chart_paint(RankTimelineView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

// Takes a position in the view's own coordinates. sendEvent delivers at once and bypasses the
// event queue, so hovered() and the cursor can be read straight after, without showing the view.
void chart_hover(RankTimelineView& view, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
}

std::vector<Value> chart_hdt_records() {
    return store::read_hdt_history(::lorvane::test::shared_fixture("hdt/2019-2023/DeckStats.xml").string()).records;
}

// The region is fixed to "EU". The region filters in the tests play on that: "eu" and "Europe"
// match these records, "US" matches none.
Value chart_record(const std::string& id, std::int64_t legend_rank, const std::string& utc) {
    return Value::map({{"id", id}, {"rank", "Legend"}, {"legend_rank", legend_rank}, {"played_at_utc", utc},
                       {"result", "WON"}, {"region", "EU"}});
}

TEST(RankTimelineView, StartsEmptyWithItsWidgetSettings) {
    RankTimelineView view;
    EXPECT_EQ(view.minimumHeight(), 360);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.league(), "Legend");
    EXPECT_EQ(view.window(), "season");
    EXPECT_TRUE(view.timeline().points.empty());
    view.resize(900, 420);
    const QImage empty = chart_paint(view);
    EXPECT_TRUE(view.screen_points().empty());
    chart_hover(view, QPointF(100, 100));
    EXPECT_FALSE(view.hovered().has_value());
    // The corner outside the rounded card stays see-through.
    EXPECT_EQ(qAlpha(empty.pixel(1, 1)), 0);
    // (450, 210) is the middle of the 900 by 420 view, so the card is painted even without
    // records.
    EXPECT_GT(qAlpha(empty.pixel(450, 210)), 0);
}

TEST(RankTimelineView, LadderChartOverARealTrackerFile) {
    const ChartZone zone("Europe/Paris");
    RankTimelineView view;
    view.resize(1100, 430);
    // Both defaults have to be replaced before the fill. With the starting league, Legend, this
    // file has no points, as the end of the test shows.
    view.set_league("Bronze\u2013Diamond");
    view.set_window("all");
    const std::vector<Value> records = chart_hdt_records();
    view.set_records(records);
    const history::RankTimeline& timeline = view.timeline();
    ASSERT_EQ(timeline.points.size(), 7u);
    EXPECT_EQ(history::rank_label(timeline.points.back().record), "Diamond 3");
    EXPECT_EQ(history::chart_match_counter(timeline, view.league()), "7 BRONZE\u2013DIAMOND MATCHES");
    EXPECT_EQ(history::chart_win_counter(timeline), "5 WINS  \u00b7  2 NON-WINS");

    (void)chart_paint(view);
    ASSERT_EQ(view.screen_points().size(), 7u);
    // Copied, not referenced: the view is painted again before the last use of this position.
    const history::ChartPoint first = view.screen_points().front();
    // Three pixels right and down is about 4.2 px from the centre, which still counts as on the
    // point. The miss further down is 18 px away.
    chart_hover(view, QPointF(first.x + 3, first.y + 3));
    ASSERT_EQ(view.hovered(), std::optional<std::size_t>(0));
    EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
    const std::optional<history::BubbleTexts> texts = view.hover_texts();
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->result, "LOSS");
    EXPECT_EQ(texts->rank, "Bronze 1");
    // The hovered index is zero-based and the footer counts from one, so index 0 reads as match 1
    // of 7.
    EXPECT_EQ(texts->footer, "MATCH 1 OF 7  \u00b7  04 MAY 2020 \u00b7 19:41");
    const QImage hovered = chart_paint(view);

    // Away from every point: the arrow again.
    chart_hover(view, QPointF(first.x, first.y + 18));
    EXPECT_FALSE(view.hovered().has_value());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_NE(chart_paint(view), hovered);

    // A window outside the history windows changes nothing.
    const QImage before = chart_paint(view);
    try {
        view.set_window("week");
        // ADD_FAILURE records the failure but goes on, so the checks after the block still tell
        // whether the rejected call changed the window, the points or the picture.
        ADD_FAILURE() << "set_window accepted an unknown window";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "Unknown history time window");
    }
    EXPECT_EQ(view.window(), "all");
    EXPECT_EQ(view.timeline().points.size(), 7u);
    EXPECT_EQ(chart_paint(view), before);

    // Legend keeps the records and region and has nothing to show.
    view.set_league("Legend");
    EXPECT_EQ(view.records().size(), records.size());
    EXPECT_TRUE(view.timeline().points.empty());
    EXPECT_EQ(history::chart_empty_text(view.league()), "No recorded Legend positions yet");
    // The league change empties the point list, and this paint then has none to lay out, so
    // screen_points() must be empty afterwards too.
    EXPECT_NE(chart_paint(view), before);
    EXPECT_TRUE(view.screen_points().empty());
}

TEST(RankTimelineView, RegionAndWindowSurviveALeagueChange) {
    RankTimelineView view;
    view.resize(900, 420);
    view.set_window("all");
    const std::vector<Value> records{chart_record("a", 500, "2026-03-02T20:04:00Z"),
                                     chart_record("b", 450, "2026-03-02T21:04:00Z")};
    view.set_records(records, std::string("eu"));
    EXPECT_EQ(view.timeline().points.size(), 2u);
    // The same records under another region give no points. The filter is applied at each
    // set_records call, so the next call with "Europe" brings both back.
    view.set_records(records, std::string("US"));
    EXPECT_TRUE(view.timeline().points.empty());
    view.set_records(records, std::string("Europe"));
    view.set_league("Bronze\u2013Diamond");
    view.set_league("Legend");
    EXPECT_EQ(view.region(), std::optional<std::string>("Europe"));
    EXPECT_EQ(view.window(), "all");
    ASSERT_EQ(view.timeline().points.size(), 2u);

    // One point: on the plot's left edge.
    view.set_records(std::vector<Value>{records.front()});
    (void)chart_paint(view);
    ASSERT_EQ(view.screen_points().size(), 1u);
    // Computed from the same 900 by 420 size and league as the view. Change one without the other
    // and the expected left edge no longer matches.
    const history::ChartRect plot = history::plot_rect(history::card_rect(900, 420), "Legend");
    EXPECT_DOUBLE_EQ(view.screen_points()[0].x, plot.x);
    // A rebuild drops the hover and the laid-out points.
    chart_hover(view, QPointF(plot.x, view.screen_points()[0].y));
    EXPECT_TRUE(view.hovered().has_value());
    // The window it shows already changes nothing.
    const QImage shown = chart_paint(view);
    view.set_window("all");
    EXPECT_TRUE(view.hovered().has_value());
    EXPECT_EQ(view.timeline().points.size(), 1u);
    EXPECT_EQ(chart_paint(view), shown);
    // A real change from "all", unlike the repeated call above, so the timeline is rebuilt. No
    // paint follows, hence the empty screen_points().
    view.set_window("season");
    EXPECT_FALSE(view.hovered().has_value());
    EXPECT_TRUE(view.screen_points().empty());
}

}  // namespace
}  // namespace lorvane::ui
