// Public cache files: writing a large body streams its hex form to the file,
// and reading one back.
//
// Target: writing a 60 MiB body grows the peak resident set by at most 5 % of
// the body (counter growth_per_body <= 0.05): the 120 MiB hex text is never
// built whole.

#include <benchmark/benchmark.h>

#include "peak_memory.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "account/public/public_cache_repository.h"
#include "base/uuid.h"

namespace {

using lorvane::bench::peak_rss_kib;
using lorvane::bench::reset_peak_rss;

constexpr std::size_t PUBLIC_CACHE_MIB = 1048576;

std::shared_ptr<const std::string> random_body(std::size_t size) {
    std::string body(size, '\0');
    std::mt19937_64 engine(7);
    for (char& c : body) c = static_cast<char>(engine());
    return std::make_shared<const std::string>(std::move(body));
}

// A profile folder below the temporary folder, removed afterwards.
struct Profile {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("lorvane-bench-" + lorvane::uuid4());
    ~Profile() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_WriteLargeEntry(benchmark::State& state) {
    const auto body = random_body(60 * PUBLIC_CACHE_MIB);
    Profile profile;
    lorvane::account::PublicCacheRepository repository(profile.root, "https://public.example");
    const bool reset = reset_peak_rss();
    const long before = peak_rss_kib();
    for (auto _ : state) {
        auto entry = repository.write("stats", body, "\"e\"", 1.0, 0);
        benchmark::DoNotOptimize(entry.get());
    }
    const double growth = static_cast<double>(peak_rss_kib() - before) * 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body->size()));
    state.counters["peak_growth_MiB"] = growth / PUBLIC_CACHE_MIB;
    state.counters["growth_per_body"] = growth / static_cast<double>(body->size());
    state.counters["peak_was_reset"] = reset ? 1 : 0;
}
BENCHMARK(BM_WriteLargeEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadEntry(benchmark::State& state) {
    const auto body = random_body(16 * PUBLIC_CACHE_MIB);
    Profile profile;
    lorvane::account::PublicCacheRepository repository(profile.root, "https://public.example");
    repository.write("stats", body, "\"e\"", 1.0, 0);
    for (auto _ : state) {
        auto entry = repository.read("stats");
        if (!entry || entry->body->size() != body->size()) state.SkipWithError("entry not read back");
        benchmark::DoNotOptimize(entry.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body->size()));
}
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
