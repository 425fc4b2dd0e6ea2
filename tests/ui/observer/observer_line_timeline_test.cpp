// The Spy Reports line chart offscreen: messages, legend paging and toggles,
// hover and its caches, wheel routing, the raster's resolution inside a
// scaled scene, curve colours and the hover card.
#include "ui/observer/observer_line_timeline.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_chart_sample.h"

namespace lorvane::ui {
namespace {

using observer::ArchetypeKey;
using observer::ObserverLayer;
using observer::ObserverLayers;
using observer::ObserverPoint;

// Feeds small hand-made models to the line chart and checks what it draws and reports. Layers are
// built from counts and totals, turned into a chart model and given to set_model; a grab or render
// then forces the paint, after which the tests read the legend, plot and raster. Pointer, click
// and wheel events are aimed at positions worked out from the plot rectangle and the curves, so
// they depend on a painted, up-to-date layout. Build counters show when a cached picture was
// reused.
constexpr std::int64_t LINE_TEST_AT = 1776902400;  // 2026-04-23 00:00 UTC

// One curve of a test model, with one count per interval. A list shorter than the totals is
// allowed: the remaining intervals count as zero.
struct LineTestLayer {
    ArchetypeKey key;
    std::vector<std::int64_t> counts;
};

// Makes one layer per spec and one point per total, so all layers share the same intervals. The
// label is the class and the id, as in "MAGE 1", which the hover card test expects to read back.
ObserverLayers line_test_layers(const std::vector<LineTestLayer>& specs, const std::vector<std::int64_t>& totals) {
    auto layers = std::make_shared<std::vector<ObserverLayer>>();
    for (const LineTestLayer& spec : specs) {
        ObserverLayer layer{spec.key, spec.key.cls + " " + std::to_string(spec.key.id), {}};
        for (std::size_t i = 0; i < totals.size(); ++i) {
            // Intervals are 1800 long and join without gaps: the end of one is the start of the
            // next. Interval 2 starts 3600 after the first.
            const std::int64_t at = LINE_TEST_AT + static_cast<std::int64_t>(i) * 1800;
            const std::int64_t count = i < spec.counts.size() ? spec.counts[i] : 0;
            // An interval without observations gets a share of 0 instead of a division by zero.
            // With a count of 4 and a total of 100 the share is 4.0.
            const double share =
                totals[i] > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(totals[i]) : 0.0;
            layer.points.push_back(ObserverPoint{at, at + 1800, count, totals[i], share, {}, {}});
        }
        layers->push_back(std::move(layer));
    }
    return layers;
}

// Nine archetypes of steady, distinct shares 4% to 12% over six intervals.
ObserverLayers line_test_nine(std::vector<std::int64_t> totals = std::vector<std::int64_t>(6, 100)) {
    static const char* classes[] = {"MAGE", "WARRIOR", "DRUID", "ROGUE", "PRIEST", "HUNTER", "SHAMAN", "WARLOCK", "PALADIN"};
    std::vector<LineTestLayer> specs;
    for (std::int64_t i = 0; i < 9; ++i) {
        std::vector<std::int64_t> counts;
        // A zero total takes a zero count, so a caller can open a gap across all nine curves by
        // passing 0 for that interval.
        for (std::int64_t t : totals) counts.push_back(t == 0 ? 0 : 4 + i);
        specs.push_back({{classes[i], 10 + i, "active"}, counts});
    }
    return line_test_layers(specs, totals);
}

observer::ObserverChartModelPtr line_test_model(const ObserverLayers& layers, const char* metric = "share") {
    return ::lorvane::test::observer_sample_chart(layers, metric);
}

class LineChart : public ::testing::Test {
protected:
    // Shows the chart and paints it once, so the layout and raster exist before a test reads
    // positions or takes a build count. Set the model first if the test needs its curves.
    void show(int width = 800, int height = 600) {
        chart.resize(width, height);
        chart.move(0, 0);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        paint();
    }
    // grab() renders at once, so pending changes are drawn without waiting for the event loop. The
    // picture itself isn't needed.
    void paint() { (void)chart.grab(); }
    QPoint at(double x, double y) const { return {static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y))}; }
    // Maps the middle of an interval from time to the plot's width. With six intervals and a plot
    // from 62 that is 709 wide, interval 2 lies at 62 + 2.5 / 6 * 709, about 357. It needs a model
    // with points, as it reads the first and the last.
    double centre_x(std::size_t interval) const {
        const QRectF plot = chart.plot_rect();
        const auto& p = chart.points();
        const double start = static_cast<double>(p.front().at);
        const double span = static_cast<double>(p.back().end) - start;
        return plot.left() + ((static_cast<double>(p[interval].at + p[interval].end)) / 2 - start) / span * plot.width();
    }

