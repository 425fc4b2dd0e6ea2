// One full paint of the tactical dossier at 1600 x 900 over the Global rows
// of the real-size publication (BM_TacticalDossierPaint: the reference-size
// composition with its fields, icons and wheel, then the widened draw onto
// the widget), set beside drawing the reference picture alone, scaled onto a
// widget of the same size (BM_TacticalReferenceBaseline). Target: at most 8
// times the baseline; a picture or an icon loaded per paint would miss it.
//
// BM_TacticalDossierClassRepaint chooses another class on the rail and paints
// the dossier with all its children at the walk window's page size, as the
// window repaints it; BM_TacticalDossierSteadyRepaint paints the same with
// nothing changed. BM_TacticalDossierHeaderRepaint chooses another rank in
// the header, whose rows the dossier then shows, as the Global Stats page
// answers a rank change, and paints the same.
//
// BM_TacticalDossierOpenPaint is the first paint of a dossier given its rows
// while hidden, as the Global Stats page is painted when it opens.
//
// Qt scales large pictures on helper threads, so these compare wall-clock
// times; run pinned to one core (taskset -c N) for the one-core figures.

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "qt_application.h"
#include "ui/catalog/tactical/dossier_art_panels.h"
#include "ui/catalog/tactical/tactical_dossier.h"

namespace {

class TacticalBenchBaseline : public QWidget {
public:
    QPixmap picture = lorvane::ui::tactical_picture(lorvane::ui::TACTICAL_REFERENCE_PICTURE);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double s = std::min(width() / 1536.0, height() / 1024.0);
        p.drawPixmap(QRectF(0, (height() - 1024 * s) / 2, 1536 * s, 1024 * s), picture, QRectF(picture.rect()));
    }
};

