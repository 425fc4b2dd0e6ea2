// The Cards page's gallery over the real card list of build 240397 (every
// card matching, ten a page), with drawn card-shaped art on disk for the
// first 400 cards and the page's placeholders for the rest, walking every
// page in order.
//
// - BM_CollectionGalleryNewPage: set_page_model with a new key (the tiles
//   rebuilt) plus rendering the gallery's viewport into an image of its
//   size. Target: at most 8 x the baseline.
// - BM_CollectionGalleryRepaint: the same page key again (nothing rebuilt)
//   plus the render. Target: at most 3 x the baseline.
// - The baseline, timed in the same loop for the same page: its ten pictures
//   drawn smoothly scaled into the same cells with plain drawPixmap.
// Counters: pages per second and the ratio to the baseline.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "base/value.h"
#include "cards/collection/collection_query.h"
#include "cards/collection/collection_sources.h"
#include "cards/collection/collection_view_models.h"
#include "cards/metadata/card_collection.h"
#include "cards/real_card_data.h"
#include "qt_application.h"
#include "ui/collection/card_data_signals.h"
#include "ui/collection/view/collection_view.h"
#include "ui/core/value_metatype.h"
#include "ui/widgets/vault/vault_gallery.h"

namespace {

using lorvane::Value;
namespace kit = lorvane::cards::test_support;

void gallery_bench_art(const std::filesystem::path& file, int index) {
    QImage art(256, 358, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    QPainter painter(&art);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xd8, 0xbd, 0x7c), 6));
    painter.setBrush(QColor::fromHsv((index * 37) % 360, 150, 170));
    painter.drawRoundedRect(QRectF(16, 12, 224, 334), 26, 26);
    painter.end();
    std::filesystem::create_directories(file.parent_path());
    art.save(QString::fromStdString(file.string()), "PNG");
}

struct GalleryBenchStage {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-gallery-bench-" + lorvane::uuid4());
    lorvane::ui::CardDataCache made;
    std::unique_ptr<lorvane::ui::CollectionView> view;
    std::shared_ptr<const lorvane::cards::CollectionPresentation> presentation;
    Value::Items matching;
    std::int64_t pages = 1;
    QImage canvas;
    std::int64_t serial = 0;

    GalleryBenchStage() {
        lorvane::bench::ensure_widget_application();
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = lorvane::ui::make_card_data_cache(root, nullptr, {}, options);
        const auto& cards = kit::real_cards().items();
        for (std::size_t i = 0; i < 400 && i < cards.size(); ++i) {
            gallery_bench_art(made.cache->art_path(cards[i]["id"].as_string()), static_cast<int>(i));
        }
        const auto sources = kit::collection_sources(kit::real_cards());
        lorvane::cards::CollectionQueryEngine engine;
        lorvane::cards::CollectionQuery query;
        query.card_format = "all";
        query.sorting = "indexId";
        query.page_size = 10;
        const auto result = engine.calculate(sources.registry, sources.catalog, sources.catalog,
                                             kit::real_triple_collection(), {Value("bench")}, query);
        presentation = result.dataset->presentation;
        matching = result.matching;
        pages = std::max<std::int64_t>(1, (static_cast<std::int64_t>(matching.size()) + 9) / 10);

        view = std::make_unique<lorvane::ui::CollectionView>(made.cache.get(), nullptr, true);
        view->resize(1600, 900);
        view->show();
        for (int spin = 0; spin < 200 && view->page_size() != 10; ++spin) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (view->page_size() != 10) throw std::runtime_error("the gallery never fitted ten cards a page");
        canvas = QImage(view->gallery->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~GalleryBenchStage() {
        view.reset();
        made.cache->close();
        delete made.carrier;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::shared_ptr<const lorvane::cards::CollectionPageModel> model(std::int64_t page) const {
        return lorvane::cards::collection_page_model(*presentation, matching, page, 10);
    }
    void render() {
        canvas.fill(Qt::transparent);
        view->gallery->viewport()->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // The same page's pictures drawn into the cells with plain drawPixmap.
    void baseline(const lorvane::cards::CollectionPageModel& page) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize cell = view->gallery->gridSize();
        int index = 0;
        for (const auto& card : page.cards) {
            const QPixmap picture = view->_pixmap_for(card->metadata, false);
            const QRect target((index % 5) * cell.width(), (index / 5) * cell.height(), cell.width(), cell.height());
            const QSize fitted = picture.size().scaled(target.size(), Qt::KeepAspectRatio);
            painter.drawPixmap(QRect(target.topLeft(), fitted), picture, picture.rect());
            ++index;
        }
    }
};

GalleryBenchStage& gallery_stage() {
    static GalleryBenchStage stage;
    return stage;
}

void run_gallery_bench(benchmark::State& state, bool new_key) {
    GalleryBenchStage& stage = gallery_stage();
    std::int64_t page = 0;
    double measured = 0;
    double baseline = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto model = stage.model(page);
        const Value key = new_key ? Value(++stage.serial) : Value(page);
        if (!new_key) stage.view->set_page_model(model, key);  // the tiles on screen, outside the timing
        auto start = clock::now();
        stage.view->set_page_model(model, key);
        stage.render();
        measured += std::chrono::duration<double>(clock::now() - start).count();
        benchmark::DoNotOptimize(stage.canvas.constBits());
        start = clock::now();
        stage.baseline(*model);
        baseline += std::chrono::duration<double>(clock::now() - start).count();
        benchmark::DoNotOptimize(stage.canvas.constBits());
        page = (page + 1) % stage.pages;
    }
    state.counters["pages_per_s"] = measured > 0 ? static_cast<double>(state.iterations()) / measured : 0;
    state.counters["baseline_pages_per_s"] = baseline > 0 ? static_cast<double>(state.iterations()) / baseline : 0;
    state.counters["ratio_to_baseline"] = baseline > 0 ? measured / baseline : 0;
}

void BM_CollectionGalleryNewPage(benchmark::State& state) { run_gallery_bench(state, true); }
BENCHMARK(BM_CollectionGalleryNewPage)->Iterations(790);

void BM_CollectionGalleryRepaint(benchmark::State& state) { run_gallery_bench(state, false); }
BENCHMARK(BM_CollectionGalleryRepaint)->Iterations(790);

}  // namespace
