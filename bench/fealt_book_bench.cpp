// The player book: one warm paint of a 1586 x 992 book of three qualified
// decks of different classes (BM_FealtBookPaint; target at most 6 x the
// baseline: four blits, one gradient and the live texts) against the same-run
// baseline of one drawImage of a 1586 x 992 image into the same device
// (BM_FealtBookBlitBaseline). Painting uses the shipped book artwork.

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

#include "base/json.h"
#include "base/value.h"
#include "qt_application.h"
#include "ui/fealt/player_book.h"

namespace {

using lorvane::Value;

std::unique_ptr<lorvane::ui::FealtPlayerProfile> book_bench_book() {
    lorvane::bench::ensure_widget_application();
    auto book = std::make_unique<lorvane::ui::FealtPlayerProfile>();
    book->resize(1586, 992);
    const Value profile = Value::map({{"player", lorvane::parse_json(R"({"id": "7", "status": "accepted"})")},
                                      {"decks", lorvane::parse_json(R"([
      {"name": "Zoo Warlock", "class_name": "WARLOCK", "games": 40, "winrate": 0.6, "wins": 24, "losses": 16,
       "matchups": [{"name": "Big Priest", "class_name": "PRIEST", "wins": 6, "losses": 1, "games": 7, "winrate": 0.857},
                    {"name": "Aggro Hunter", "class_name": "HUNTER", "wins": 4, "losses": 1, "games": 5, "winrate": 0.8},
                    {"name": "Control Warrior", "class_name": "WARRIOR", "wins": 3, "losses": 1, "games": 4, "winrate": 0.75}]},
      {"name": "Big Mage", "class_name": "MAGE", "games": 30, "winrate": 0.7, "wins": 21, "losses": 9, "matchups": []},
      {"name": "Odd Paladin", "class_name": "PALADIN", "games": 25, "winrate": 0.56, "wins": 14, "losses": 11, "matchups": []}
    ])")},
                                      {"available", Value(true)},
                                      {"is_self", Value(false)},
                                      {"data_source", Value("publication")},
                                      {"games", Value(0)},
                                      {"wins", Value(0)},
                                      {"losses", Value(0)}});
    book->render(profile, QStringLiteral("Captain#1234"), QStringLiteral("Legend 12"));
    return book;
}

void BM_FealtBookPaint(benchmark::State& state) {
    auto book = book_bench_book();
    QImage device(1586, 992, QImage::Format_ARGB32_Premultiplied);
    book->render(&device);  // warm: atlases, zones and pictures made once
    for (auto _ : state) {
        book->render(&device);
        benchmark::DoNotOptimize(device.constBits());
    }
}
BENCHMARK(BM_FealtBookPaint)->Unit(benchmark::kMillisecond);

void BM_FealtBookBlitBaseline(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    QImage source(1586, 992, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(40, 60, 80));
    QImage device(1586, 992, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&device);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(device.constBits());
    }
}
BENCHMARK(BM_FealtBookBlitBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
