// One Advisor calculation on the real-size inputs (real_meta_inputs: 40
// archetypes, 1600 directed pairs, 2000 personal records, 1020 fealt rows and
// a week of Observer counts), in the disjoint layout (argument 1) and the
// cumulative one (argument 0). The process runs in UTC, as the tool's tests do.
//
// - BM_AdvisorCold: per iteration a fresh derived-result cache, input builder
//   and calculator, then build and calculate (publication, pools of every
//   directed pair, blending, opponent mix, scoring, ranking, estimator):
//   ms per calculation, directed pairs per second and the peak resident set.
//   Target: at most 50 ms per calculation on the 2-core CI machine.
// - BM_AdvisorWarmPools: one cache, builder and calculator; invalidate()
//   before each calculate, so the recipe runs again on the cached publication
//   and pool batch. cold_over_warm (cold measured in the setup) targets at
//   least 1.3.
// - BM_AdvisorRiskOnly: the same request with another risk: the recipe
//   result is cached and only the risk policy runs. warm_over_risk targets at
//   least 20.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "base/value.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_input.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "peak_memory.h"
#include "runtime/calculation/derived_cache.h"

namespace {

using lorvane::Value;
namespace engine = lorvane::engine;

constexpr std::int64_t PAIRS = 40 * 40;

struct Inputs {
    Value document;
    engine::BuildInputs build;
    Value personal;
    Value fealt;
};

const Inputs& inputs(bool five_v1) {
    static const auto make = [](bool disjoint) {
        setenv("TZ", "UTC", 1);
        Inputs in;
        in.document = lorvane::test::real_meta_inputs({.five_v1 = disjoint});
        in.build = lorvane::test::advisor_build_inputs(in.document);
        in.personal = in.document["personal"];
        in.fealt = in.document["fealt_records"];
        return in;
    };
    static const Inputs disjoint = make(true);
    static const Inputs cumulative = make(false);
    return five_v1 ? disjoint : cumulative;
}

Value cold_calculation(const Inputs& in) {
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    engine::AdvisorInputBuilder builder(cache);
    engine::AdvisorCalculator calculator(cache);
    return calculator.calculate(*builder.build(in.personal, in.fealt, in.build));
}

// Mean seconds of one call over a few runs.
template <class F>
double seconds_of(F&& call, int runs = 5) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(call());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void check(const Value& result) {
    if (result["rankings"].size() < 40) throw std::runtime_error("the calculation lost candidates");
}

void BM_AdvisorCold(benchmark::State& state) {
    const Inputs& in = inputs(state.range(0) != 0);
    check(cold_calculation(in));
    const bool reset = lorvane::bench::reset_peak_rss();
    const long before = lorvane::bench::peak_rss_kib();
    for (auto _ : state) benchmark::DoNotOptimize(cold_calculation(in));
    state.counters["pairs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAIRS), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(lorvane::bench::peak_rss_kib()) / 1024.0;
    state.counters["peak_growth_MiB"] = static_cast<double>(lorvane::bench::peak_rss_kib() - before) / 1024.0;
    state.counters["peak_was_reset"] = reset ? 1 : 0;
}
BENCHMARK(BM_AdvisorCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AdvisorWarmPools(benchmark::State& state) {
    const Inputs& in = inputs(state.range(0) != 0);
    const double cold = seconds_of([&] { return cold_calculation(in); });
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    engine::AdvisorInputBuilder builder(cache);
    engine::AdvisorCalculator calculator(cache);
    const auto request = builder.build(in.personal, in.fealt, in.build);
    check(calculator.calculate(*request));
    const double warm = seconds_of([&] {
        calculator.invalidate();
        return calculator.calculate(*request);
    });
    for (auto _ : state) {
        calculator.invalidate();
        benchmark::DoNotOptimize(calculator.calculate(*request));
    }
    state.counters["pairs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAIRS), benchmark::Counter::kIsRate);
    state.counters["cold_over_warm"] = cold / warm;
}
BENCHMARK(BM_AdvisorWarmPools)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AdvisorRiskOnly(benchmark::State& state) {
    const Inputs& in = inputs(state.range(0) != 0);
    auto cache = std::make_shared<lorvane::runtime::DerivedResultCache>();
    engine::AdvisorInputBuilder builder(cache);
    engine::AdvisorCalculator calculator(cache);
    engine::BuildInputs low = in.build;
    low.risk = 20;
    engine::BuildInputs high = in.build;
    high.risk = 40;
    const auto first = builder.build(in.personal, in.fealt, low);
    const auto second = builder.build(in.personal, in.fealt, high);
    if (!(first->calculation_key == second->calculation_key)) throw std::runtime_error("the risk changed the key");
    const double warm = seconds_of([&] {
        calculator.invalidate();
        return calculator.calculate(*first);
    });
    check(calculator.calculate(*first));
    const double risk_only = seconds_of([&] { return calculator.calculate(*second); }, 50);
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calculator.calculate(flip ? *first : *second));
        flip = !flip;
    }
    state.counters["warm_over_risk"] = warm / risk_only;
}
BENCHMARK(BM_AdvisorRiskOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