    ObserverLineTimeline chart;
};

TEST_F(LineChart, MessagesAndTitles) {
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("Opponents over time \u00b7 archetypes above 3%"));
    EXPECT_EQ(chart.minimumHeight(), 280);
    show();
    EXPECT_EQ(chart.message_text(), QStringLiteral("No completed observation intervals\nRefresh to load the spy reports."));

    // Forty archetypes of 2.5% each: intervals exist, no curve passes 3%.
    std::vector<LineTestLayer> rare;
    // Each archetype has 1 of 40 observations in every interval, or 2.5%, so there is data but
    // nothing to draw. This must give another message than a chart without intervals.
    for (std::int64_t i = 0; i < 40; ++i) rare.push_back({{"MAGE", i, "active"}, {1, 1, 1, 1}});
    chart.set_model(line_test_model(line_test_layers(rare, {40, 40, 40, 40})));
    paint();
    EXPECT_EQ(chart.message_text(), QStringLiteral("No archetype exceeds 3% for these filters"));
    EXPECT_EQ(chart.title_text(), QStringLiteral("Archetype share over time"));
    EXPECT_TRUE(chart.legend_layout().items.empty());
    QSignalSpy hovered(&chart, &ObserverTimelineView::pointHovered);
    QTest::mouseMove(&chart, QPoint(300, 200));
    EXPECT_EQ(hovered.count(), 0);

    chart.set_model(line_test_model(line_test_nine(), "count"));
    EXPECT_EQ(chart.title_text(), QStringLiteral("Observed opponents over time"));
    // Only the first 35 characters are compared, the length of the expected text; what follows is
    // left open.
    EXPECT_EQ(chart.accessibleDescription().left(35), QStringLiteral("Archetypes above 3% of the selected"));
}

// The legend's class icons are decoded off the GUI thread from the chart's
// construction on; the first legend paint takes them and shows what a chart
// that reads each icon as it paints shows.
TEST(LineChartIcons, TheLegendIconsReadAheadPaintWhatIconsReadInThePaintShow) {
    ObserverLineTimeline ahead;
    // The icons are read in the background, so the test waits until they are ready but not yet
    // taken; otherwise the first paint might read them itself and the comparison would show
    // nothing about reading ahead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.legend_icons_waiting(); }, 20000));
    EXPECT_FALSE(ahead.legend_icons_taken());
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        ObserverLineTimeline at_once;
        for (ObserverLineTimeline* chart : {&ahead, &at_once}) {
            // Both charts get the same size and model, so the icons' source is the only difference
            // left between the pictures.
            chart->resize(800, 600);
            chart->set_model(line_test_model(line_test_nine()));
        }
        const auto legend = [](ObserverLineTimeline& chart, double pixel_ratio) {
            // The image has the chart's size times the ratio in real pixels, 1600 by 1200 at ratio
            // 2, and the ratio is set on it so that the chart still fills it.
            QImage image(QSize(800, 600) * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(pixel_ratio);
            // A new QImage holds undefined pixels; without the fill, places the chart doesn't
            // paint could differ between two equal charts.
            image.fill(Qt::transparent);
            chart.render(&image);
            return image;
        };
        // The chart made just now reads its icons in its paint unless its
        // own read ahead is in already; the pictures are the same either way.
        const QImage expected = legend(at_once, ratio);
        EXPECT_EQ(legend(ahead, ratio), expected);
        // In the second round the icons were already taken in the first, so both checks must hold
        // on later paints too.
        EXPECT_TRUE(ahead.legend_icons_taken());
        EXPECT_FALSE(ahead.legend_icons_waiting());
    }
}

