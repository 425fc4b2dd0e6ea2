// Building and selecting the shared deck row.
//
// Targets: BM_RecommendationRowBuild builds, lays out and renders one
// 600 x 88 row with a 30-card real deck strip (art files on disk, warm image
// cache) at least 200 times a second, so that a 200-group catalog page
// builds in about a second; BM_RowSelectToggle toggles the selection and
// renders, at least 20 times the build rate of the same run
// (toggle_over_build), which a re-polish on every selection would break.

#include <QImage>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "cards/metadata/card_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "qt_application.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/collection/card_data_signals.h"

namespace {

using lorvane::Value;

// Holds what a row needs to be built and drawn, so that both benchmarks work on the same deck, art
// files and canvas. Rows borrow the cache, the carrier and the popup from here and must be gone
// before the stage is.
struct RowsBenchStage {
    // The uuid gives each run its own directory, so the destructor can remove the whole tree
    // without touching another run's art.
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-rows-bench-" + lorvane::uuid4());
    lorvane::ui::CardDataCache made;
    std::unique_ptr<lorvane::ui::CardPreviewPopup> popup;
    lorvane::advisor::RecommendationRowModel model;
    QImage canvas{600, 88, QImage::Format_ARGB32_Premultiplied};

    RowsBenchStage() {
        // The application has to exist before the popup, which is a widget; this is why the popup
        // is made in the body and not by a member initializer.
        lorvane::bench::ensure_widget_application();
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = lorvane::ui::make_card_data_cache(root, nullptr, {}, options);
        popup = std::make_unique<lorvane::ui::CardPreviewPopup>();
        const auto& decks = lorvane::engine::advisor_kit::distinct_decks();
        // The first deck stands in if none has exactly 30 entries, so the list must not be empty.
        const auto* chosen = &decks.front();
        for (const auto& deck : decks) {
            if (deck.cards.size() == 30) {
                chosen = &deck;
                break;
            }
        }
        const Value visual = lorvane::engine::advisor_kit::deck_visual(*chosen);
        // The art is written before the first render, so the strip finds its images on disk. A
        // card that occurs twice just writes the same file again.
        for (const Value& card : visual["cards"].items()) {
            const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
            std::filesystem::create_directories(art.parent_path());
            std::ofstream(art, std::ios::binary) << lorvane::test::make_png(128, 128);
        }
        model = lorvane::advisor::recommendation_row_model(
            1, Value::map({{"deck", "Arcane Tempo"}, {"archetype", "Tempo Mage"}, {"winrate", 0.55}}), visual);
        // Warm the image cache.
        build_and_render();
    }
    // The stage owns the carrier through a raw pointer and deletes it by hand, after the popup and
    // before the cache. The error code keeps a failed removal from throwing out of the destructor.
    ~RowsBenchStage() {
        popup.reset();
        delete made.carrier;
        made.cache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    RowsBenchStage(const RowsBenchStage&) = delete;
    RowsBenchStage& operator=(const RowsBenchStage&) = delete;

    // The row is never shown, so the polish and layout that Qt would do on showing are forced
    // here; otherwise their cost would move into the first render or be missed.
    std::unique_ptr<lorvane::ui::RecommendationRowView> build() {
        auto row = std::make_unique<lorvane::ui::RecommendationRowView>(model, *made.cache, made.carrier, popup.get());
        row->resize(600, 88);
        row->ensurePolished();
        if (QLayout* layout = row->layout()) layout->activate();
        return row;
    }
    // The row dies at the end of each call, so the measured time includes its destruction.
    void build_and_render() {
        auto row = build();
        row->render(&canvas);
    }
};

RowsBenchStage& rows_bench_stage() {
    static RowsBenchStage stage;
    return stage;
}

double rows_bench_build_rate = 0;

void BM_RecommendationRowBuild(benchmark::State& state) {
    RowsBenchStage& stage = rows_bench_stage();
    for (auto _ : state) {
        stage.build_and_render();
        benchmark::ClobberMemory();
    }
    // The library divides the count by the elapsed time, which UseRealTime makes wall time: 400
    // rows in 2 s give 200.
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecommendationRowBuild)->UseRealTime();

void BM_RowSelectToggle(benchmark::State& state) {
    RowsBenchStage& stage = rows_bench_stage();
    // The build rate of this run, measured here so that the ratio holds
    // whatever filter ran the benchmarks.
    {
        const auto started = std::chrono::steady_clock::now();
        int builds = 0;
        // The last build may run past the 500 ms, so the rate divides by the time really taken,
        // not by the limit.
        while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500)) {
            stage.build_and_render();
            ++builds;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rows_bench_build_rate = builds / seconds;
    }
    auto row = stage.build();
    bool selected = false;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Flipping before the call gives set_selected a new value on every pass, so no pass
        // repeats the last state.
        selected = !selected;
        row->set_selected(selected);
        row->render(&stage.canvas);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double toggle_rate = static_cast<double>(state.iterations()) / seconds;
    state.counters["toggles_per_second"] = toggle_rate;
    state.counters["builds_per_second"] = rows_bench_build_rate;
    // With 300 builds and 6000 toggles per second this gives 20, just on target.
    state.counters["toggle_over_build"] = toggle_rate / rows_bench_build_rate;
}
BENCHMARK(BM_RowSelectToggle)->UseRealTime();

}  // namespace
