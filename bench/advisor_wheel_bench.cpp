// The glass opponent wheel: one frame of a 260 x 260 wheel of 12 opponents of
// the real-size meta with one slice lifted (BM_GlassWheelPaint, warm texture
// and outline caches; target at least 200 frames per second, since a 125 ms
// lift at 60 frames per second allows 16 ms a frame), with the counter
// cold_over_warm (a first paint with empty caches against a warm one, both
// measured in the same run); and hit tests over ring and lift-strip points
// (BM_WheelHitTest, target at least 200,000 per second). The same-run
// baselines: one blit of the finished frame (BM_GlassWheelBlitBaseline) and
// the ring's angle look-up alone (BM_WheelRingLookupBaseline).

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/model_values.h"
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
    // The wheel rows fold the small opponents of the real field into "Other";
    // the benchmark draws 12 of them apart, with their classes.
    const Value classes = advisor::samples::sample_classes(result);
    Value::Items rows;
    for (const Value& row : result["distribution"].items()) {
        if (rows.size() == 12) break;
        const std::string name = advisor::detail::text(row["opponent"]);
        const Value* key = classes.find(name);
        rows.push_back(advisor::detail::with_member(row, "_deck_class", key != nullptr ? *key : Value("")));
    }
    const Value& selected = result["top_rankings"].at(0);
    auto wheel = std::make_unique<PremiumDonutView>(lorvane::ui::package_asset("opponent_mix_glass.png"));
    wheel->resize(260, 260);
    wheel->set_model(advisor::opponent_wheel_model(Value::list(std::move(rows)), selected));
    // Hovered while hidden, the lift settles at once.
    const advisor::WheelArc& arc = wheel->model().arcs.at(1);
    const advisor::WheelGeometry g = wheel->wheel_geometry();
    const double radius = (g.outer.width + g.inner.width) / 4.0;
    const double a = arc.middle * std::acos(-1.0) / 180.0;
    const QPointF at(g.outer.centre().x + radius * std::cos(a), g.outer.centre().y - radius * std::sin(a));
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

// Baseline: one blit of the finished 260 x 260 frame.
void BM_GlassWheelBlitBaseline(benchmark::State& state) {
    auto wheel = wheel_bench_wheel();
    QImage frame(wheel->size(), QImage::Format_ARGB32_Premultiplied);
    wheel_bench_render(*wheel, frame);
    QImage image(wheel->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawImage(0, 0, frame);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GlassWheelBlitBaseline)->Unit(benchmark::kMillisecond);

void BM_WheelHitTest(benchmark::State& state) {
    auto wheel = wheel_bench_wheel();
    const advisor::WheelGeometry g = wheel->wheel_geometry();
    const double R = g.outer.width / 2.0;
    const double r = g.inner.width / 2.0;
    std::vector<QPointF> points;
    for (int k = 0; k < 72; ++k) {
        const double a = k * 5.0 * std::acos(-1.0) / 180.0;
        for (double radius : {r + 2.0, (r + R) / 2.0, R - 2.0, R + 2.0, R + 4.5}) {
            points.emplace_back(g.outer.centre().x + radius * std::sin(a), g.outer.centre().y - radius * std::cos(a));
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

void BM_WheelRingLookupBaseline(benchmark::State& state) {
    auto wheel = wheel_bench_wheel();
    std::vector<double> ends;
    for (const advisor::WheelArc& arc : wheel->model().arcs) ends.push_back(arc.end_angle);
    std::size_t found = 0;
    for (auto _ : state) {
        for (int k = 0; k < 360; ++k) {
            found += advisor::ring_slice(advisor::clockwise_angle(std::sin(k * 0.0174533), -std::cos(k * 0.0174533)), ends)
                         .value_or(0);
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 360));
}
BENCHMARK(BM_WheelRingLookupBaseline);

}  // namespace
