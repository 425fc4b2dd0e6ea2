// The Spy Reports line chart at 1600 x 900 with raster ratio 2, over the ten
// most observed archetypes of the Observer sample's Top 100 week in EU
// (336 half-hour windows), one curve hovered:
// BM_LineChartColdPaint: a paint after a resize by one pixel, which rebuilds
// the raster and the curve cache; BM_LineChartWarmPaint: a paint that blits
// the focus raster and draws the live lines (target: at least 10 times the
// cold rate); BM_LineChartPointerMoves: 1,000 pointer moves that keep the
// hovered window and curve (target: one move at most 1/100 of a warm paint).
// Same-run baseline: BM_LineChartBlitBaseline, one blit of a finished
// 3200 x 1800 frame onto the 1600 x 900 target.
// The glass chart of the same layers at 1600 x 900 paints every frame whole:
// BM_GlassChartColdPaint after a resize by one pixel (curves and bands
// rebuilt), BM_GlassChartWarmPaint at an unchanged size (cached bands).
// On screen (both charts shown at 1600 x 900 and painted through their
// window's backing store; the figure is the GUI thread's time only):
// BM_LineChartScreenResize, a resize by one pixel and a repaint;
// BM_LineChartScreenNewModel, a new layer collection and a repaint;
// BM_LineChartScreenHover, the pointer moved to another window and curve and
// a repaint; BM_GlassChartScreenHover, the pointer moved to another window
// and a repaint; BM_GlassChartHoverRender, the same through render(). Work
// left to a worker is waited for outside the timing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "contract/timestamps.h"
#include "features/observer/observer_chart_model.h"
#include "features/observer/observer_chart_sample.h"
#include "qt_application.h"
#include "ui/observer/observer_line_timeline.h"
#include "ui/observer/observer_timeline.h"

namespace {

namespace observer = lorvane::observer;
using lorvane::ui::ObserverLineTimeline;

observer::ObserverChartModelPtr line_bench_model() {  // a new layer collection each call
    observer::ObserverQueryFields fields;
    fields.rank = observer::RANK_ZONES[4].selection();
    fields.region = std::string("EU");
    fields.duration = 604800;
    fields.interval = 1800;
    const observer::ObserverLayers all = lorvane::test::observer_sample_layers(fields);
    std::vector<observer::ObserverLayer> keyed;
    for (const auto& layer : *all) {
        if (layer.key) keyed.push_back(layer);
    }
    const auto total = [](const observer::ObserverLayer& layer) {
        std::int64_t sum = 0;
        for (const auto& p : layer.points) sum += p.count;
        return sum;
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return total(a) > total(b); });
    keyed.resize(std::min<std::size_t>(10, keyed.size()));
    observer::ChartModelOptions options;
    options.points = all->front().points;
    options.zone = lorvane::contract::time_zone_named("UTC");
    return observer::build_observer_chart_model(std::make_shared<const std::vector<observer::ObserverLayer>>(keyed),
                                                "share", options);
}

struct LineBenchChart {
    std::unique_ptr<ObserverLineTimeline> chart;
    QImage target{1600, 900, QImage::Format_ARGB32_Premultiplied};
    QPointF hover;

    LineBenchChart() {
        lorvane::bench::ensure_widget_application();
        chart = std::make_unique<ObserverLineTimeline>();
        chart->resize(1600, 900);
        chart->set_model(line_bench_model());
        paint();
        // The most observed curve at a window in the middle of the week.
        const std::size_t layer = chart->model()->ranked.front();
        const std::size_t interval = 170;
        const QRectF plot = chart->plot_rect();
        const auto& p = chart->points();
        const double start = static_cast<double>(p.front().at);
        const double span = static_cast<double>(p.back().end) - start;
        const double x =
            plot.left() + (static_cast<double>(p[interval].at + p[interval].end) / 2 - start) / span * plot.width();
        hover = QPointF(x, chart->band_top(layer, interval).value_or(plot.center().y()));
        move(hover);
        paint();
    }
    void paint() {
        target.fill(Qt::transparent);
        chart->render(&target);
    }
    void move(QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(chart.get(), &event);
    }
};

LineBenchChart& line_bench_chart() {
    static LineBenchChart chart;
    return chart;
}

void BM_LineChartColdPaint(benchmark::State& state) {
    LineBenchChart& bench = line_bench_chart();
    int width = 1600;
    const std::int64_t before = bench.chart->raster_builds();
    for (auto _ : state) {
        width = width == 1600 ? 1601 : 1600;
        bench.chart->resize(width, 900);
        bench.paint();
    }
    bench.chart->resize(1600, 900);
    state.counters["raster_builds"] = static_cast<double>(bench.chart->raster_builds() - before);
    state.counters["visible_curves"] = static_cast<double>(bench.chart->visible_layers().size());
    state.counters["intervals"] = static_cast<double>(bench.chart->points().size());
}
BENCHMARK(BM_LineChartColdPaint)->Unit(benchmark::kMillisecond);

