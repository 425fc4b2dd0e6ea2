// Building the main window over a fresh profile, the way the start-up road
// builds it after sign-in: every store, page, lane and timer of a session.
// BM_WindowConstruction/1 is the program's window, whose pages outside the
// first picture are made after its first paint; /0 makes every page in the
// constructor, as the tests' windows do.
//
// Target: BM_WindowConstruction stays under 25x BM_WindowStoreOpenBaseline
// (wall time), opening the account's match store alone on a fresh profile
// (the one database the window opens), and under 250 ms of CPU time, so the
// window appears without a visible pause after the login dialog closes.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "account/server/api.h"
#include "base/error.h"
#include "base/value.h"
#include "qt_application.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "ui/shell/window.h"

namespace {

lorvane::Value window_bench_user() {
    return lorvane::Value::map({{"id", lorvane::Value(7)}, {"battle_tag", lorvane::Value("Wanderer#1234")}});
}

void BM_WindowConstruction(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    auto api = lorvane::account::Api::create("https://account.invalid", "bench-token");
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<lorvane::test::TempDir>();
        lorvane::ui::WindowOptions options;
        options.wall_clock = [] { return 1'800'000'000.0; };
        options.rank_reader = []() -> lorvane::Value { throw lorvane::StateError("Hearthstone is not running"); };
        options.defer_hidden_pages = state.range(0) != 0;
        state.ResumeTiming();

        auto window = std::make_unique<lorvane::ui::Window>(api, window_bench_user(), dir->path(), nullptr, nullptr,
                                                            std::move(options));
        benchmark::DoNotOptimize(window.get());

        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowConstruction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WindowStoreOpenBaseline(benchmark::State& state) {
    auto api = lorvane::account::Api::create("https://account.invalid", "bench-token");
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<lorvane::test::TempDir>();
        const auto folder = lorvane::runtime::resolve_profile_paths(dir->path()).account(api->base(), lorvane::Value(7));
        std::filesystem::create_directories(folder.database().parent_path());
        state.ResumeTiming();

        auto store = std::make_unique<lorvane::store::PersistentDataManager>(folder.database());
        benchmark::DoNotOptimize(store.get());

        state.PauseTiming();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStoreOpenBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
