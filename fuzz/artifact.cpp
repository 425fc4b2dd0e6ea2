// Downloaded artifact bytes: gzip layers under an output bound, then strict
// UTF-8 JSON; and presigned objects checked against their own size and digest.
// A bound that was hit must end with the bound's error, never with more
// output than the bound.

#include <string>

#include "base/sha256.h"
#include "base/value.h"
#include "fuzz_input.h"
#include "net/artifact_decode.h"

namespace {

using lorvane::Value;
using lorvane::fuzz::refusable;
using lorvane::fuzz::require;
using lorvane::net::BoundedArtifactDecoder;

// Small bounds, so that a short input can already be a gzip bomb.
constexpr std::int64_t LAYER_BOUND = 65536;
constexpr std::int64_t SIGNED_BOUND = 262144;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    const BoundedArtifactDecoder decoder;
    refusable([&] {
        const std::string layer = decoder.gunzip_one(bytes, LAYER_BOUND);
        require(static_cast<std::int64_t>(layer.size()) <= LAYER_BOUND, "one gzip layer stays within its bound");
    });
    refusable([&] {
        const std::string plain = decoder.unwrap_public(bytes, LAYER_BOUND);
        require(static_cast<std::int64_t>(plain.size()) <= std::max<std::int64_t>(LAYER_BOUND, size),
                "unwrapped bytes stay within the bound");
    });
    refusable([&] {
        const auto unwrap = [&](std::string_view body) { return decoder.unwrap_public(body, LAYER_BOUND); };
        (void)decoder.public_json(bytes, unwrap);
    });
    refusable([&] {
        const Value ticket = Value::map({{"bytes", Value(static_cast<std::int64_t>(size))},
                                         {"sha256", Value(lorvane::sha256_hex(bytes))}});
        (void)decoder.signed_json(bytes, ticket, SIGNED_BOUND);
    });
    return 0;
}
