// The Global decks page's list over a real-size field: 40 archetype groups of
// three real lists each (the five archetypes of the sample publication, with
// their real 30-card strips and art on disk, repeated under new names).
//
// Target: BM_GlobalDecksUnchangedSearch, a search keystroke whose filtered
// groups equal the shown ones, costs at most 1/20 of BM_GlobalDecksFullRebuild,
// a rebuild of the same 40 groups, in the same run (compare the two
// figures' real time).

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/deck_groups.h"
#include "features/catalog/global_decks_sample.h"
#include "qt_application.h"
#include "store/persistent_data.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/latest_calculation.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;
namespace sample = lorvane::test::global_decks_sample;
namespace ui = lorvane::ui;

constexpr int GLOBAL_BENCH_GROUPS = 40;

// The 40 groups: the sample's groups again and again, each with its own name
// and key.
Value global_bench_groups(const Value& metadata) {
    const Value base = lorvane::engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                                           metadata, sample::sample_heroes(),
                                                           "diamond_legend_1001_plus", "expansion");
    Value::Items groups;
    for (int i = 0; groups.size() < static_cast<std::size_t>(GLOBAL_BENCH_GROUPS); ++i) {
        const Value& group = base.at(static_cast<std::size_t>(i) % base.size());
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : group.as_map()) {
            if (key == "name") {
                entries.emplace_back(key, Value(value.as_string() + " " + std::to_string(i)));
            } else if (key == "key") {
                entries.emplace_back(key, Value::list({value, Value(i)}));
            } else {
                entries.emplace_back(key, value);
            }
        }
        groups.push_back(Value::map(std::move(entries)));
    }
    return Value::list(std::move(groups));
}

struct GlobalBenchStage {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-global-decks-bench-" + lorvane::uuid4());
    std::shared_ptr<lorvane::store::PersistentDataManager> store;
    std::unique_ptr<lorvane::cards::DeckResolver> resolver;
    ui::CardDataCache made;
    std::unique_ptr<ui::CardPreviewPopup> popup;
    std::unique_ptr<ui::GlobalDecksPage> page;

    GlobalBenchStage() {
        lorvane::bench::ensure_widget_application();
        std::filesystem::create_directories(root);
        store = std::make_shared<lorvane::store::PersistentDataManager>(root / "matches.sqlite3");
        resolver = std::make_unique<lorvane::cards::DeckResolver>(root / "profile", sample::sample_registry());
        sample::use_sample_cards(*resolver);
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = ui::make_card_data_cache(root / "profile", nullptr, {}, options);
        popup = std::make_unique<ui::CardPreviewPopup>();
        const Value groups = global_bench_groups(resolver->metadata());
        for (const Value& group : groups.items()) {
            for (const Value& choice : group["choices"].items()) {
                for (const Value& card : choice.at(1)["cards"].items()) {
                    const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
                    if (std::filesystem::exists(art)) continue;
                    std::filesystem::create_directories(art.parent_path());
                    std::ofstream(art, std::ios::binary) << lorvane::test::make_png(96, 96);
                }
            }
        }
        ui::CatalogPageOptions page_options;
        page_options.store = store;
        page_options.resolver = resolver.get();
        page_options.art_cache = made.cache.get();
        page_options.art_signals = made.carrier;
        page_options.popup = popup.get();
        page_options.grouping = [groups](const Value&, const Value&, const Value&,
                                         const std::map<std::string, std::int64_t>&, std::string_view,
                                         std::string_view) { return groups; };
        page = std::make_unique<ui::GlobalDecksPage>(std::move(page_options));
        page->resize(1600, 900);
        page->show();
        while (page->groups().size() != static_cast<std::size_t>(GLOBAL_BENCH_GROUPS)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    ~GlobalBenchStage() {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        popup.reset();
        delete made.carrier;
        made.cache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    GlobalBenchStage(const GlobalBenchStage&) = delete;
    GlobalBenchStage& operator=(const GlobalBenchStage&) = delete;

    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

GlobalBenchStage& global_bench_stage() {
    static GlobalBenchStage stage;
    return stage;
}

void BM_GlobalDecksUnchangedSearch(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    QLineEdit* search = stage.page->search();
    bool padded = false;
    for (auto _ : state) {
        // A space more or less: the trimmed search, and so the list, stays.
        padded = !padded;
        search->setText(padded ? QStringLiteral(" ") : QString());
        stage.page->rebuild_list();
        GlobalBenchStage::settle();
    }
    search->clear();
    stage.page->rebuild_list();
}
BENCHMARK(BM_GlobalDecksUnchangedSearch)->Unit(benchmark::kMicrosecond);

void BM_GlobalDecksFullRebuild(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    ui::CanvasSelect* classes = stage.page->class_select();
    const int none = classes->findData(QStringLiteral("PALADIN"));
    for (auto _ : state) {
        state.PauseTiming();
        // A class without groups empties the list; it does not count.
        classes->setCurrentIndex(none);
        GlobalBenchStage::settle();
        state.ResumeTiming();
        classes->setCurrentIndex(0);
        GlobalBenchStage::settle();
    }
    state.counters["groups"] = static_cast<double>(stage.page->groups().size());
}
BENCHMARK(BM_GlobalDecksFullRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
