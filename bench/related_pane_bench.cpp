// The related card pane: painting a compact pane of a 400-card pool into an
// image at the top and at the end of its scroll, set beside a 9-card pool
// (BM_RelatedPane9, the baseline); only the visible cards are touched, so the
// ratio stays under 1.5. Finding the visible run of 10,000 rows by two binary
// searches (BM_VisibleRunSearch) against a linear scan (BM_VisibleRunScan,
// the baseline): at least 50 times faster.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qt_application.h"
#include "features/overlay/related_pane_layout.h"
#include "ui/overlay/related_card_pane.h"

namespace {

namespace overlay = lorvane::overlay;

// Times painting a pane and finding the rows inside a scroll window. Both halves take their cards
// from related_bench_pool(). The paint helper checks for a widget application before it makes a
// pane, then renders that one pane into one image again and again. The search and the scan share a
// single set of measures and windows, built once before timing and walked in the same order, so
// their times compare like with like.
bool related_bench_widgets(benchmark::State& state) {
  if (QCoreApplication::instance() == nullptr) lorvane::bench::ensure_widget_application();
  // A process can hold only one application object. If a non-widget one already exists, the
  // benchmark is skipped with an error, since constructing a widget without a QApplication aborts
  // the program.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    state.SkipWithError("needs a widget application");
    return false;
  }
  return true;
}

overlay::RelatedPool related_bench_pool(int count) {
  overlay::RelatedPool pool{"Discover pool", {}, "Eligible Discover possibilities", true, {}, {}};
  for (int i = 0; i < count; ++i) {
    const std::string id = "RB_" + std::to_string(i);
    pool.cards.emplace_back(id, 1);
    // The chances are equal and add up to 3: about 0.333 each for 9 cards, 0.0075 each for 400.
    pool.offer_probabilities.emplace_back(id, 3.0 / count);
  }
  return pool;
}

// Drawn on the first call, which must come after the application exists because a QPixmap needs
// one. Later calls return the same implicitly shared pixmap without copying its pixels.
QPixmap related_bench_art() {
  static const QPixmap art = [] {
    QImage image(256, 388, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(18, 14, 220, 360), QColor(90, 70, 120));
    painter.end();
    return QPixmap::fromImage(image);
  }();
  return art;
}

void related_bench_paint(benchmark::State& state, int count, bool at_end) {
  if (!related_bench_widgets(state)) return;
  lorvane::ui::RelatedCardPane pane;
  pane.configure(related_bench_pool(count), lorvane::Value(),
                 [](std::string_view) { return related_bench_art(); }, 2000, 2000, 1.0);
  if (at_end) pane.scroll(pane.max_offset());
  QImage image(pane.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // render() draws over what the image already holds, so without this translucent parts would
    // build up from one iteration to the next.
    image.fill(Qt::transparent);
    pane.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["painted"] = static_cast<double>(pane.painted_cards());
}

void BM_RelatedPane9(benchmark::State& state) { related_bench_paint(state, 9, false); }
void BM_RelatedPane400Top(benchmark::State& state) { related_bench_paint(state, 400, false); }
void BM_RelatedPane400End(benchmark::State& state) { related_bench_paint(state, 400, true); }

struct RelatedBenchRows {
  overlay::PaneMeasures measures;
  std::vector<std::pair<double, double>> windows;
};

const RelatedBenchRows& related_bench_rows() {
  static const RelatedBenchRows rows = [] {
    RelatedBenchRows r;
    r.measures = overlay::compact_pane_measures(related_bench_pool(30000), 1.0, 2000, 2000);  // 10,000 rows
    for (int i = 0; i < 64; ++i) {
      const double top = r.measures.content.height * i / 64.0;
      // Spreads the window tops evenly over the content: a height of 64,000 would give 0, 1,000
      // and so on up to 63,000, with the last window ending at 63,606.
      r.windows.emplace_back(top, top + 606);
    }
    return r;
  }();
  return rows;
}

void BM_VisibleRunSearch(benchmark::State& state) {
  const RelatedBenchRows& rows = related_bench_rows();
  std::size_t i = 0;
  for (auto _ : state) {
    // Wraps around after 64 iterations, so the time is an average over scroll positions and not
    // the cost of one.
    const auto& [top, bottom] = rows.windows[i++ % rows.windows.size()];
    benchmark::DoNotOptimize(overlay::visible_run(rows.measures.tops, rows.measures.bottoms, top, bottom));
  }
}

void BM_VisibleRunScan(benchmark::State& state) {
  const RelatedBenchRows& rows = related_bench_rows();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [top, bottom] = rows.windows[i++ % rows.windows.size()];
    // These starting values stand for an empty run if nothing is visible. Otherwise the run is
    // half-open: visible indexes 4 to 6 give first 4 and last 7.
    std::size_t first = rows.measures.rects.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k < rows.measures.rects.size(); ++k) {
      const auto& rect = rows.measures.rects[k];
      // Both edges are inclusive: a rect from 500 to 606 still counts for a window that starts at
      // 606. The loop does not stop after the last visible rect, so each window costs a full pass.
      if (rect.bottom() >= top && rect.y <= bottom) {
        first = std::min(first, k);
        last = k + 1;
      }
    }
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(last);
  }
}

}  // namespace

BENCHMARK(BM_RelatedPane9);
BENCHMARK(BM_RelatedPane400Top);
BENCHMARK(BM_RelatedPane400End);
BENCHMARK(BM_VisibleRunSearch);
BENCHMARK(BM_VisibleRunScan);
