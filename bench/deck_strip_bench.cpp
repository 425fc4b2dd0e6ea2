// Painting the deck card strip and a vault panel.
//
// Targets: a 30-card strip at 420x92 with cached portraits, half of them
// grey (BM_DeckStripPaint), costs at most 2.5x drawing the same 30 pixmaps
// through the same circular clip directly (BM_DeckStripCirclesBaseline); a
// 600x400 vault panel (BM_VaultSurfacePaint) at most 12x one smooth scaled
// drawPixmap of its frame texture (BM_VaultFrameBaseline).

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "qt_application.h"
#include "support/png.h"
#include "ui/collection/card_data_signals.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/widgets/deck_strip.h"
#include "ui/widgets/vault/vault_painting.h"
#include "ui/widgets/vault/vault_surface.h"

namespace {

using lorvane::Value;

// A strip of the widest real deck with every art file on disk and every
// other card lacking, painted once so that its portraits are cached.
struct DeckStripBenchStage {
    // A directory of its own for each stage, as several benches build one and the destructor
    // removes the whole tree.
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-strip-bench-" + lorvane::uuid4());
    lorvane::ui::CardDataCache made;
    std::unique_ptr<lorvane::ui::DeckStripWidget> strip;
    // In the order of the strip's entries, so that the baseline can pair portraits[i] with the
    // strip's circle i.
    std::vector<QPixmap> portraits;
    QImage canvas{420, 92, QImage::Format_ARGB32_Premultiplied};

    DeckStripBenchStage() {
        // Qt needs the application object before the first widget or pixmap is made.
        lorvane::bench::ensure_widget_application();
        lorvane::cards::CardDataOptions options;
        // Both origins name the local machine, so that a lookup the disk cannot answer does not go
        // out to a public server.
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = lorvane::ui::make_card_data_cache(root, nullptr, {}, options);
        const auto& decks = lorvane::cards::test_support::real_decks();
        const lorvane::cards::test_support::RealDeck* widest = &decks.front();
        std::size_t most = 0;
        // Width is the number of distinct cards, as the strip gets one entry per card: a list A,
        // A, B counts 2. On a tie the earlier deck stays.
        for (const auto& deck : decks) {
            const std::set<std::string> ids(deck.cards.begin(), deck.cards.end());
            if (ids.size() > most) {
                most = ids.size();
                widest = &deck;
            }
        }
        // A set would sort the ids; this keeps the deck's own order while dropping repeats.
        std::vector<std::string> ids;
        for (const std::string& id : widest->cards)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        Value::Items entries;
        lorvane::cards::DeckCollectionStatus status;
        status.known = true;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::filesystem::path file = made.cache->art_path(ids[i]);
            std::filesystem::create_directories(file.parent_path());
            // The temporary stream closes the file at the end of this statement, before the
            // portrait is read from it below.
            std::ofstream(file, std::ios::binary) << lorvane::test::make_png(256, 388);
            entries.push_back(Value::map({{"card_id", ids[i]}, {"cost", 3}, {"copies", 1}, {"name", ids[i]}}));
            // Indexes 0, 2, 4 and so on are marked lacking: 15 cards out of 30.
            if (i % 2 == 0) status.cards.emplace_back(ids[i], lorvane::cards::DeckCollectionCard{0, 1, 1, 40, {}});
            portraits.push_back(lorvane::ui::deck_portrait(lorvane::ui::shared_pixmap_cache().from_file(file.string())));
        }
        strip = std::make_unique<lorvane::ui::DeckStripWidget>(Value::list(std::move(entries)), *made.cache,
                                                               made.carrier, nullptr);
        strip->set_collection_status(status);
        strip->resize(420, 92);
        // Paint last, once the status and the size are set, because both decide what is drawn.
        paint();
    }
    ~DeckStripBenchStage() {
        // The strip was given the cache and the carrier, so it goes before either of them.
        strip.reset();
        made.cache->close();
        delete made.carrier;
        std::error_code ignored;
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(root, ignored);
    }
    void paint() {
        // render() draws over what is there, so the last picture has to be cleared first.
        canvas.fill(Qt::transparent);
        strip->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    }
};

// A full paint of the cards (the strip's kept frame would otherwise turn
// every repaint after the first into one copy).
void BM_DeckStripPaint(benchmark::State& state) {
    DeckStripBenchStage bench;
    for (auto _ : state) {
        bench.canvas.fill(Qt::transparent);
        QPainter painter(&bench.canvas);
        bench.strip->paint_cards(painter);
        // Ending the painter here counts its closing work and completes the picture before the
        // bits are read.
        painter.end();
        benchmark::DoNotOptimize(bench.canvas.constBits());
    }
}
BENCHMARK(BM_DeckStripPaint);

// A repaint through the widget, served from the kept frame.
void BM_DeckStripRepaint(benchmark::State& state) {
    // The stage has already painted once, so the kept frame is there for the first timed repaint.
    DeckStripBenchStage bench;
    for (auto _ : state) {
        bench.paint();
        benchmark::DoNotOptimize(bench.canvas.constBits());
    }
}
BENCHMARK(BM_DeckStripRepaint);

// Draws the portraits in full colour at the strip's own circle positions, without the greying or
// anything else the strip adds.
void BM_DeckStripCirclesBaseline(benchmark::State& state) {
    DeckStripBenchStage bench;
    const lorvane::shell::DeckStripGeometry geometry = bench.strip->geometry();
    for (auto _ : state) {
        bench.canvas.fill(Qt::transparent);
        QPainter painter(&bench.canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < geometry.cards.size(); ++i) {
            const auto& circle = geometry.cards[i];
            const QRectF rect(circle.x, circle.y, circle.width, circle.height);
            // Each circle's clip has to be undone: with IntersectClip the next circle would
            // otherwise be cut by this one, and nothing would be left where they do not overlap.
            painter.save();
            QPainterPath clip;
            clip.addEllipse(rect);
            painter.setClipPath(clip, Qt::IntersectClip);
            const QPixmap& portrait = bench.portraits[i];
            painter.drawPixmap(rect, portrait, QRectF(portrait.rect()));
            painter.restore();
        }
        painter.end();
        benchmark::DoNotOptimize(bench.canvas.constBits());
    }
}
BENCHMARK(BM_DeckStripCirclesBaseline);

void BM_VaultSurfacePaint(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    lorvane::ui::VaultSurface surface;
    surface.resize(600, 400);
    QImage canvas(600, 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // One paint ahead of the loop keeps first-time work out of the timing.
    surface.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        surface.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_VaultSurfacePaint);

void BM_VaultFrameBaseline(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const QPixmap frame = lorvane::ui::vault::texture(lorvane::ui::vault::VAULT_FRAME);
    QImage canvas(600, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole texture is stretched to 600x400 whatever its own proportions.
        painter.drawPixmap(QRectF(0, 0, 600, 400), frame, QRectF(frame.rect()));
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_VaultFrameBaseline);

}  // namespace
