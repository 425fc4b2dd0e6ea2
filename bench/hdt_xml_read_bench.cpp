// The HDT parse layer alone: every game of a history file read from the file,
// with nothing done per game.
//
// - BM_HdtXmlRead/<file>/plain: the plain scanner in front of expat, as the
//   import reads.
// - BM_HdtXmlRead/<file>/expat: expat alone, the same-run yardstick.
// <file> is the real 2017-2018 DefaultDeckStats.xml and, when
// LORVANE_HDT_BENCH_FILE names one, that file. Bytes and games per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/imports/hdt/hdt_xml_stream_reader.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace store = lorvane::store;

struct HdtXmlReadFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

void BM_HdtXmlRead(benchmark::State& state, fs::path path, bool plain) {
    std::int64_t games = 0;
    for (auto _ : state) {
        const std::unique_ptr<std::FILE, HdtXmlReadFileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            state.SkipWithError("cannot open the file");
            return;
        }
        std::FILE* handle = file.get();
        const store::HdtXmlGameParser::Read read = [handle](char* buffer, std::size_t size) {
            return std::fread(buffer, 1, size, handle);
        };
        std::optional<store::HdtXmlGameParser> parser;
        if (plain) {
            parser.emplace(path.string(), read, [handle] { std::rewind(handle); });
        } else {
            parser.emplace(path.string(), read);
        }
        try {
            while (const auto game = parser->next()) ++games;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.SetItemsProcessed(games);
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(path)) * static_cast<std::int64_t>(state.iterations()));
}

const bool hdt_xml_read_registered = [] {
    const auto add = [](const std::string& name, const fs::path& path) {
        for (const bool plain : {true, false}) {
            benchmark::RegisterBenchmark(("BM_HdtXmlRead/" + name + (plain ? "/plain" : "/expat")).c_str(),
                                         BM_HdtXmlRead, path, plain)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    };
    add("DefaultDeckStats", lorvane::test::shared_fixture("hdt/2017-2018/DefaultDeckStats.xml"));
    if (const char* file = std::getenv("LORVANE_HDT_BENCH_FILE"); file != nullptr && *file != '\0') {
        add("LORVANE_HDT_BENCH_FILE", fs::path(file));
    }
    return true;
}();

}  // namespace
