// One tick of the guided tour's 60 ms position timer over a 1600 x 900 window
// with the real scaled canvas: mapping the target through the canvas proxy,
// placing spotlight and card and painting the overlay into an image.
// BM_TourTickUnchanged keeps the content signature; BM_TourTickRelayout (the
// baseline) changes it on every tick (the target hides and shows, so the
// fallback flag flips) and lays the card's content out again. Before timing,
// the unchanged case checks that a repeated tick, which reuses the card's
// painted body, gives the same picture as the first one over one backdrop.
//
// Targets: the unchanged tick at least 3 times faster than the relayout, and
// at least 200 unchanged ticks per second on one core.

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

#include "qt_application.h"
#include "engine/settings/client_settings.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/help/application_tour.h"
#include "ui/help/help_host.h"

namespace {

// Settings kept in memory: the tick never reads them.
class TourBenchSettings final : public lorvane::engine::SettingsCache {
public:
  lorvane::Value read(std::string_view) override { return lorvane::Value::list({}); }
  void write(std::string_view, const lorvane::Value&) override {}
};

class TourBenchHost final : public QWidget, public lorvane::ui::HelpHost {
public:
  TourBenchHost() {
    canvas_ = new QWidget;
    canvas_->setFixedSize(1600, 900);
    auto* row = new QHBoxLayout(canvas_);
    target_ = new QLabel(QStringLiteral("decks"));
    target_->setFixedSize(420, 300);
    fallback_ = new QLabel(QStringLiteral("empty"));
    fallback_->setFixedSize(600, 300);
    row->addWidget(target_);
    row->addWidget(fallback_);
    view_ = new lorvane::ui::AspectCanvas(canvas_, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(view_);
  }

  QLabel* target() const { return target_; }
  QWidget& window() override { return *this; }
  bool closed() const override { return false; }
  QWidget* design_canvas() override { return canvas_; }
  QGraphicsView* canvas_view() override { return view_; }
  QGraphicsProxyWidget* canvas_proxy() override { return view_->proxy; }
  QWidget* widget(std::string_view name) override {
    if (name == "rankings") return target_;
    if (name == "advisor_empty") return fallback_;
    return nullptr;
  }
  void open_advisor_section(int) override {}
  void open_history_section(int) override {}
  void select_page(int) override {}
  int catalog_index() const override { return 8; }
  void show_fealt_players() override {}
  int current_page() const override { return 0; }
  int current_section() const override { return 0; }
  lorvane::ui::LodgeGuideView* lodge_guide() override { return nullptr; }
  lorvane::ui::HelpButton* page_help() override { return nullptr; }
  lorvane::engine::ClientSettingsRepository client_settings() override {
    return lorvane::engine::ClientSettingsRepository(settings_);
  }

private:
  QWidget* canvas_ = nullptr;
  QLabel* target_ = nullptr;
  QLabel* fallback_ = nullptr;
  lorvane::ui::AspectCanvas* view_ = nullptr;
  TourBenchSettings settings_;
};

struct TourBenchScene {
  TourBenchHost host;
  lorvane::ui::ApplicationTour* tour = nullptr;
  QImage image{1600, 900, QImage::Format_ARGB32_Premultiplied};

  TourBenchScene() {
    host.resize(1600, 900);
    host.show();
    QApplication::processEvents();
    lorvane::ui::TourStep step;
    step.key = "recommendations";
    step.target = [this] { return host.widget("rankings"); };
    step.fallback = [this] { return host.widget("advisor_empty"); };
    tour = new lorvane::ui::ApplicationTour(host, {step});
    tour->start();
    // The bench drives the ticks itself.
    tour->position_timer()->stop();
  }

  void tick() {
    tour->reposition();
    tour->render(&image);
  }
};

bool tour_bench_widgets(benchmark::State& state) {
  if (QCoreApplication::instance() == nullptr) lorvane::bench::ensure_widget_application();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    state.SkipWithError("needs a widget application");
    return false;
  }
  return true;
}

void BM_TourTickUnchanged(benchmark::State& state) {
  if (!tour_bench_widgets(state)) return;
  TourBenchScene scene;
  // Over the same backdrop the first tick paints live and the second may
  // reuse what it can: both pictures must agree to the pixel.
  QImage backdrop(scene.image.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < backdrop.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(backdrop.scanLine(y));
    for (int x = 0; x < backdrop.width(); ++x) line[x] = qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff);
  }
  scene.image = backdrop.copy();
  scene.tick();
  const QImage live = scene.image.copy();
  scene.image = backdrop.copy();
  scene.tick();
  if (scene.image != live) {
    state.SkipWithError("a repeated tick paints differently");
    return;
  }
  const int layouts = scene.tour->layout_count();
  for (auto _ : state) scene.tick();
  if (scene.tour->layout_count() != layouts) state.SkipWithError("the content was laid out again");
}
BENCHMARK(BM_TourTickUnchanged)->Unit(benchmark::kMicrosecond);

void BM_TourTickRelayout(benchmark::State& state) {
  if (!tour_bench_widgets(state)) return;
  TourBenchScene scene;
  bool shown = true;
  for (auto _ : state) {
    shown = !shown;
    scene.host.target()->setVisible(shown);
    scene.tick();
  }
}
BENCHMARK(BM_TourTickRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace
