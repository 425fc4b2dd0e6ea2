// One overlay frame: the layout pass and the paint of a 30-row own panel and a
// 15-row opponent panel with the project's artwork into a 1672 x 941 image.
//
// Targets: a whole frame (BM_OverlayFrame, layout and paint with a warm skin
// cache) at least 60 frames per second on one core, set beside one drawImage
// of a 1672 x 941 picture (BM_OverlayBlitBaseline); a cold skin rendering
// (BM_OverlaySkinCold) at least 20 times slower than the cached skin blit
// (BM_OverlaySkinCached).
//
// Qt scales large pictures on helper threads, so these compare wall-clock
// times; run pinned to one core (taskset -c N) for the one-core figures.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "features/overlay/panel_layout.h"
#include "support/fixtures.h"
#include "ui/overlay/lodge_art.h"
#include "ui/overlay/panel_painter.h"

namespace {

namespace overlay = lorvane::overlay;
namespace capture = lorvane::capture;
using lorvane::ui::LodgeArt;

void overlay_bench_application() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "lorvane_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

lorvane::Value overlay_bench_metadata() {
  std::string json = "{";
  for (int i = 0; i < 45; ++i) {
    if (i > 0) json += ",";
    json += "\"B" + std::to_string(i) + "\": {\"name\": \"Bench card number " + std::to_string(i) +
            "\", \"cost\": " + std::to_string(i % 11) + ", \"rarity\": \"" + (i % 7 == 0 ? "LEGENDARY" : "RARE") +
            "\", \"cardClass\": \"MAGE\"}";
  }
  return lorvane::parse_json(json + "}");
}

// 30 distinct own deck cards and 15 revealed opponent cards.
std::shared_ptr<const capture::OverlaySnapshot> overlay_bench_snapshot() {
  auto s = std::make_shared<capture::OverlaySnapshot>();
  s->key = "bench";
  s->format = "FT_WILD";
  s->game_type = "GT_RANKED";
  s->local_player = 1;
  s->active_player = 1;
  s->turn = 6;
  for (int i = 0; i < 45; ++i) {
    capture::TrackedCard c;
    c.entity_id = 10 + i;
    c.player = i < 30 ? 1 : 2;
    c.card_id = "B" + std::to_string(i);
    c.zone = i < 30 ? "DECK" : "GRAVEYARD";
    c.original = true;
    c.public_ = i >= 30;
    s->cards.push_back(c);
  }
  return s;
}

struct OverlayBenchScene {
  OverlayBenchScene() : art(lorvane::test::source_assets_dir()) {
    display.metadata = overlay_bench_metadata();
    display.snapshot = overlay_bench_snapshot();
    display.zoom = 1.0;
    display.collapsed.clear();
    picture = QPixmap(256, 388);
    picture.fill(QColor(90, 60, 40));
    source = [this](std::string_view) { return picture; };
  }
  // The application comes first: the pictures need it.
  bool application = (overlay_bench_application(), true);
  overlay::OverlayDisplay display;
  LodgeArt art;
  QPixmap picture;
  lorvane::ui::ArtSource source;
};

void BM_OverlayLayout(benchmark::State& state) {
  OverlayBenchScene scene;
  for (auto _ : state) {
    benchmark::DoNotOptimize(overlay::layout_overlay(scene.display, 1672, 941, 1'700'000'000.0));
  }
}
BENCHMARK(BM_OverlayLayout)->Unit(benchmark::kMicrosecond);

void BM_OverlayFrame(benchmark::State& state) {
  OverlayBenchScene scene;
  QImage image(1672, 941, QImage::Format_ARGB32_Premultiplied);
  const auto frame_once = [&] {
    image.fill(Qt::transparent);
    const overlay::OverlayFrame frame = overlay::layout_overlay(scene.display, 1672, 941, 1'700'000'000.0);
    QPainter painter(&image);
    lorvane::ui::paint_lodge_overlay(painter, scene.display, frame, scene.art, scene.source);
    return frame.hit_rows.size();
  };
  if (frame_once() != 45) state.SkipWithError("the frame does not hold 45 rows");
  for (auto _ : state) benchmark::DoNotOptimize(frame_once());
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverlayBlitBaseline(benchmark::State& state) {
  overlay_bench_application();
  QImage source(1672, 941, QImage::Format_ARGB32_Premultiplied);
  source.fill(QColor(20, 40, 60, 200));
  QImage image(1672, 941, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(0, 0, source);
  }
}
BENCHMARK(BM_OverlayBlitBaseline)->Unit(benchmark::kMillisecond);

// Seven opacities in turn: every panel call renders its skin anew (the cache
// keeps six).
void BM_OverlaySkinCold(benchmark::State& state) {
  OverlayBenchScene scene;
  QImage image(400, 900, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  int turn = 0;
  for (auto _ : state) {
    scene.art.panel(painter, QRectF(2, 30, 330, 865.72), 0.3 + 0.1 * (turn++ % 7));
  }
  if (scene.art.skin_renders() < static_cast<int>(state.iterations())) state.SkipWithError("a render was cached");
}
BENCHMARK(BM_OverlaySkinCold)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OverlaySkinCached(benchmark::State& state) {
  OverlayBenchScene scene;
  QImage image(400, 900, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  scene.art.panel(painter, QRectF(2, 30, 330, 865.72), 0.9);
  for (auto _ : state) scene.art.panel(painter, QRectF(2, 30, 330, 865.72), 0.9);
  if (scene.art.skin_renders() != 1) state.SkipWithError("the skin was rendered again");
}
BENCHMARK(BM_OverlaySkinCached)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