TEST_F(LineChart, LegendPagesAndWidens) {
    chart.set_model(line_test_model(line_test_nine()));
    show();
    EXPECT_EQ(chart.plot_rect(), QRectF(62, 61, 709, 394));
    LineLegendLayout legend = chart.legend_layout();
    EXPECT_EQ(legend.capacity, 6U);
    EXPECT_EQ(legend.items.size(), 6U);
    ASSERT_EQ(legend.arrows.size(), 2U);
    EXPECT_FALSE(legend.arrows[0].enabled);
    EXPECT_TRUE(legend.arrows[1].enabled);
    EXPECT_EQ(legend.caption, QStringLiteral("1 \u2013 6 of 9 archetypes \u00b7 scroll to browse"));

    // Nine entries with room for six leave a largest offset of 3, so the next page shows 4 to 9
    // and stays full instead of starting at 7.
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, legend.arrows[1].box.center().toPoint());
    paint();
    legend = chart.legend_layout();
    EXPECT_EQ(legend.caption, QStringLiteral("4 \u2013 9 of 9 archetypes \u00b7 scroll to browse"));
    EXPECT_TRUE(legend.arrows[0].enabled);
    EXPECT_FALSE(legend.arrows[1].enabled);

    chart.resize(1200, 600);
    paint();
    legend = chart.legend_layout();
    EXPECT_EQ(legend.items.size(), 9U);
    EXPECT_TRUE(legend.arrows.empty());
    // With room for all nine entries the old offset of 3 must go back to 0, or the first three
    // would stay out of sight.
    EXPECT_EQ(chart.legend_offset(), 0U);
}

TEST_F(LineChart, PointerMovesInsideOneIntervalAndCurveDoNothing) {
    chart.set_model(line_test_model(line_test_nine()));
    show();
    const std::size_t top_curve = chart.model()->ranked.front();
    const std::int64_t builds = chart.raster_builds();
    QSignalSpy hovered(&chart, &ObserverTimelineView::pointHovered);
    const double y = *chart.band_top(top_curve, 2);
    // The moves range from 20 left to 19 right of the middle and one pixel up or down. An interval
    // is about 118 wide here, so the pointer never leaves it or the curve.
    for (int k = 0; k < 100; ++k) QTest::mouseMove(&chart, at(centre_x(2) - 20 + (k % 40), y + (k % 3) - 1));
    paint();
    EXPECT_EQ(chart.raster_builds(), builds);
    ASSERT_EQ(hovered.count(), 1);
    // The signal carries one value of three parts: the interval, the curve's key and the hover
    // card taken from the model.
    const Value tuple = hovered.at(0).at(0).value<Value>();
    EXPECT_EQ(tuple.at(0), Value(2));
    EXPECT_EQ(tuple.at(1), chart.layers()->at(top_curve).key->to_value());
    EXPECT_EQ(*tuple.at(2).object_as<observer::ObservationHoverModel>(), chart.model()->hover_cards[top_curve][2]);
    // The highlight of the hovered curve has a raster of its own, built once for all hundred moves
    // while the main raster is left alone.
    EXPECT_EQ(chart.focus_raster_builds(), 1);
    EXPECT_TRUE(chart.anchor_dot().has_value());

    QTest::mouseMove(&chart, at(centre_x(3), y));
    paint();
    EXPECT_EQ(hovered.count(), 2);
    EXPECT_EQ(chart.raster_builds(), builds);
}

TEST_F(LineChart, GapIntervalShowsTheFirstCurvesCardWithoutDot) {
    chart.set_model(line_test_model(line_test_nine({100, 100, 100, 0, 100, 100})));
    show();
    // Interval 3 has a total of 0, so no curve has a share there. The card then belongs to the
    // first visible curve and shows a dash in place of a figure.
    QTest::mouseMove(&chart, at(centre_x(3), 200));
    paint();
    ASSERT_EQ(chart.hovered_interval(), 3U);
    EXPECT_EQ(chart.hover_curve(), chart.visible_layers().front());
    ASSERT_TRUE(chart.tooltip()->isVisible());
    EXPECT_EQ(chart.tooltip()->badge()->shown_text(), QStringLiteral("\u2014"));
    EXPECT_TRUE(chart.tooltip()->badge()->shown_caption().isEmpty());
    EXPECT_FALSE(chart.anchor_dot().has_value());
}