void BM_TacticalDossierPaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    lorvane::ui::TacticalDossier dossier;
    dossier.set_composes_ahead(false);
    dossier.resize(1600, 900);
    dossier.set_global_affinities(true);
    dossier.set_published_affinities(lorvane::engine::published_affinities(
        snapshot, std::chrono::floor<std::chrono::days>(
                      std::chrono::sys_seconds(std::chrono::seconds(lorvane::test::REAL_META_NOW)))));
    dossier.set_model(lorvane::engine::dossier_surface_model(
        lorvane::engine::global_matchups(snapshot, "top1000", "3d"), {},
        lorvane::engine::global_deck_matchups(snapshot, "top1000", "3d")));
    dossier.select_class("MAGE");
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    // The dossier's own paint only; its child panels paint apart.
    dossier.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    for (auto _ : state) {
        dossier.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["paints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TacticalDossierPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TacticalReferenceBaseline(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    TacticalBenchBaseline widget;
    widget.resize(1600, 900);
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    widget.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    for (auto _ : state) {
        widget.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["paints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TacticalReferenceBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The real-size Global dossier at the walk window's page size.
std::unique_ptr<lorvane::ui::TacticalDossier> tactical_bench_dossier() {
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    auto dossier = std::make_unique<lorvane::ui::TacticalDossier>();
    // Painted as a shown dossier is, which composes nothing ahead.
    dossier->set_composes_ahead(false);
    dossier->resize(1340, 840);
    dossier->set_global_affinities(true);
    dossier->set_published_affinities(lorvane::engine::published_affinities(
        snapshot, std::chrono::floor<std::chrono::days>(
                      std::chrono::sys_seconds(std::chrono::seconds(lorvane::test::REAL_META_NOW)))));
    dossier->set_model(lorvane::engine::dossier_surface_model(
        lorvane::engine::global_matchups(snapshot, "top1000", "3d"), {},
        lorvane::engine::global_deck_matchups(snapshot, "top1000", "3d")));
    dossier->select_class("MAGE");
    return dossier;
}

// A class chosen on the rail, then the dossier painted with everything on it
// (its panels, lists, wheel and click areas), as the window repaints it.
void BM_TacticalDossierClassRepaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const auto dossier = tactical_bench_dossier();
    QImage target(dossier->size(), QImage::Format_ARGB32_Premultiplied);
    const auto flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    dossier->render(&target, QPoint(), QRegion(), flags);
    bool mage = true;
    for (auto _ : state) {
        mage = !mage;
        dossier->select_class(mage ? "MAGE" : "WARLOCK");
        dossier->render(&target, QPoint(), QRegion(), flags);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TacticalDossierClassRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same full repaint with nothing changed.
void BM_TacticalDossierSteadyRepaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const auto dossier = tactical_bench_dossier();
    QImage target(dossier->size(), QImage::Format_ARGB32_Premultiplied);
    const auto flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    dossier->render(&target, QPoint(), QRegion(), flags);
    for (auto _ : state) {
        dossier->render(&target, QPoint(), QRegion(), flags);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TacticalDossierSteadyRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another rank in the header and its rows, then the same full repaint.
void BM_TacticalDossierHeaderRepaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    const auto dossier = tactical_bench_dossier();
    auto* source = new QComboBox();
    source->addItem(QStringLiteral("Global statistics"), QStringLiteral("global"));
    auto* rank = new QComboBox();
    rank->addItem(QStringLiteral("Top 1000"), QStringLiteral("top1000"));
    rank->addItem(QStringLiteral("Diamond + Legend 1001+"), QStringLiteral("diamond_legend_1001_plus"));
    auto* period = new QComboBox();
    period->addItem(QStringLiteral("Last 3 days"), QStringLiteral("3d"));
    dossier->attach_header(source, rank, period, new QPushButton(), new QLabel());
    const std::array<lorvane::engine::DossierSurfaceModel, 2> models{
        lorvane::engine::dossier_surface_model(lorvane::engine::global_matchups(snapshot, "top1000", "3d"), {},
                                               lorvane::engine::global_deck_matchups(snapshot, "top1000", "3d")),
        lorvane::engine::dossier_surface_model(
            lorvane::engine::global_matchups(snapshot, "diamond_legend_1001_plus", "3d"), {},
            lorvane::engine::global_deck_matchups(snapshot, "diamond_legend_1001_plus", "3d"))};
    QImage target(dossier->size(), QImage::Format_ARGB32_Premultiplied);
    const auto flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    dossier->render(&target, QPoint(), QRegion(), flags);
    int index = 0;
    for (auto _ : state) {
        index = 1 - index;
        rank->setCurrentIndex(index);
        dossier->set_model(models[static_cast<std::size_t>(index)]);
        dossier->render(&target, QPoint(), QRegion(), flags);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TacticalDossierHeaderRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first paint of a page that opens: a dossier given its rows while
// hidden (at the size a hidden page keeps), then brought to the walk
// window's page size and painted with all its children. /1 composes ahead on
// its job thread while hidden, /0 (for comparison) composes in the paint.
void BM_TacticalDossierOpenPaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const bool ahead = state.range(0) != 0;
    const auto flags = QWidget::DrawWindowBackground | QWidget::DrawChildren;
    const lorvane::Value inputs = lorvane::test::real_meta_inputs();
    const lorvane::Value& snapshot = inputs["global_snapshot"];
    QImage target(1340, 840, QImage::Format_ARGB32_Premultiplied);
    std::size_t composed_ahead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dossier = std::make_unique<lorvane::ui::TacticalDossier>();
        dossier->set_composes_ahead(ahead);
        dossier->resize(768, 512);
        dossier->set_global_affinities(true);
        dossier->set_model(lorvane::engine::dossier_surface_model(
            lorvane::engine::global_matchups(snapshot, "top1000", "3d"), {},
            lorvane::engine::global_deck_matchups(snapshot, "top1000", "3d")));
        dossier->select_class("MAGE");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both read their pictures ahead.
        while ((!dossier->pictures_read() ||
                (ahead && (dossier->composing_ahead() || dossier->compositions_ahead() == 0))) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        composed_ahead += dossier->compositions_ahead();
        dossier->resize(1340, 840);
        state.ResumeTiming();
        dossier->render(&target, QPoint(), QRegion(), flags);
        benchmark::DoNotOptimize(target.constBits());
        state.PauseTiming();
        dossier.reset();
        state.ResumeTiming();
    }
    state.counters["composed_ahead"] =
        static_cast<double>(composed_ahead) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_TacticalDossierOpenPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
