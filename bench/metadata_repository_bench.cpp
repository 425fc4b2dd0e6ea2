// Reloading a profile's card metadata with a 30,000-row display list: a reload
// that finds no file changed against one after the display list changed.
// Goal: the unchanged reload at least 100 times cheaper (it examines at most
// five files and parses nothing).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/value.h"
#include "cards/metadata/metadata_catalog_repository.h"

namespace {

using lorvane::Value;
using namespace lorvane::cards;

// Measures how long a metadata repository takes to reload, once with its files left alone and once
// with the display list swapped before each reload. Each benchmark owns a temporary profile that
// holds the repository and two ready-made display lists, so building the JSON is not timed. Both
// report the store's final revision, which can be set against the number of iterations.
constexpr int METADATA_REPOSITORY_ROWS = 30000;

std::string metadata_repository_display_list(int variant) {
    Value::Items rows;
    rows.reserve(METADATA_REPOSITORY_ROWS);
    for (int i = 0; i < METADATA_REPOSITORY_ROWS; ++i) {
        // The variant shifts the damage figure in every row: row 8 reads 1 in variant 0 and 2 in
        // variant 1. The figures stay within 0 to 7, one digit each, so both lists have the same
        // byte length.
        rows.push_back(Value::map({{"id", "SET_" + std::to_string(i)},
                                   {"dbfId", 100000 + i},
                                   {"cost", i % 10},
                                   {"name", "Card " + std::to_string(i)},
                                   {"rarity", "COMMON"},
                                   {"cardClass", "MAGE"},
                                   {"text", "Deal " + std::to_string(variant + i % 7) + " damage."},
                                   {"type", "SPELL"}}));
    }
    return lorvane::write_json(Value::list(std::move(rows)), lorvane::JsonFormat::compact());
}

// A profile root in a fresh temporary folder, removed at the end.
struct BenchProfile {
    BenchProfile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the buffer must be writable, and root can
        // only be taken from it afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a temporary folder");
        root = pattern;
        const auto bundled = root / "card_metadata.json";
        lorvane::write_file_atomically(bundled, R"({"cards": [{"id": "SET_0", "dbfId": 100000, "indexId": 0}]})");
        // Built only now because it needs the final root and the bundled file already on disk;
        // hence the optional.
        repository.emplace(root, nullptr, bundled, root / "missing.json.gz");
        bodies[0] = metadata_repository_display_list(0);
        bodies[1] = metadata_repository_display_list(1);
    }
    ~BenchProfile() {
        // The repository goes first, while its folder still exists. The error code keeps a failed
        // removal from throwing out of the destructor.
        repository.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // The variant indexes bodies, so it must be 0 or 1. The parent folder is created on demand,
    // since the constructor does not make it.
    void write_display(int variant) const {
        lorvane::write_file_atomically(root / COLLECTION_FOLDER / DISPLAY_FILE, bodies[variant],
                                       {.sync = false, .create_parents = true});
    }

    std::filesystem::path root;
    std::optional<MetadataCatalogRepository> repository;
    std::string bodies[2];
};

void BM_ReloadUnchanged(benchmark::State& state) {
    BenchProfile profile;
    profile.write_display(0);
    (void)profile.repository->reload(false);
    // The display list was loaded by the reload before the loop, so no timed call meets it for the
    // first time.
    for (auto _ : state) benchmark::DoNotOptimize(profile.repository->reload(false));
    state.counters["revision"] = static_cast<double>(profile.repository->store()->snapshot()->revision);
}
BENCHMARK(BM_ReloadUnchanged);

void BM_ReloadChangedDisplay(benchmark::State& state) {
    BenchProfile profile;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Gives 1, 0, 1, 0 and so on, so each write differs from the one before; the pause keeps
        // the write itself out of the figure.
        profile.write_display(++n % 2);
        state.ResumeTiming();
        benchmark::DoNotOptimize(profile.repository->reload(false));
    }
    state.counters["revision"] = static_cast<double>(profile.repository->store()->snapshot()->revision);
}
BENCHMARK(BM_ReloadChangedDisplay)->Unit(benchmark::kMillisecond);

}  // namespace
