// Card art hits: read() of a cached file checks the whole file on the
// caller's (GUI) thread. Measured for a 100 KB and an 8 MiB valid file against
// a baseline that reads the same file whole and runs crc32 over it once.
//
// Target: read() reaches at least 0.8 x the baseline's bytes per second at
// both sizes (compare the bytes_per_second of BM_CardArtRead/N with
// BM_ReadAndCrcBaseline/N).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_read.h"
#include "base/uuid.h"
#include "cards/art/card_art_cache.h"
#include "support/png.h"

namespace {

// An art folder below the temporary folder holding one valid file of the
// size, removed afterwards.
struct ArtFolder {
    explicit ArtFolder(std::size_t size)
        : root(std::filesystem::temp_directory_path() / ("lorvane-bench-" + lorvane::uuid4())), cache(root) {
        const std::string bytes = lorvane::test::png_of_size(size);
        std::ofstream(cache.path("CARD"), std::ios::binary) << bytes;
    }
    ~ArtFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    lorvane::cards::CardArtDiskCache cache;
};

void BM_CardArtRead(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const ArtFolder folder(size);
    for (auto _ : state) {
        auto bytes = folder.cache.read("CARD");
        if (!bytes) state.SkipWithError("the file did not pass the check");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CardArtRead)->Arg(102400)->Arg(8388608)->Unit(benchmark::kMicrosecond);

void BM_ReadAndCrcBaseline(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const ArtFolder folder(size);
    const std::filesystem::path path = folder.cache.path("CARD");
    for (auto _ : state) {
        const lorvane::FileContent content = lorvane::read_whole_file(path);
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.bytes.data()),
                                  content.bytes.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadAndCrcBaseline)->Arg(102400)->Arg(8388608)->Unit(benchmark::kMicrosecond);

}  // namespace