void BM_LineChartWarmPaint(benchmark::State& state) {
    LineBenchChart& bench = line_bench_chart();
    bench.chart->resize(1600, 900);
    bench.move(bench.hover);
    bench.paint();
    const std::int64_t before = bench.chart->raster_builds();
    for (auto _ : state) bench.paint();
    state.counters["raster_builds"] = static_cast<double>(bench.chart->raster_builds() - before);
    state.counters["hovered"] = bench.chart->hovered_interval() ? 1 : 0;
}
BENCHMARK(BM_LineChartWarmPaint)->Unit(benchmark::kMillisecond);

void BM_LineChartPointerMoves(benchmark::State& state) {
    LineBenchChart& bench = line_bench_chart();
    bench.chart->resize(1600, 900);
    bench.move(bench.hover);
    bench.paint();
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) bench.move(bench.hover + QPointF((k % 5) * 0.5 - 1.0, (k % 3) - 1.0));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LineChartPointerMoves)->Unit(benchmark::kMillisecond);

void BM_LineChartBlitBaseline(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    QImage frame(3200, 1800, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2.0);
    frame.fill(QColor(10, 30, 50, 200));
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPointF(0, 0), frame);
    }
}
BENCHMARK(BM_LineChartBlitBaseline)->Unit(benchmark::kMillisecond);

struct GlassBenchChart {
    std::unique_ptr<lorvane::ui::ObserverGlassTimeline> chart;
    QImage target{1600, 900, QImage::Format_ARGB32_Premultiplied};

    GlassBenchChart() {
        lorvane::bench::ensure_widget_application();
        chart = std::make_unique<lorvane::ui::ObserverGlassTimeline>();
        chart->resize(1600, 900);
        chart->set_model(line_bench_model());
        paint();
    }
    void paint() {
        target.fill(Qt::transparent);
        chart->render(&target);
    }
};

GlassBenchChart& glass_bench_chart() {
    static GlassBenchChart chart;
    return chart;
}

void BM_GlassChartColdPaint(benchmark::State& state) {
    GlassBenchChart& bench = glass_bench_chart();
    int width = 1600;
    const std::int64_t before = bench.chart->curve_builds();
    for (auto _ : state) {
        width = width == 1600 ? 1601 : 1600;
        bench.chart->resize(width, 900);
        bench.paint();
    }
    bench.chart->resize(1600, 900);
    state.counters["curve_builds"] = static_cast<double>(bench.chart->curve_builds() - before);
}
BENCHMARK(BM_GlassChartColdPaint)->Unit(benchmark::kMillisecond);

void BM_GlassChartWarmPaint(benchmark::State& state) {
    GlassBenchChart& bench = glass_bench_chart();
    bench.chart->resize(1600, 900);
    bench.paint();
    const std::int64_t before = bench.chart->curve_builds();
    for (auto _ : state) bench.paint();
    state.counters["curve_builds"] = static_cast<double>(bench.chart->curve_builds() - before);
}
BENCHMARK(BM_GlassChartWarmPaint)->Unit(benchmark::kMillisecond);

// The pointer position over a layer's curve at an interval's centre.
QPointF bench_curve_point(const ObserverLineTimeline& chart, std::size_t layer, std::size_t interval) {
    const QRectF plot = chart.plot_rect();
    const auto& p = chart.points();
    const double start = static_cast<double>(p.front().at);
    const double span = static_cast<double>(p.back().end) - start;
    const double x =
        plot.left() + (static_cast<double>(p[interval].at + p[interval].end) / 2 - start) / span * plot.width();
    return {x, chart.band_top(layer, interval).value_or(plot.center().y())};
}

