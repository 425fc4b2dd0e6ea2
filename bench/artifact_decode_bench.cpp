// Bounded gzip decoding: throughput on JSON-like text and the cost of refusing
// a decompression bomb (time and peak memory growth).
//
// Target: refusing 1 GiB of gzipped zeros under a 64 MiB bound grows the peak
// resident set by at most 1.1 x the bound (counter growth_per_bound <= 1.1).

#include <benchmark/benchmark.h>

#include "peak_memory.h"
#include <zlib.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "net/artifact_decode.h"

namespace {

using lorvane::bench::peak_rss_kib;
using lorvane::bench::reset_peak_rss;

// Both benchmarks build their gzip input once, in function-local statics ahead of the timed loop,
// through the streaming compressor, and pass it to BoundedArtifactDecoder::gunzip_one with a byte
// bound. One expects the full text back; the other expects a ValueError and compares the process's
// peak memory before and after the loop.
constexpr std::size_t MIB = 1048576;

// Gzips what `next` hands out piece by piece (an empty piece ends the input),
// so the uncompressed whole never has to exist in memory.
std::string gzip_stream(const std::function<std::string_view()>& next, int level) {
    z_stream zs{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib");
    }
    std::string out;
    std::string buffer(MIB, '\0');
    bool finished = false;
    while (!finished) {
        const std::string_view piece = next();
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        zs.avail_in = static_cast<uInt>(piece.size());
        const int flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        // A full output buffer means more output may be waiting, so deflate runs again before the
        // next piece is fetched; the current piece's bytes must stay valid until then. After the
        // empty piece, Z_FINISH is repeated until Z_STREAM_END, so next is not called again.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            rc = deflate(&zs, flush);
            out.append(buffer.data(), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        finished = rc == Z_STREAM_END;
    }
    deflateEnd(&zs);
    return out;
}

std::string json_like_text(std::size_t size) {
    std::string text = "[";
    // A row takes at most 61 bytes, so stopping 64 short keeps the text below size; size must be
    // at least 64 because the subtraction is unsigned. The multiplier scatters the ids: row 1 gets
    // 2654435761 % 1000003 = 427799.
    for (std::size_t i = 0; text.size() < size - 64; ++i) {
        text += R"({"id":)" + std::to_string(i * 2654435761u % 1000003) + R"(,"name":"card_)" + std::to_string(i % 9973) +
                R"(","cost":)" + std::to_string(i % 11) + R"(,"tags":["a","b"]},)";
    }
    text.back() = ']';
    return text;
}

void BM_GunzipJsonLikeText(benchmark::State& state) {
    static const std::string text = json_like_text(64 * MIB);
    static const std::string zipped = [] {
        bool given = false;
        return gzip_stream(
            [&]() -> std::string_view {
                if (given) return {};
                given = true;
                return text;
            },
            6);
    }();
    const lorvane::net::BoundedArtifactDecoder decoder;
    for (auto _ : state) {
        // The bound is the exact output length, so a decoder that refused output equal to its
        // bound would fail here.
        std::string out = decoder.gunzip_one(zipped, static_cast<std::int64_t>(text.size()));
        benchmark::DoNotOptimize(out.data());
        if (out.size() != text.size()) state.SkipWithError("wrong output size");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["compressed_MiB"] = static_cast<double>(zipped.size()) / MIB;
}
BENCHMARK(BM_GunzipJsonLikeText)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefuseGzipBomb(benchmark::State& state) {
    static const std::string bomb = [] {
        const std::string zeros(MIB, '\0');
        int pieces = 1024;  // 1 GiB in all
        // Calls 1 to 1024 return the same 1 MiB block; call 1025 finds pieces at 0 and returns the
        // empty view that ends the stream.
        return gzip_stream([&]() -> std::string_view { return pieces-- > 0 ? std::string_view(zeros) : std::string_view(); },
                           9);
    }();
    constexpr std::int64_t bound = 64 * MIB;
    const lorvane::net::BoundedArtifactDecoder decoder;
    // The reset has to follow the building of the bomb, whose memory use could otherwise raise the
    // starting peak and hide growth in the loop. If it fails, peak_was_reset is 0 and the growth
    // may read too low.
    const bool reset = reset_peak_rss();
    const long before = peak_rss_kib();
    for (auto _ : state) {
        try {
            (void)decoder.gunzip_one(bomb, bound);
            state.SkipWithError("the bomb was not refused");
        } catch (const lorvane::ValueError& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
    // The peak is in KiB: a rise of 65536 gives 67108864 bytes, which is a growth_per_bound of
    // 1.0.
    const double growth = static_cast<double>(peak_rss_kib() - before) * 1024.0;
    state.counters["bomb_input_MiB"] = static_cast<double>(bomb.size()) / MIB;
    state.counters["peak_growth_MiB"] = growth / MIB;
    state.counters["growth_per_bound"] = growth / static_cast<double>(bound);
    state.counters["peak_was_reset"] = reset ? 1 : 0;
}
BENCHMARK(BM_RefuseGzipBomb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
