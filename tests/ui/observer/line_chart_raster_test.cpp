// The line chart's rasters for on-screen paints come from a worker thread:
// the last raster stays shown (and is not the current one) until the new one
// lands, a later request replaces an earlier one, grab() paints at once, the
// worker's pixels equal the GUI thread's, paints through a scaled scene count
// as on screen, and a chart may go while its worker paints. The worker
// itself: a superseded job stops and delivers nothing, a job that throws
// delivers a null picture.
#include "ui/observer/line_chart_raster.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "features/observer/observer_chart_sample.h"
#include "ui/observer/observer_line_timeline.h"

namespace lorvane::ui {
namespace {

constexpr int RASTER_WAIT_MS = 60000;

bool raster_settled(const ObserverLineTimeline& chart) {
    return QTest::qWaitFor([&] { return !chart.raster_pending(); }, RASTER_WAIT_MS);
}

// A pointer move delivered straight to the chart (shown or not).
void raster_test_move(ObserverLineTimeline& chart, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
}

// A point on the most observed curve at its first observed interval.
QPointF raster_test_spot(const ObserverLineTimeline& chart) {
    const std::size_t layer = chart.visible_layers().front();
    const QRectF plot = chart.plot_rect();
    const auto& points = chart.points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].total == 0) continue;
        if (const auto top = chart.band_top(layer, i)) return {line_interval_centre(points, i, plot), *top};
    }
    return plot.center();
}

TEST(LineChartWorker, OnScreenPaintsKeepTheLastRasterUntilTheWorkersLands) {
    const auto model = ::lorvane::test::observer_sample_chart(::lorvane::test::observer_sample_top_layers());
    ObserverLineTimeline chart;
    chart.resize(800, 600);
    chart.set_model(model);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.raster_builds() == 1; }, RASTER_WAIT_MS));
    ASSERT_TRUE(raster_settled(chart));
    EXPECT_EQ(chart.raster().width(), 1600);
    EXPECT_TRUE(chart.raster_current());

    // Two resizes painted on screen: the last raster stays shown, and the
    // second request replaces the first.
    chart.resize(900, 600);
    chart.repaint();
    EXPECT_TRUE(chart.raster_pending());
    chart.resize(1000, 600);
    chart.repaint();
    EXPECT_TRUE(chart.raster_pending());
    EXPECT_EQ(chart.raster().width(), 1600);
    EXPECT_EQ(chart.raster_builds(), 1);
    EXPECT_FALSE(chart.raster_current());
    ASSERT_TRUE(raster_settled(chart));
    EXPECT_EQ(chart.raster_builds(), 2);
    EXPECT_EQ(chart.raster().width(), 2000);
    EXPECT_TRUE(chart.raster_current());

    // The GUI thread paints the same pixels; a grab uses the landed raster.
    ObserverLineTimeline reference;
    reference.resize(1000, 600);
    reference.set_model(model);
    (void)reference.grab();
    EXPECT_EQ(reference.raster(), chart.raster());
    (void)chart.grab();
    EXPECT_EQ(chart.raster_builds(), 2);

    // A hovered curve's focus raster comes from the worker as well.
    const QPointF spot = raster_test_spot(chart);
    raster_test_move(chart, spot);
    ASSERT_TRUE(chart.hover_curve().has_value());
    chart.repaint();
    EXPECT_TRUE(chart.raster_pending());
    EXPECT_EQ(chart.focus_raster_builds(), 0);
    ASSERT_TRUE(raster_settled(chart));
    EXPECT_EQ(chart.focus_raster_builds(), 1);
    raster_test_move(reference, spot);
    ASSERT_EQ(reference.hover_curve(), chart.hover_curve());
    (void)reference.grab();
    EXPECT_EQ(reference.focus_raster_builds(), 1);
    EXPECT_EQ(reference.focus_raster(), chart.focus_raster());
    EXPECT_TRUE(chart.anchor_dot().has_value());

    // A grab while the worker paints paints at once and drops the request.
    chart.resize(1100, 600);
    chart.repaint();
    EXPECT_TRUE(chart.raster_pending());
    (void)chart.grab();
    EXPECT_FALSE(chart.raster_pending());
    EXPECT_EQ(chart.raster_builds(), 3);
    EXPECT_EQ(chart.raster().width(), 2200);
}

TEST(LineChartWorker, ScaledSceneCountsAsOnScreenAndAChartMayGoMidPaint) {
    const auto model = ::lorvane::test::observer_sample_chart(::lorvane::test::observer_sample_top_layers());
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    view.scale(2, 2);
    auto* chart = new ObserverLineTimeline;
    chart->resize(400, 300);
    chart->set_model(model);
    scene.addWidget(chart);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->raster_builds() == 1; }, RASTER_WAIT_MS));
    ASSERT_TRUE(raster_settled(*chart));
    chart->resize(420, 300);
    view.viewport()->repaint();
    EXPECT_TRUE(chart->raster_pending());
    ASSERT_TRUE(raster_settled(*chart));
    EXPECT_EQ(chart->raster_builds(), 2);
    EXPECT_EQ(chart->raster().width(), 840);

    // Gone while its worker paints: the worker stops, its picture is dropped.
    for (int width : {600, 700, 800}) {
        auto doomed = std::make_unique<ObserverLineTimeline>();
        doomed->resize(width, 500);
        doomed->set_model(model);
        doomed->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(doomed.get()));
        doomed->resize(width + 50, 500);
        doomed->repaint();
        EXPECT_TRUE(doomed->raster_pending());
        doomed.reset();
        QCoreApplication::processEvents();
    }
}

TEST(LineRasterWorkerThread, SupersededJobsStopAndAFaultDeliversANullPicture) {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<std::uint64_t, bool>> delivered;  // ticket, picture painted
    LineRasterWorker worker([&](std::uint64_t ticket, QImage picture) {
        const std::lock_guard guard(lock);
        delivered.emplace_back(ticket, !picture.isNull());
        arrived.notify_all();
    });
    const auto wait_for = [&](std::size_t count) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(60), [&] { return delivered.size() >= count; });
    };

    std::promise<void> started;
    bool stopped = false;  // read after the worker delivered the next job
    const std::uint64_t first = worker.submit([&](const LineRasterCancelled& cancelled) {
        started.set_value();
        while (!cancelled()) std::this_thread::yield();
        stopped = true;
        return QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::uint64_t second = worker.submit([](const LineRasterCancelled&) {
        QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        return picture;
    });
    EXPECT_NE(first, second);
    ASSERT_TRUE(wait_for(1));
    const std::uint64_t third =
        worker.submit([](const LineRasterCancelled&) -> QImage { throw std::runtime_error("no memory"); });
    ASSERT_TRUE(wait_for(2));
    const std::lock_guard guard(lock);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(delivered, (std::vector<std::pair<std::uint64_t, bool>>{{second, true}, {third, false}}));
}

}  // namespace
}  // namespace lorvane::ui