TEST_F(LineChart, LegendClickTogglesACurve) {
    chart.set_model(line_test_model(line_test_nine()));
    show();
    const std::int64_t builds = chart.raster_builds();
    const LineLegendLayout legend = chart.legend_layout();
    const std::size_t layer = legend.items[0].layer;
    // A copy of the key, which is still good after the click; the layer index is used further on
    // to check what is visible and hit.
    const ArchetypeKey key = *chart.layers()->at(layer).key;
    QSignalSpy toggled(&chart, &ObserverLineTimeline::seriesToggled);
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, legend.items[0].box.center().toPoint());
    paint();
    EXPECT_TRUE(chart.disabled_keys().contains(key));
    // The switched-off entry keeps its place in the legend, where it can be clicked again.
    EXPECT_TRUE(chart.legend_layout().items[0].disabled);
    const auto visible = chart.visible_layers();
    EXPECT_EQ(std::find(visible.begin(), visible.end(), layer), visible.end());
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).value<Value>(), key.to_value());
    EXPECT_FALSE(toggled.at(0).at(1).toBool());
    // Hiding a curve changes the main picture, so exactly one new raster is built, unlike with
    // pointer moves.
    EXPECT_EQ(chart.raster_builds(), builds + 1);
    // Hit-testing skips it: the pointer on its curve finds another.
    QTest::mouseMove(&chart, at(centre_x(2), *chart.band_top(visible.front(), 2) - 40));
    EXPECT_NE(chart.hover_curve(), layer);

    ObserverLineTimeline::DisabledKeys all;
    for (const auto& l : *chart.layers()) all.insert(*l.key);
    chart.set_disabled_keys(all);
    paint();
    // Attached only after every curve is off, so signals from the earlier move aren't counted.
    QSignalSpy hovered(&chart, &ObserverTimelineView::pointHovered);
    QTest::mouseMove(&chart, at(centre_x(4), 300));
    EXPECT_EQ(hovered.count(), 0);
}

// Counts the wheel events that the chart lets through. It accepts them, so they go no further.
class LineTestParent : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

