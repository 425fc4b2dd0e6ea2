// The updater's hashing and signature check. Goals: sha256_file_hex of a
// 256 MiB file reaches at least 0.8 of the in-memory sha256_hex rate per
// byte; the canonical bytes plus the Ed25519 check of a 64 KiB payload run at
// least 2,000 times a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>

#include "base/ed25519.h"
#include "base/sha256.h"
#include "features/update/release.h"
#include "features/update/release_json.h"
#include "support/ed25519_keys.h"

namespace {

namespace fs = std::filesystem;

// Measures hashing throughput for a file and for memory, and the rate of serialising and verifying
// a signed payload. Inputs are built before the timed loops: random_bytes feeds the hash
// benchmarks from a fixed seed, so runs hash identical data, and the payload benchmarks parse
// their JSON once. The file and memory sizes differ, so their results are compared per byte.
std::string random_bytes(std::size_t size) {
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    // Fills whole 8-byte words only; a remainder stays zero, so 20 bytes would end in four zeros.
    // The sizes used here are multiples of 8.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b) bytes[i + static_cast<std::size_t>(b)] = static_cast<char>(word >> (8 * b));
    }
    return bytes;
}

void BM_Sha256File256MiB(benchmark::State& state) {
    const fs::path path = fs::temp_directory_path() / ("lorvane-update-bench-" + std::to_string(::getpid()) + ".bin");
    {
        // The enclosing block closes the stream before file_size runs; otherwise buffered bytes
        // could be missing from the count.
        const std::string block = random_bytes(16 * 1048576);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 16; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::sha256_file_hex(path));
    state.SetBytesProcessed(state.iterations() * size);
    fs::remove(path);
}
BENCHMARK(BM_Sha256File256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sha256Memory64MiB(benchmark::State& state) {
    const std::string bytes = random_bytes(64 * 1048576);
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::sha256_hex(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256Memory64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SigningBytesAndVerify64KiB(benchmark::State& state) {
    std::string payload = R"({"schema_version": 1, "product": "Lorvane", "channel": "stable", "version": "1.2.19", "notes": [)";
    // Stops 64 bytes short of 64 KiB, which leaves room for the last entry and the closing
    // brackets. The entries mix a non-ASCII letter with an escaped newline, so serialising has
    // more than plain ASCII to handle.
    for (int i = 0; payload.size() < 64 * 1024 - 64; ++i) {
        payload += (i > 0 ? ", " : "") + std::string("{\"line\": ") + std::to_string(i) + ", \"text\": \"fixed é\\n\"}";
    }
    payload += "]}";
    const lorvane::update::ReleaseJson tree = lorvane::update::parse_release_json(payload);
    const lorvane::test::Ed25519Key key;
    const std::string public_key = key.public_key();
    const std::string signature = key.sign(lorvane::update::signing_bytes(tree));
    for (auto _ : state) {
        // Serialises again in every pass because that cost belongs to the measured check; parsing
        // and signing do not.
        const bool ok = lorvane::ed25519_verify(public_key, signature, lorvane::update::signing_bytes(tree));
        // A rejected signature may return early, so its speed must not pass for a verification
        // rate.
        if (!ok) state.SkipWithError("signature did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_SigningBytesAndVerify64KiB)->Unit(benchmark::kMicrosecond);

// The two halves apart.
void BM_SigningBytesOnly64KiB(benchmark::State& state) {
    std::string payload = R"({"notes": [)";
    for (int i = 0; payload.size() < 64 * 1024 - 64; ++i) {
        payload += (i > 0 ? ", " : "") + std::string("{\"line\": ") + std::to_string(i) + ", \"text\": \"fixed é\\n\"}";
    }
    payload += "]}";
    const lorvane::update::ReleaseJson tree = lorvane::update::parse_release_json(payload);
    // Subtracting this time from the combined benchmark gives roughly the cost of the signature
    // check, as the payloads are nearly the same size.
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::update::signing_bytes(tree));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SigningBytesOnly64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
