// One gzip member through the project's reader (zlib, streamed in input
// slices into bounded output chunks) and through zlib alone in one call, under
// the same output bound. Where zlib refuses the stream the reader refuses it
// too, with zlib's words for a corrupt stream; where zlib reads it within the
// bound the reader gives the same bytes; where zlib's output reaches past the
// bound the reader says so. The first byte's low five bits pick the bound
// (1 byte to 1 MiB). With its top bit clear the rest is the member; with it
// set the rest is raw deflate data, wrapped in a plain gzip header and a
// trailer that fits what libdeflate (else zlib) expands it to, so that a
// stream only one of the two libraries accepts reaches the reader with a
// trailer it checks out (neither library is instrumented, so the fuzzer could
// not find such streams through the trailer's checksum).

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "net/artifact_decode.h"

namespace {

namespace net = lorvane::net;
using lorvane::fuzz::require;

struct ZlibOutcome {
    enum class End { complete, truncated, over_bound, corrupt };
    End end = End::complete;
    std::string bytes;
    std::string message;
};

// zlib alone: the first member, at most `bound` + 1 bytes of output (which
// is past the bound), whatever follows the member ignored.
ZlibOutcome zlib_member(std::string_view input, std::size_t bound) {
    ZlibOutcome outcome;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) std::abort();
    outcome.bytes.resize(bound + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(outcome.bytes.data());
    stream.avail_out = static_cast<uInt>(outcome.bytes.size());
    // A call that fails is corrupt whatever it wrote; a full buffer before a
    // call, or a member ending past the bound, is past the bound.
    for (;;) {
        if (stream.avail_out == 0) {
            outcome.end = ZlibOutcome::End::over_bound;
            break;
        }
        const int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            const std::size_t produced = outcome.bytes.size() - stream.avail_out;
            if (produced > bound) {
                outcome.end = ZlibOutcome::End::over_bound;
            } else {
                outcome.bytes.resize(produced);
            }
            break;
        }
        if (rc == Z_BUF_ERROR) {
            outcome.end = ZlibOutcome::End::truncated;
            break;
        }
        if (rc != Z_OK) {
            outcome.end = ZlibOutcome::End::corrupt;
            outcome.message = stream.msg != nullptr ? stream.msg : zError(rc);
            break;
        }
    }
    inflateEnd(&stream);
    return outcome;
}

// Raw deflate data expanded by libdeflate, else by zlib; nothing when both
// refuse it (or it expands past 2 MiB, beyond every bound here).
std::optional<std::string> raw_inflate(std::string_view deflate) {
    static std::vector<char> out(std::size_t{1} << 21);
    static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor, deflate.data(), deflate.size(), out.data(), out.size(),
                                      &produced) == LIBDEFLATE_SUCCESS) {
        return std::string(out.data(), produced);
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflate.data()));
    stream.avail_in = static_cast<uInt>(deflate.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int end = inflate(&stream, Z_FINISH);
    produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    if (end != Z_STREAM_END) return std::nullopt;
    return std::string(out.data(), produced);
}

// The raw deflate data as a plain gzip member.
std::string wrapped(std::string_view deflate) {
    std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    member.append(deflate);
    const std::optional<std::string> plain = raw_inflate(deflate);
    const std::string_view bytes = plain ? std::string_view(*plain) : std::string_view();
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (const std::uint32_t word : {crc, length}) {
        for (int k = 0; k < 4; ++k) member.push_back(static_cast<char>((word >> (8 * k)) & 0xFF));
    }
    return member;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t bound = std::size_t{1} << ((data[0] & 0x1FU) % 21);
    const std::string_view rest = lorvane::fuzz::as_text(data + 1, size - 1);
    const std::string member = (data[0] & 0x80U) != 0 ? wrapped(rest) : std::string(rest);
    const ZlibOutcome zlib = zlib_member(member, bound);
    std::string read;
    std::string refusal;
    try {
        read = net::BoundedArtifactDecoder().gunzip_one(member, static_cast<std::int64_t>(bound));
    } catch (const lorvane::ValueError& error) {
        refusal = error.what();
    }
    switch (zlib.end) {
        case ZlibOutcome::End::complete:
            require(refusal.empty(), "a member zlib reads is read");
            require(read == zlib.bytes, "both decoders give the same bytes");
            break;
        case ZlibOutcome::End::over_bound:
            require(refusal == net::GZIP_EXPANDS_BEYOND, "a member past the bound is refused as too large");
            break;
        case ZlibOutcome::End::truncated:
            require(refusal == net::GZIP_TRUNCATED, "a member zlib finds cut short is refused as truncated");
            break;
        case ZlibOutcome::End::corrupt:
            require(refusal == std::string(net::GZIP_CORRUPT_PREFIX) + zlib.message,
                    "a member zlib refuses is refused with zlib's words");
            break;
    }
    return 0;
}
