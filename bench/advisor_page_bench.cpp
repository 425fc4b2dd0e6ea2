// The Advisor page's calculation in the real main window over the real-size
// field, against the engine alone on the same inputs.
//
// BM_AdvisorPageCalculate: calculate() until the accepted result is rendered
// and the recommendations view has been painted once (QWidget::grab).
// BM_AdvisorEngineOnly: the input build and the calculation of the same
// captured inputs. Both start from an emptied calculator. Target: the
// counter page_over_engine (same run) stays at or below 2.0: the page adds
// the lease capture, the acceptance checks, the playable policy and the
// painted rows, never a second calculation.

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "engine/support/advisor_inputs.h"
#include "features/advisor/controller/advisor_texts.h"
#include "qt_application.h"
#include "runtime/calculation/derived_cache.h"
#include "support/fixtures.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"

namespace {

namespace world_ns = lorvane::ui::advisor_world;

// One shown window over the world for the whole program.
struct AdvisorPageBenchStage {
    lorvane::test::TempDir dir;
    world_ns::AdvisorWorld world{dir.path()};
    std::unique_ptr<lorvane::ui::Window> window;
    double engine_seconds = 0.0;

    AdvisorPageBenchStage() {
        lorvane::bench::ensure_widget_application();
        (void)world.seed_personal();
        window = world.make();
        window->show();
        world_ns::AdvisorWorld::arrive(*window);
        (void)settled();
    }
    [[nodiscard]] bool settled() const {
        lorvane::ui::AdvisorPage* page = window->advisor_page();
        return world_ns::settle_until([page] {
            return page->advisor_calculation_status()->text().toStdString() ==
                       lorvane::advisor::CALCULATION_CURRENT &&
                   !page->advisor_calculation()->running() && !page->render_pending();
        });
    }
};

AdvisorPageBenchStage& advisor_page_bench_stage() {
    static auto* stage = new AdvisorPageBenchStage();
    return *stage;
}

double advisor_engine_seconds_of_one_run() {
    const lorvane::Value& inputs = world_ns::field_inputs();
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    lorvane::engine::AdvisorInputBuilder builder(cache);
    lorvane::engine::AdvisorCalculator calculator(cache);
    const auto start = std::chrono::steady_clock::now();
    const auto request =
        builder.build(inputs["personal"], inputs["fealt_records"], lorvane::test::advisor_build_inputs(inputs));
    benchmark::DoNotOptimize(calculator.calculate(*request));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AdvisorEngineOnly(benchmark::State& state) {
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = advisor_engine_seconds_of_one_run();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    advisor_page_bench_stage().engine_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AdvisorEngineOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_AdvisorPageCalculate(benchmark::State& state) {
    AdvisorPageBenchStage& stage = advisor_page_bench_stage();
    lorvane::ui::AdvisorPage* page = stage.window->advisor_page();
    if (stage.engine_seconds <= 0.0) stage.engine_seconds = advisor_engine_seconds_of_one_run();
    double total = 0.0;
    for (auto _ : state) {
        stage.window->advisor_core().invalidate();
        const auto start = std::chrono::steady_clock::now();
        page->calculate();
        if (!stage.settled()) {
            state.SkipWithError("the Advisor's result did not arrive");
            return;
        }
        benchmark::DoNotOptimize(page->advisor_view()->grab());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["page_over_engine"] =
        (total / static_cast<double>(state.iterations())) / stage.engine_seconds;
}
BENCHMARK(BM_AdvisorPageCalculate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