void bench_send_move(QWidget& widget, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Processes events until the chart's raster builds pass `count` (at most 60 s).
void bench_wait_for_raster(const ObserverLineTimeline& chart, std::int64_t count) {
    QElapsedTimer clock;
    clock.start();
    while (chart.raster_builds() < count && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Shows the widget and processes events until its window is exposed (at
// most 10 s).
void bench_show_exposed(QWidget& widget) {
    widget.show();
    QElapsedTimer clock;
    clock.start();
    while ((widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()) && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
}

struct ScreenLineChart {
    std::unique_ptr<ObserverLineTimeline> chart;
    observer::ObserverChartModelPtr models[2];

    ScreenLineChart() {
        lorvane::bench::ensure_widget_application();
        models[0] = line_bench_model();
        models[1] = line_bench_model();
        chart = std::make_unique<ObserverLineTimeline>();
        chart->resize(1600, 900);
        chart->set_model(models[0]);
        bench_show_exposed(*chart);
        settle();
    }
    // Brings the raster up to date (render() paints whatever is missing at
    // once), then repaints on screen.
    void settle() {
        QImage frame(chart->size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        chart->render(&frame);
        QCoreApplication::processEvents();
        chart->repaint();
    }
};

ScreenLineChart& screen_line_chart() {
    static ScreenLineChart chart;
    return chart;
}

void BM_LineChartScreenResize(benchmark::State& state) {
    ScreenLineChart& bench = screen_line_chart();
    int width = 1600;
    for (auto _ : state) {
        width = width == 1600 ? 1601 : 1600;
        const std::int64_t before = bench.chart->raster_builds();
        bench.chart->resize(width, 900);
        bench.chart->repaint();
        state.PauseTiming();
        bench_wait_for_raster(*bench.chart, before + 1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    bench.chart->resize(1600, 900);
    bench.settle();
}
BENCHMARK(BM_LineChartScreenResize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_LineChartScreenNewModel(benchmark::State& state) {
    ScreenLineChart& bench = screen_line_chart();
    std::size_t next = 1;
    for (auto _ : state) {
        const std::int64_t before = bench.chart->raster_builds();
        bench.chart->set_model(bench.models[next]);
        bench.chart->repaint();
        state.PauseTiming();
        next = 1 - next;
        bench_wait_for_raster(*bench.chart, before + 1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LineChartScreenNewModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_LineChartScreenHover(benchmark::State& state) {
    ScreenLineChart& bench = screen_line_chart();
    bench.settle();
    // Two spots whose hover picks two different curves.
    const auto& ranked = bench.chart->model()->ranked;
    const auto spot_on = [&](std::size_t layer, std::size_t from) {
        for (std::size_t interval = from; interval < bench.chart->points().size(); ++interval) {
            const QPointF at = bench_curve_point(*bench.chart, layer, interval);
            bench_send_move(*bench.chart, at);
            if (bench.chart->hover_curve() == layer) return at;
        }
        return bench_curve_point(*bench.chart, layer, from);
    };
    const QPointF spots[] = {spot_on(ranked[0], 170), spot_on(ranked[1], 100)};
    std::size_t next = 0;
    const std::int64_t before = bench.chart->focus_raster_builds();
    for (auto _ : state) {
        bench_send_move(*bench.chart, spots[next]);
        bench.chart->repaint();
        next = 1 - next;
    }
    state.counters["hovered"] = bench.chart->hovered_interval() ? 1 : 0;
    state.counters["focus_builds"] =
        static_cast<double>(bench.chart->focus_raster_builds() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LineChartScreenHover)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ScreenGlassChart {
    std::unique_ptr<lorvane::ui::ObserverGlassTimeline> chart;
    QImage target{1600, 900, QImage::Format_ARGB32_Premultiplied};

    ScreenGlassChart() {
        lorvane::bench::ensure_widget_application();
        chart = std::make_unique<lorvane::ui::ObserverGlassTimeline>();
        chart->resize(1600, 900);
        chart->set_model(line_bench_model());
        bench_show_exposed(*chart);
        chart->repaint();
    }
    // The pointer at the centre of interval `index`.
    QPointF spot(std::size_t index) const {
        const auto& positions = chart->positions();
        return {positions.at(index).x(), 300};
    }
};

ScreenGlassChart& screen_glass_chart() {
    static ScreenGlassChart chart;
    return chart;
}

void BM_GlassChartScreenHover(benchmark::State& state) {
    ScreenGlassChart& bench = screen_glass_chart();
    std::size_t next = 0;
    for (auto _ : state) {
        bench_send_move(*bench.chart, bench.spot(next == 0 ? 170 : 100));
        bench.chart->repaint();
        next = 1 - next;
    }
}
BENCHMARK(BM_GlassChartScreenHover)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlassChartHoverRender(benchmark::State& state) {
    ScreenGlassChart& bench = screen_glass_chart();
    std::size_t next = 0;
    for (auto _ : state) {
        bench_send_move(*bench.chart, bench.spot(next == 0 ? 170 : 100));
        bench.target.fill(Qt::transparent);
        bench.chart->render(&bench.target);
        next = 1 - next;
    }
}
BENCHMARK(BM_GlassChartHoverRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
