// Power.log decoding: every line of the real logs through the library's
// decoder and through the reference decoder of the tests (RE2, one search per
// pattern), the 8 MiB lines of the lazy pattern families, the allocations
// of the line classes that must cost none, and the tail reader over the same
// files. bench/power-log-rate compares the decoder with a plain interpreted
// decoder and with merely counting lines, and the tail with the decoder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "capture/logs/log_tail_reader.h"
#include "capture/logs/power_log.h"
#include "allocations.h"
#include "capture/logs/power_log_reference.h"
#include "support/fixtures.h"
#include "tool/log_lines.h"

namespace {

// Allocations made by this thread; a plain thread-local count costs the other
// benchmarks nothing measurable, unlike an atomic one.
thread_local std::uint64_t allocations = 0;

}  // namespace

std::uint64_t lorvane::bench::thread_allocations() noexcept { return allocations; }

// Counts every allocation of the program, so the constant line classes can
// show they allocate nothing. (GCC takes the malloc/free pair behind these
// replacements for a mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using lorvane::capture::PowerLogEvent;

struct Corpus {
    std::vector<std::string> lines;
    std::int64_t bytes = 0;
};

const std::vector<std::filesystem::path>& power_log_real_logs() {
    static const std::vector<std::filesystem::path> files = [] {
        const std::filesystem::path folder = std::filesystem::path(LORVANE_SHARED_FIXTURES_DIR) / "power-logs";
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().ends_with(".power.log")) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return files;
}

const Corpus& real_lines() {
    static const Corpus corpus = [] {
        Corpus c;
        for (const auto& file : power_log_real_logs()) {
            for (auto& line : lorvane::tool::read_log_lines(file)) {
                c.bytes += static_cast<std::int64_t>(line.size());
                c.lines.push_back(std::move(line));
            }
        }
        return c;
    }();
    return corpus;
}

void BM_DecodePowerLines(benchmark::State& state) {
    const Corpus& corpus = real_lines();
    for (auto _ : state) {
        for (const auto& line : corpus.lines) benchmark::DoNotOptimize(lorvane::capture::decode_power_line(line));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus.lines.size()));
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_DecodePowerLines)->Unit(benchmark::kMillisecond);

void BM_ReferencePowerLines(benchmark::State& state) {
    const Corpus& corpus = real_lines();
    for (auto _ : state) {
        for (const auto& line : corpus.lines) benchmark::DoNotOptimize(lorvane::capture::reference::decode_power_line(line));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus.lines.size()));
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
}
BENCHMARK(BM_ReferencePowerLines)->Unit(benchmark::kMillisecond);

// The real logs through a fresh tail reader each, from byte 0 with a line
// budget of 4096 until drained: opening, reading (from the page cache after
// the first pass), UTF-8 checking and the line split.
void BM_TailRealLogs(benchmark::State& state) {
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& file : power_log_real_logs()) {
            lorvane::capture::LogTailReader reader;
            std::int64_t committed = 0;
            while (true) {
                const auto batch = reader.read(file, committed, 4096);
                committed = batch.cursor.committed();
                bytes += batch.bytes_read;
                lines += static_cast<std::int64_t>(batch.lines.size());
                benchmark::DoNotOptimize(batch.lines.data());
                if (batch.lines.empty() && !reader.has_backlog(file)) break;
            }
        }
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TailRealLogs)->Unit(benchmark::kMillisecond);

std::string repeated(std::string head, std::string_view unit, std::size_t size) {
    head.reserve(size + unit.size());
    while (head.size() < size) head += unit;
    return head;
}

// The lazy families at 8 MiB, as in the tests.
void BM_DecodeLongLines(benchmark::State& state) {
    constexpr std::size_t size = 8U << 20;
    const std::string p = "D 20:16:42.0000000 GameState.DebugPrintPower() -     ";
    const std::vector<std::string> lines = {
        repeated(p, "TAG_CHANGE Entity=", size),
        repeated(p + "[entityName=", " id=1 zone=A", size),
        repeated(p + "BLOCK_START BlockType=A Entity=[", " Entity=[a id=1 Target=[", size),
        repeated(p + "SHOW_ENTITY - Updating Entity=[", " player=1] id=2 cardId= player=3", size),
    };
    std::int64_t bytes = 0;
    for (const auto& line : lines) bytes += static_cast<std::int64_t>(line.size());
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(lorvane::capture::decode_power_line(line));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeLongLines)->Unit(benchmark::kMillisecond);

// The marker texts of the general step and the steps before it.
constexpr std::string_view MARKERS[] = {
    "META_DATA - Meta=", "Info[", "SUB_SPELL_START", " - CREATE_GAME", "tag=", "PlayerID=", "GameType=",
    "FormatType=", "[entityName=", "SHOW_ENTITY", " - Updating ", "FULL_ENTITY", "CHANGE_ENTITY",
    "TAG_CHANGE Entity=", "Player EntityID=", "GameEntity EntityID=", "HIDE_ENTITY - ", "BLOCK_START", "BLOCK_END",
    "SHUFFLE_DECK",
};

// Unfollowed streams, the 21 common setup tags and lines without any marker:
// shared events, no allocation (target allocs_per_line 0).
void BM_ConstantClassAllocations(benchmark::State& state) {
    std::vector<std::string> lines;
    std::size_t unfollowed = 0;
    std::size_t unmarked = 0;
    for (const auto& line : real_lines().lines) {
        if (lorvane::capture::decode_power_line(line) == PowerLogEvent::ignored_event()) {
            ++unfollowed;
            lines.push_back(line);
            continue;
        }
        // Lines of the followed streams (the choice streams have their own rules).
        const bool followed = line.find("GameState.DebugPrintPower() -") != std::string::npos ||
                              line.find("GameState.DebugPrintGame() -") != std::string::npos;
        const bool marked = std::any_of(std::begin(MARKERS), std::end(MARKERS),
                                        [&](std::string_view marker) { return line.find(marker) != std::string::npos; });
        if (followed && !marked) {
            ++unmarked;
            lines.push_back(line);
        }
    }
    for (std::string tag : {"ZONE", "CONTROLLER", "CARDTYPE"}) {
        for (std::string value : {"DECK", "PLAY", "HAND", "1", "2", "HERO", "MINION"}) {
            lines.push_back("D 20:16:43.0000000 GameState.DebugPrintPower() -         tag=" + tag + " value=" + value);
        }
    }
    std::uint64_t counted = 0;
    std::uint64_t decoded = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations;
        for (const auto& line : lines) benchmark::DoNotOptimize(lorvane::capture::decode_power_line(line));
        counted += allocations - before;
        decoded += lines.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(decoded));
    state.counters["allocs_per_line"] = decoded == 0 ? 0.0 : static_cast<double>(counted) / static_cast<double>(decoded);
    state.counters["unfollowed"] = static_cast<double>(unfollowed);
    state.counters["unmarked"] = static_cast<double>(unmarked);
}
BENCHMARK(BM_ConstantClassAllocations);

}  // namespace
