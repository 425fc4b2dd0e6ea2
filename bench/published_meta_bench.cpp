// The publication inspector on the GUI thread, over the real-size publication
// of real decks and the real card registry:
//  - PublishedMetaModelBuild: the whole model of the publication (the
//    consume step of every new publication), beside
//    PublishedMetaRowReadBaseline, which only reads every count row's four
//    numbers, the least any model of the publication costs;
//  - PublishedMetaSelectCold / PublishedMetaSelectWarm: choosing an archetype
//    (visuals, rows with their card strips, statistics and table) with the
//    visual cache (the visuals and the rows kept with them) emptied first,
//    and with it already filled;
//  - PublishedMetaArchetypeModelCold / ...Warm: the selection's model step
//    alone, the part the visual cache serves;
//  - PublishedMetaDeckVisual: one deck visual.
#include <benchmark/benchmark.h>

#include <QListWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "account/published/published_artifact_state.h"
#include "base/text.h"
#include "qt_application.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "cards/real_card_data.h"
#include "features/catalog/published/published_meta_model.h"
#include "features/catalog/published/published_sample.h"
#include "support/fixtures.h"
#include "support/png.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/card_data_signals.h"

namespace {

using lorvane::Value;

void PublishedMetaModelBuild(benchmark::State& state) {
    const Value& stats = lorvane::test::published_sample().stats;
    const Value& registry = lorvane::cards::test_support::real_registry();
    for (auto _ : state) {
        lorvane::catalog::PublishedMetaModel model = lorvane::catalog::build_published_meta_model(stats, registry);
        benchmark::DoNotOptimize(model);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PublishedMetaModelBuild)->Unit(benchmark::kMillisecond);

void PublishedMetaRowReadBaseline(benchmark::State& state) {
    const Value& stats = lorvane::test::published_sample().stats;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& [window, ranks] : stats["stats"].as_map()) {
            for (const auto& [rank, block] : ranks.as_map()) {
                for (const char* key : {"a", "d"}) {
                    for (const Value& row : block[key].items()) {
                        for (std::size_t i = 0; i < 4; ++i) sum += lorvane::read_int(row.at(i)).value_or(0);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PublishedMetaRowReadBaseline)->Unit(benchmark::kMillisecond);

struct PublishedBenchPage {
    lorvane::test::TempDir dir;
    QObject owner;
    lorvane::ui::CardDataCache art;
    lorvane::account::PublishedArtifactStateStore publication;
    std::unique_ptr<lorvane::ui::PublishedMetaView> view;
    int row = 0;

    PublishedBenchPage() {
        lorvane::bench::ensure_widget_application();
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        art = lorvane::ui::make_card_data_cache(dir.path() / "profile", &owner, {}, options);
        // Every card of the real lists has its art on disk, as after the
        // first downloads.
        const std::string png = lorvane::test::make_png(64, 96);
        for (const auto& deck : lorvane::cards::test_support::real_decks()) {
            for (const std::string& id : deck.cards) {
                const std::filesystem::path file = art.cache->art_path(id);
                if (std::filesystem::exists(file)) continue;
                std::filesystem::create_directories(file.parent_path());
                std::ofstream(file, std::ios::binary) << png;
            }
        }
        view.reset(lorvane::ui::create_published_meta(
            dir.path() / "profile", lorvane::ui::PublishedArt{art.cache.get(), art.carrier, nullptr},
            lorvane::cards::test_support::real_registry(), nullptr, &publication,
            std::make_shared<lorvane::cards::MetadataCatalogRepository>(dir.path() / "profile")));
        view->resize(1600, 900);
        const auto& sample = lorvane::test::published_sample();
        view->set_publication(sample.stats, sample.classifier);
        // An archetype of real lists: every row has its cards.
        for (int candidate = 0; candidate < view->archetype_list()->count(); ++candidate) {
            view->choose_archetype(candidate);
            if (view->deck_rows().size() >= 4 && view->deck_rows()[1]->strip() != nullptr) {
                row = candidate;
                break;
            }
        }
    }
    ~PublishedBenchPage() {
        view.reset();
        if (art.cache) art.cache->close();
    }
};

PublishedBenchPage& published_bench_page() {
    static PublishedBenchPage* page = new PublishedBenchPage();
    return *page;
}

void PublishedMetaSelectCold(benchmark::State& state) {
    PublishedBenchPage& page = published_bench_page();
    for (auto _ : state) {
        page.view->clear_visual_cache();
        page.view->choose_archetype(page.row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PublishedMetaSelectCold)->Unit(benchmark::kMillisecond);

void PublishedMetaSelectWarm(benchmark::State& state) {
    PublishedBenchPage& page = published_bench_page();
    page.view->choose_archetype(page.row);
    for (auto _ : state) {
        page.view->choose_archetype(page.row);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(PublishedMetaSelectWarm)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The selection's model step alone (leader mask, visuals, archetype model),
// its visuals made anew and taken from the cache.
void PublishedMetaArchetypeModelCold(benchmark::State& state) {
    PublishedBenchPage& page = published_bench_page();
    for (auto _ : state) {
        page.view->clear_visual_cache();
        auto model = page.view->archetype_model(page.row);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(PublishedMetaArchetypeModelCold)->Unit(benchmark::kMicrosecond);

void PublishedMetaArchetypeModelWarm(benchmark::State& state) {
    PublishedBenchPage& page = published_bench_page();
    (void)page.view->archetype_model(page.row);
    for (auto _ : state) {
        auto model = page.view->archetype_model(page.row);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(PublishedMetaArchetypeModelWarm)->Unit(benchmark::kMicrosecond);

// One deck visual of a real list: cards from the mask and the deck code.
void PublishedMetaDeckVisual(benchmark::State& state) {
    PublishedBenchPage& page = published_bench_page();
    const Value metadata = page.view->metadata();
    const Value heroes = page.view->heroes_by_class();
    const Value& item = page.view->deck_rows()[1]->item();
    const std::string mask = item["mask"].as_string();
    const std::string klass = item["class"].as_string();
    for (auto _ : state) {
        Value visual = lorvane::catalog::published_deck_visual(mask, klass, page.view->registry(), metadata, heroes);
        benchmark::DoNotOptimize(visual);
    }
}
BENCHMARK(PublishedMetaDeckVisual)->Unit(benchmark::kMicrosecond);

}  // namespace
