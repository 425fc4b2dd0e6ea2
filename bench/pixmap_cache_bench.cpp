// The image cache on the paths that paint handlers take.
//
// Targets: a file hit (BM_PixmapFileHit) costs at most 2x reading the same
// file's modification time and size (BM_FileStatBaseline); a generated hit
// (BM_PixmapGeneratedHit) at most 5x an unordered_map find of the same key
// (BM_KeyMapLookup); a store into a full cache with one eviction
// (BM_StoreEvicting) at most 3x a store into an empty one (BM_StoreIntoEmpty);
// a navigation icon from the memo (BM_NavigationIconHit) at least 50x faster
// than drawing it (BM_NavigationIconDraw).

#include <QImage>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "base/uuid.h"
#include "qt_application.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/widgets/navigation_icons.h"

namespace {

void ensure_application() { lorvane::bench::ensure_widget_application(); }

struct ImageFile {
    ImageFile() : folder(std::filesystem::temp_directory_path() / ("lorvane-bench-" + lorvane::uuid4())) {
        std::filesystem::create_directories(folder);
        path = (folder / "art.png").string();
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        image.save(QString::fromStdString(path));
    }
    ~ImageFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string path;
};

QPixmap dot() {
    QPixmap pixmap(1, 1);
    pixmap.fill(Qt::red);
    return pixmap;
}

void BM_FileStatBaseline(benchmark::State& state) {
    const ImageFile file;
    for (auto _ : state) {
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(file.path, error);
        const auto size = std::filesystem::file_size(file.path, error);
        benchmark::DoNotOptimize(modified);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_FileStatBaseline);

void BM_PixmapFileHit(benchmark::State& state) {
    ensure_application();
    const ImageFile file;
    lorvane::ui::ImagePixmapCache cache;
    (void)cache.from_file(file.path);
    for (auto _ : state) benchmark::DoNotOptimize(cache.from_file(file.path));
}
BENCHMARK(BM_PixmapFileHit);

void BM_KeyMapLookup(benchmark::State& state) {
    std::unordered_map<lorvane::ui::PixmapKey, int, lorvane::ui::PixmapKeyHash> map;
    for (int i = 0; i < 192; ++i) map.emplace(lorvane::ui::GeneratedKey{"key-" + std::to_string(i)}, i);
    const lorvane::ui::StyleKey style("key-17");
    for (auto _ : state) benchmark::DoNotOptimize(map.find(lorvane::ui::GeneratedKey{style}));
}
BENCHMARK(BM_KeyMapLookup);

void BM_PixmapGeneratedHit(benchmark::State& state) {
    ensure_application();
    lorvane::ui::ImagePixmapCache cache;
    for (int i = 0; i < 192; ++i) (void)cache.generated("key-" + std::to_string(i), dot);
    const lorvane::ui::StyleKey style("key-17");
    const std::function<QPixmap()> factory = dot;
    for (auto _ : state) benchmark::DoNotOptimize(cache.generated(style, factory));
}
BENCHMARK(BM_PixmapGeneratedHit);

// A fresh key each call; the pixmap is made once outside the loop.
void run_stores(benchmark::State& state, bool full) {
    ensure_application();
    const QPixmap pixmap = dot();
    const std::function<QPixmap()> factory = [&] { return pixmap; };
    lorvane::ui::ImagePixmapCache cache;
    std::int64_t next = 0;
    if (full) {
        for (; next < 192; ++next) (void)cache.generated(std::vector<lorvane::ui::StyleKey::Part>{next}, factory);
    }
    for (auto _ : state) {
        if (!full && cache.entry_count() >= 191) {
            state.PauseTiming();
            cache.clear();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(cache.generated(std::vector<lorvane::ui::StyleKey::Part>{next++}, factory));
    }
}

void BM_StoreIntoEmpty(benchmark::State& state) { run_stores(state, false); }
BENCHMARK(BM_StoreIntoEmpty);

void BM_StoreEvicting(benchmark::State& state) { run_stores(state, true); }
BENCHMARK(BM_StoreEvicting);

void BM_NavigationIconHit(benchmark::State& state) {
    ensure_application();
    (void)lorvane::ui::navigation_icon("compass");
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::ui::navigation_icon("compass"));
}
BENCHMARK(BM_NavigationIconHit);

// Each call a name the memo does not hold.
void BM_NavigationIconDraw(benchmark::State& state) {
    ensure_application();
    std::int64_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lorvane::ui::navigation_icon("bench-" + std::to_string(next++)));
    }
}
BENCHMARK(BM_NavigationIconDraw);

}  // namespace
