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
//
// The ratio compares like with like: every iteration of
// BM_AdvisorPageCalculate first runs the engine alone once (outside the
// iteration's time) and then the page, and the counter is the median page
// time over the median engine time of those same iterations, so both sides
// see the same load on a shared machine. The wait for the page's result
// takes the page's events as they arrive instead of polling with sleeps.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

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

    AdvisorPageBenchStage() {
        lorvane::bench::ensure_widget_application();
        (void)world.seed_personal();
        window = world.make();
        window->show();
        world_ns::AdvisorWorld::arrive(*window);
        (void)settled();
    }
    // Waits for the page's events as they come (a 1 ms timer bounds the
    // wait for a change that posts no event), so the measured time holds
    // no polling sleeps.
    [[nodiscard]] bool settled() const {
        lorvane::ui::AdvisorPage* page = window->advisor_page();
        const auto done = [page] {
            return page->advisor_calculation_status()->text().toStdString() ==
                       lorvane::advisor::CALCULATION_CURRENT &&
                   !page->advisor_calculation()->running() && !page->render_pending();
        };
        QTimer tick;
        tick.start(1);
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 60000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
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

double advisor_bench_median(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2.0;
}

void BM_AdvisorEngineOnly(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(advisor_engine_seconds_of_one_run());
}
BENCHMARK(BM_AdvisorEngineOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_AdvisorPageCalculate(benchmark::State& state) {
    AdvisorPageBenchStage& stage = advisor_page_bench_stage();
    lorvane::ui::AdvisorPage* page = stage.window->advisor_page();
    std::vector<double> engine;
    std::vector<double> shown;
    for (auto _ : state) {
        state.PauseTiming();
        engine.push_back(advisor_engine_seconds_of_one_run());
        state.ResumeTiming();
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
        shown.push_back(seconds);
    }
    const double engine_median = advisor_bench_median(engine);
    const double page_median = advisor_bench_median(shown);
    state.counters["engine_ms"] = engine_median * 1e3;
    state.counters["page_ms"] = page_median * 1e3;
    state.counters["page_over_engine"] = engine_median > 0.0 ? page_median / engine_median : 0.0;
}
BENCHMARK(BM_AdvisorPageCalculate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
