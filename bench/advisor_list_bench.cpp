// Presenting the Advisor's recommendations section.
//
// Targets: BM_AdvisorSetModel sets the five-group page model of the
// real-size meta (real 30-card strips, art on disk, warm image cache),
// restores its row and renders the 1560 x 760 view at least 20 times a
// second. BM_RecommendedDecksScale does the same for 200 groups and reports
// cost_200_over_5, the cost of one 200-group presentation over one 5-group
// presentation of the same run, each making all its rows: at most 60 for 40
// times the groups, which a refit of every group per added group would
// break.
// BM_AdvisorSetModelFresh alternates the five-group model with one whose rows
// differ (only in a tool tip), so that no row of the last model can be shown
// again and every presentation makes its rows.

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "cards/metadata/card_collection.h"
#include "features/advisor/advisor_samples.h"
#include "features/advisor/models/advisor_view_model.h"
#include "qt_application.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/collection/card_data_signals.h"

namespace {

using lorvane::Value;
namespace advisor = lorvane::advisor;

struct ListBenchStage {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-list-bench-" + lorvane::uuid4());
    lorvane::ui::CardDataCache made;
    std::unique_ptr<lorvane::ui::CardPreviewPopup> popup;
    std::unique_ptr<lorvane::ui::AdvisorRecommendationsView> view;
    advisor::AdvisorPageModel five;
    advisor::AdvisorPageModel many;
    advisor::AdvisorPageModel five_other;
    advisor::AdvisorPageModel many_other;
    QImage canvas{1560, 760, QImage::Format_ARGB32_Premultiplied};

    ListBenchStage() {
        lorvane::bench::ensure_widget_application();
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = lorvane::ui::make_card_data_cache(root, nullptr, {}, options);
        popup = std::make_unique<lorvane::ui::CardPreviewPopup>();
        const Value& result = advisor::samples::sample_result();
        const Value visuals = advisor::samples::sample_visuals(result);
        for (const auto& [deck, visual] : visuals.as_map()) {
            for (const Value& card : visual["cards"].items()) {
                const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
                if (std::filesystem::exists(art)) continue;
                std::filesystem::create_directories(art.parent_path());
                std::ofstream(art, std::ios::binary) << lorvane::test::make_png(128, 128);
            }
        }
        const Value& top = result["top_rankings"];
        five = advisor::AdvisorViewModelBuilder::page(result, top, visuals);
        Value::Items rows;
        const Value& pool = result["rankings"].size() > 0 ? result["rankings"] : top;
        for (std::size_t i = 0; rows.size() < 200; ++i) rows.push_back(pool.at(i % pool.size()));
        many = advisor::AdvisorViewModelBuilder::page(result, Value::list(std::move(rows)), visuals);
        five_other = five;
        for (advisor::AdvisorGroupModel& group : five_other.groups) group.row.class_tooltip += " ";
        many_other = many;
        for (advisor::AdvisorGroupModel& group : many_other.groups) group.row.class_tooltip += " ";

        view = std::make_unique<lorvane::ui::AdvisorRecommendationsView>(*made.cache, made.carrier, popup.get());
        view->setFixedSize(1560, 760);
        view->build_body();
        view->show();
        // Warm the image cache.
        present(five);
    }
    ~ListBenchStage() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        popup.reset();
        delete made.carrier;
        made.cache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ListBenchStage(const ListBenchStage&) = delete;
    ListBenchStage& operator=(const ListBenchStage&) = delete;

    // Seconds spent in each step of the presentations so far.
    double build_seconds = 0;
    double settle_seconds = 0;
    double render_seconds = 0;

    void present(const advisor::AdvisorPageModel& model) {
        using clock = std::chrono::steady_clock;
        const auto started = clock::now();
        view->set_model(model);
        view->restore_row(model);
        const auto built = clock::now();
        // The rows of the last model go now, as the event loop would take them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const auto settled = clock::now();
        view->render(&canvas);
        const auto rendered = clock::now();
        build_seconds += std::chrono::duration<double>(built - started).count();
        settle_seconds += std::chrono::duration<double>(settled - built).count();
        render_seconds += std::chrono::duration<double>(rendered - settled).count();
    }
    void reset_steps() { build_seconds = settle_seconds = render_seconds = 0; }
    // Presentations per second of two alternating models, over about half a
    // second.
    double rate(const advisor::AdvisorPageModel& model, const advisor::AdvisorPageModel& other) {
        const auto started = std::chrono::steady_clock::now();
        int runs = 0;
        while (runs < 2 || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500)) {
            present(runs % 2 == 0 ? model : other);
            ++runs;
        }
        return runs / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
};

ListBenchStage& list_bench_stage() {
    static ListBenchStage stage;
    return stage;
}

void BM_AdvisorSetModel(benchmark::State& state) {
    ListBenchStage& stage = list_bench_stage();
    stage.reset_steps();
    for (auto _ : state) {
        stage.present(stage.five);
        benchmark::ClobberMemory();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["groups"] = static_cast<double>(stage.five.groups.size());
    state.counters["build_ms"] = 1000.0 * stage.build_seconds / runs;
    state.counters["settle_ms"] = 1000.0 * stage.settle_seconds / runs;
    state.counters["render_ms"] = 1000.0 * stage.render_seconds / runs;
    state.counters["models_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdvisorSetModel)->UseRealTime();

void BM_AdvisorSetModelFresh(benchmark::State& state) {
    ListBenchStage& stage = list_bench_stage();
    stage.reset_steps();
    bool other = false;
    for (auto _ : state) {
        stage.present((other = !other) ? stage.five_other : stage.five);
        benchmark::ClobberMemory();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["build_ms"] = 1000.0 * stage.build_seconds / runs;
    state.counters["settle_ms"] = 1000.0 * stage.settle_seconds / runs;
    state.counters["render_ms"] = 1000.0 * stage.render_seconds / runs;
    state.counters["models_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdvisorSetModelFresh)->UseRealTime();

void BM_RecommendedDecksScale(benchmark::State& state) {
    ListBenchStage& stage = list_bench_stage();
    // The five-group rate of this run, whatever filter ran the benchmarks;
    // both sides make every row.
    const double five_rate = stage.rate(stage.five, stage.five_other);
    const auto started = std::chrono::steady_clock::now();
    bool other = false;
    for (auto _ : state) {
        stage.present((other = !other) ? stage.many_other : stage.many);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double many_rate = static_cast<double>(state.iterations()) / seconds;
    state.counters["groups"] = static_cast<double>(stage.many.groups.size());
    state.counters["models_per_second"] = many_rate;
    state.counters["five_per_second"] = five_rate;
    state.counters["cost_200_over_5"] = five_rate / many_rate;
}
BENCHMARK(BM_RecommendedDecksScale)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
