// The glass opponent wheel: one frame of a 260 x 260 wheel of 12 opponents of
// the real-size meta with one slice lifted (BM_GlassWheelPaint, warm texture
// and outline caches; target at least 200 frames per second, since a 125 ms
// lift at 60 frames per second allows 16 ms a frame), with the counter
// cold_over_warm (a first paint with empty caches against a warm one, both
// measured in the same run); and hit tests over ring and lift-strip points
// (BM_WheelHitTest, target at least 200,000 per second).

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/advisor_view_model.h"
#include "qt_application.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/theme/style.h"

namespace {

namespace advisor = lorvane::advisor;
using lorvane::Value;
using lorvane::ui::PremiumDonutView;

// The wheel of the real meta's first 12 opponents, the first recommendation
// selected, its second slice lifted.
std::unique_ptr<PremiumDonutView> wheel_bench_wheel() {
    lorvane::bench::ensure_widget_application();
    const Value& result = advisor::samples::sample_result();
    const advisor::OpponentWheelModel full = advisor::AdvisorViewModelBuilder::wheel(
        result["distribution"], advisor::samples::sample_classes(result), result["top_rankings"].at(0));
    Value::Items rows;
    for (const Value& row : full.segments.items()) {
        if (rows.size() == 12) break;
        rows.push_back(row);
    }
    auto wheel = std::make_unique<PremiumDonutView>(lorvane::ui::package_asset("opponent_mix_glass.png"));
    wheel->resize(260, 260);
    wheel->set_model(advisor::opponent_wheel_model(Value::list(std::move(rows)), full.selected));
    // Hovered while hidden, the lift settles at once.
    const advisor::WheelArc& arc = wheel->model().arcs.at(1);
    const advisor::WheelGeometry g = wheel->wheel_geometry();
    const double radius = (g.outer.width + g.inner.width) / 4.0;
    const double a = arc.middle * std::acos(-1.0) / 180.0;
    const QPointF at(g.outer.center_x() + radius * std::cos(a), g.outer.center_y() - radius * std::sin(a));
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(wheel.get(), &move);
    return wheel;
}

void wheel_bench_render(PremiumDonutView& wheel, QImage& image) {
    image.fill(Qt::transparent);
    wheel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

double wheel_bench_seconds(PremiumDonutView& wheel, QImage& image, bool cold, int rounds) {
    double total = 0.0;
    for (int i = 0; i < rounds; ++i) {
        if (cold) wheel.drop_paint_caches();
        const auto start = std::chrono::steady_clock::now();
        wheel_bench_render(wheel, image);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / rounds;
}

void BM_GlassWheelPaint(benchmark::State& state) {
    auto wheel = wheel_bench_wheel();
    if (wheel->offset(1) != lorvane::ui::WHEEL_LIFT) {
        state.SkipWithError("the second slice is not lifted");
        return;
    }
    QImage image(wheel->size(), QImage::Format_ARGB32_Premultiplied);
    wheel_bench_render(*wheel, image);
    const double cold = wheel_bench_seconds(*wheel, image, true, 20);
    const double warm = wheel_bench_seconds(*wheel, image, false, 20);
    for (auto _ : state) {
        wheel_bench_render(*wheel, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    state.counters["cold_over_warm"] = warm > 0.0 ? cold / warm : 0.0;
}
BENCHMARK(BM_GlassWheelPaint)->Unit(benchmark::kMillisecond);

void BM_WheelHitTest(benchmark::State& state) {
    auto wheel = wheel_bench_wheel();
    const advisor::WheelGeometry g = wheel->wheel_geometry();
    const double R = g.outer.width / 2.0;
    const double r = g.inner.width / 2.0;
    std::vector<QPointF> points;
    for (int k = 0; k < 72; ++k) {
        const double a = k * 5.0 * std::acos(-1.0) / 180.0;
        for (double radius : {r + 2.0, (r + R) / 2.0, R - 2.0, R + 2.0, R + 4.5}) {
            points.emplace_back(g.outer.center_x() + radius * std::sin(a), g.outer.center_y() - radius * std::cos(a));
        }
    }
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const QPointF& point : points) hits += wheel->index_at(point).has_value() ? 1U : 0U;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points.size()));
    state.counters["hits_in_grid"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WheelHitTest);

}  // namespace