TEST(LineChartWheel, BelowThePlotConsumedAboveItPassedOn) {
    LineTestParent parent;
    parent.resize(800, 600);
    auto* chart = new ObserverLineTimeline(&parent);
    chart->setGeometry(0, 0, 800, 600);
    chart->set_model(line_test_model(line_test_nine()));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    (void)chart->grab();
    // Sends the event straight to the chart. The positions at y 520 lie below the plot, which ends
    // at 455 for this size, and so fall on the legend's side.
    const auto wheel = [&](QPointF position, QPoint delta) {
        QWheelEvent event(position, chart->mapToGlobal(position), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &event);
    };
    // A zero delta below the plot: consumed without scrolling.
    {
        QWheelEvent event(QPointF(400, 520), chart->mapToGlobal(QPointF(400, 520)), QPoint(), QPoint(0, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // An event starts out accepted, so the flag is cleared first; only then does the check
        // below say something about the handling.
        event.ignore();
        QApplication::sendEvent(chart, &event);
        EXPECT_TRUE(event.isAccepted());
    }
    EXPECT_EQ(chart->legend_offset(), 0U);
    EXPECT_EQ(parent.wheels, 0);
    wheel(QPointF(400, 520), QPoint(0, -120));
    EXPECT_EQ(chart->legend_offset(), 1U);
    // Three notches up from offset 1 must stop at 0 and not wrap, as the offset is unsigned.
    wheel(QPointF(400, 520), QPoint(0, 360));
    EXPECT_EQ(chart->legend_offset(), 0U);
    EXPECT_EQ(parent.wheels, 0);
    // Over the plot the window's own wheel event reaches the parent.
    QWindowSystemInterface::handleWheelEvent(parent.windowHandle(), QPointF(400, 200),
                                             parent.mapToGlobal(QPointF(400, 200)), QPoint(), QPoint(0, -120));
    // Delivers the queued window event now, before the counts are checked.
    QWindowSystemInterface::flushWindowSystemEvents();
    EXPECT_EQ(parent.wheels, 1);
    EXPECT_EQ(chart->legend_offset(), 0U);
}

TEST(LineChartRaster, ResolutionFollowsTheScaledScene) {
    {
        ObserverLineTimeline chart;
        chart.resize(800, 600);
        chart.set_model(line_test_model(line_test_nine()));
        (void)chart.grab();
        // On its own the chart draws its raster at twice its width, 1600 for 800.
        EXPECT_EQ(chart.raster().width(), 1600);
        EXPECT_EQ(chart.raster().format(), QImage::Format_ARGB32_Premultiplied);
    }
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    view.scale(3, 3);
    // Made without a parent, as the scene accepts only top-level widgets; the proxy from addWidget
    // then owns it.
    auto* chart = new ObserverLineTimeline;
    chart->resize(333, 300);
    chart->set_model(line_test_model(line_test_nine()));
    scene.addWidget(chart);
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)chart->grab();
    // The view's scale of 3 sets the resolution: 333 * 3 = 999, so the curves aren't enlarged from
    // a smaller picture.
    EXPECT_EQ(chart->raster().width(), 999);
    EXPECT_EQ(chart->raster().devicePixelRatio(), 3.0);
}

TEST(LineChartColours, LayersOfOneClassShareTheHue) {
    ObserverLineTimeline chart;
    chart.set_model(line_test_model(line_test_layers(
        {{{"MAGE", 1, "active"}, {30, 30}}, {{"MAGE", 2, "active"}, {20, 20}}, {{"WARRIOR", 3, "active"}, {20, 20}}},
        {100, 100})));
    const QColor accent(QStringLiteral("#A9BDF2"));
    const QColor first = chart.curve_color(0);
    const QColor second = chart.curve_color(1);
    EXPECT_EQ(first.hsvHue(), accent.hsvHue());
    EXPECT_EQ(second.hsvHue(), accent.hsvHue());
    // The accent's saturation is 73 / 242, about 0.302. Times 1.8 that gives 0.543 for the first
    // curve of the class, and times 1.15 it gives 0.347 for the second, both under the cap of 0.7.
    // The plain numbers below pin the same results without the formula.
    EXPECT_NEAR(first.hsvSaturationF(), std::min(0.7, accent.hsvSaturationF() * 1.8), 0.005);
    EXPECT_NEAR(second.hsvSaturationF(), std::min(0.7, accent.hsvSaturationF() * 1.15), 0.005);
    EXPECT_NEAR(first.hsvSaturationF(), 0.543, 0.005);
    EXPECT_NEAR(second.hsvSaturationF(), 0.347, 0.005);
    EXPECT_NEAR(first.valueF(), 0.96, 0.005);
    EXPECT_NEAR(second.valueF(), 0.96, 0.005);
}

TEST_F(LineChart, HoverCardValuesPlacementAndHostEvents) {
    // A count model: 1,234 observations of one archetype.
    const ObserverLayers counted = line_test_layers(
        {{{"MAGE", 1, "active"}, {1234, 1500, 1300, 1250}}, {{"ROGUE", 2, "active"}, {400, 420, 410, 380}}},
        {5000, 5000, 5000, 5000});
    chart.set_model(line_test_model(counted, "count"));
    show();
    QTest::mouseMove(&chart, at(centre_x(0), *chart.band_top(0, 0)));
    ASSERT_TRUE(chart.tooltip()->isVisible());
    EXPECT_EQ(chart.tooltip()->badge()->shown_text(), QStringLiteral("1,234"));
    EXPECT_EQ(chart.tooltip()->badge()->shown_caption(), QStringLiteral("observations"));
    EXPECT_EQ(chart.tooltip()->name_text(), QStringLiteral("MAGE 1"));
    EXPECT_EQ(chart.tooltip()->width(), 360);
    EXPECT_TRUE(chart.tooltip()->windowFlags().testFlag(Qt::ToolTip));
    // The card lets the pointer through to the chart; otherwise it could take the hover away from
    // the curve it describes.
    EXPECT_TRUE(chart.tooltip()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(chart.tooltip()->isWindow());

    // A share model: 12.5% of the field, placed inside the plot on screen.
    const ObserverLayers shared = line_test_layers(
        {{{"MAGE", 1, "active"}, {1, 2, 1, 4, 1, 1, 1, 1}}, {{"ROGUE", 2, "active"}, {2, 2, 2, 2, 2, 2, 2, 2}}},
        {8, 8, 8, 8, 8, 8, 8, 8});
    chart.set_model(line_test_model(shared));
    paint();
    // The plot in screen coordinates, because the card is a window of its own and its geometry is
    // given on the screen.
    const QRect plot_on_screen(chart.mapToGlobal(chart.plot_rect().topLeft().toPoint()), chart.plot_rect().size().toSize());
    QTest::mouseMove(&chart, at(centre_x(2), *chart.band_top(0, 2)));
    ASSERT_TRUE(chart.tooltip()->isVisible());
    EXPECT_EQ(chart.tooltip()->badge()->shown_text(), QStringLiteral("12.5%"));
    EXPECT_EQ(chart.tooltip()->badge()->shown_caption(), QStringLiteral("of field"));
    EXPECT_TRUE(plot_on_screen.contains(chart.tooltip()->geometry())) << chart.tooltip()->geometry().x();

    // Near the right edge the card flips left of the anchor.
    const QPoint right_anchor = chart.mapToGlobal(at(centre_x(7), *chart.band_top(1, 7)));
    QTest::mouseMove(&chart, at(centre_x(7), *chart.band_top(1, 7)));
    ASSERT_EQ(chart.hovered_interval(), 7U);
    // Interval 7 is the last of eight, where there is no room to the right, so the whole card has
    // to end before the anchor.
    EXPECT_LT(chart.tooltip()->geometry().right(), right_anchor.x());
    // At the top of the plot (the 50% peak) the card goes below the anchor.
    const QPoint top_anchor = chart.mapToGlobal(at(centre_x(3), *chart.band_top(0, 3)));
    QTest::mouseMove(&chart, at(centre_x(3), *chart.band_top(0, 3)));
    // Makes sure the peak curve, 4 of 8 observations, is the one hovered; with the other curve's
    // card the next check would mean nothing.
    ASSERT_EQ(chart.hover_curve(), 0U);
    EXPECT_GT(chart.tooltip()->geometry().top(), top_anchor.y());

    struct HostCase {
        const char* name;
        std::function<void()> act;
    };
    // Three things that happen to the chart while a card is open. Each must close the card and
    // also clear the hovered interval.
    const std::vector<HostCase> cases{
        {"move", [&] { chart.move(20, 10); }},
        {"resize", [&] { chart.resize(820, 600); }},
        {"deactivate",
         [&] {
             QEvent event(QEvent::WindowDeactivate);
             QApplication::sendEvent(&chart, &event);
         }},
    };
    for (const HostCase& c : cases) {
        // Puts back the place and size that the previous case changed, so every case starts alike
        // and its own move or resize is a real change.
        chart.move(0, 0);
        chart.resize(800, 600);
        paint();
        // Visits another interval first, so that going to interval 2 is a fresh hover in each
        // round and opens the card again.
        QTest::mouseMove(&chart, at(centre_x(5), *chart.band_top(1, 5)));
        QTest::mouseMove(&chart, at(centre_x(2), *chart.band_top(0, 2)));
        ASSERT_TRUE(chart.tooltip()->isVisible()) << c.name;
        c.act();
        QTest::qWait(0);
        EXPECT_FALSE(chart.tooltip()->isVisible()) << c.name;
        EXPECT_FALSE(chart.hovered_interval().has_value()) << c.name;
    }
}

}  // namespace
}  // namespace lorvane::ui
