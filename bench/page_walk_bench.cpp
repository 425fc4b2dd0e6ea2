// The window as a player feels it: every page of a signed-in window over an
// account of 10,000 stored matches and the development server's published
// world, each page opened and each of its filters, selectors, tabs, pagers
// and toggles worked, with the GUI thread's stall probe watching (the walk of
// tests/ui/support/page_walk.h). Reports per page and action the longest
// span in which the GUI thread did not return to its loop, and over the walk
// the longest and the 95th percentile of those.
//
// Targets: no action's longest stall over 100 ms (longest_stall_ms), and the
// 95th percentile of the stalls over the walk (every span of the GUI thread
// longer than 2 ms) under 16 ms (p95_stall_ms), on two cores. p95_action_ms is
// the 95th percentile of the actions' longest spans.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "qt_application.h"
#include "support/fixtures.h"
#include "ui/support/page_walk.h"

namespace {

void BM_PageWalkStalls(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    lorvane::test::PageWalkReport report;
    for (auto _ : state) {
        state.PauseTiming();
        lorvane::test::TempDir dir;
        lorvane::test::PageWalkOptions options;
        options.root = dir.path();
        options.stored_matches = static_cast<std::size_t>(state.range(0));
        lorvane::test::PageWalk walk(options);
        state.ResumeTiming();
        report = walk.run();
    }
    std::map<std::string, double> pages;
    for (const auto& step : report.steps) {
        double& longest = pages[step.page];
        longest = std::max(longest, step.longest_milliseconds);
        std::fprintf(stderr, "walk %-16s %-48s %8.1f ms  %s\n", step.page.c_str(), step.action.c_str(),
                     step.longest_milliseconds, step.cause.c_str());
    }
    for (const auto& [page, longest] : pages) std::fprintf(stderr, "page %-16s longest %8.1f ms\n", page.c_str(), longest);
    state.counters["longest_stall_ms"] = report.longest_milliseconds;
    // Over every span of the GUI thread longer than 2 ms during the walk.
    state.counters["p95_stall_ms"] = report.summary["p95_ms"].as_double();
    state.counters["stalls"] = static_cast<double>(report.summary["count"].as_int());
    // Over the actions' longest spans.
    state.counters["p95_action_ms"] = report.p95_milliseconds;
    state.counters["actions"] = static_cast<double>(report.steps.size());
}
BENCHMARK(BM_PageWalkStalls)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
