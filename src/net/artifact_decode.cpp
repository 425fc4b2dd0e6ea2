#include "net/artifact_decode.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lorvane::net {

namespace {

// Decompressed output held in chunks that never add up to more than the cap,
// so a bomb costs at most the cap and never a reallocation of the whole.
class BoundedOutput {
public:
    // `expected` sizes the first chunk when the caller knows the likely
    // output size (the gzip trailer's), so that a whole member lands in one
    // chunk and is returned without a copy.
    explicit BoundedOutput(std::uint64_t cap, std::uint64_t expected = 0)
        : cap_(cap), next_size_(static_cast<std::size_t>(std::max<std::uint64_t>(FIRST_CHUNK, expected))) {}

    // Room for the next inflate call; zero bytes once the cap is reached.
    std::pair<Bytef*, uInt> space() {
        if (total_ >= cap_) return {nullptr, 0};
        if (chunks_.empty() || used_ == chunks_.back().size()) {
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(cap_ - total_, next_size_));
            next_size_ = std::min<std::size_t>(next_size_ * 2, MAX_CHUNK);
            chunks_.emplace_back();
            chunks_.back().resize(size);
            used_ = 0;
        }
        std::string& chunk = chunks_.back();
        const std::size_t room = std::min<std::size_t>(chunk.size() - used_, UINT_MAX);
        return {reinterpret_cast<Bytef*>(chunk.data() + used_), static_cast<uInt>(room)};
    }

    void commit(std::size_t count) {
        used_ += count;
        total_ += count;
    }

    [[nodiscard]] std::uint64_t total() const noexcept { return total_; }

    std::string take() {
        if (chunks_.empty()) return {};
        chunks_.back().resize(used_);
        if (chunks_.size() == 1) return std::move(chunks_.front());
        std::string out;
        out.reserve(static_cast<std::size_t>(total_));
        for (std::string& chunk : chunks_) {
            out += chunk;
            std::string().swap(chunk);
        }
        return out;
    }

private:
    static constexpr std::size_t FIRST_CHUNK = 65536;
    static constexpr std::size_t MAX_CHUNK = 4194304;

    std::uint64_t cap_;
    std::uint64_t total_ = 0;
    std::size_t used_ = 0;
    std::size_t next_size_;
    std::vector<std::string> chunks_;
};

enum class InflateEnd { complete, truncated, over_cap, corrupt };

struct Inflated {
    InflateEnd end = InflateEnd::complete;
    std::string message;  // zlib's description of a corrupt stream
    std::string bytes;
};

class GzipStream {
public:
    GzipStream() {
        // 16 + MAX_WBITS: gzip header and trailer required; zlib and raw
        // deflate streams are refused.
        const int rc = inflateInit2(&stream_, 16 + MAX_WBITS);
        if (rc != Z_OK) throw ValueError(stream_.msg != nullptr ? stream_.msg : zError(rc));
    }
    ~GzipStream() { inflateEnd(&stream_); }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    z_stream* get() noexcept { return &stream_; }

private:
    z_stream stream_{};
};

// Expands gzip data in input slices of GZIP_INPUT_SLICE bytes, keeping at most
// `cap` bytes of output. With `all_members` the members that follow the first
// are read too (the stream is reset between them); otherwise what follows the
// first member is ignored.
// The size a single-member gzip stream declares in its trailer (ISIZE, the
// length modulo 2^32) plus one, so that the member's end fits the same chunk;
// never beyond the cap nor beyond what deflate can expand the input to, so a
// forged trailer costs no more memory than a real stream could.
std::uint64_t trailer_size_hint(std::string_view input, std::uint64_t cap) {
    constexpr std::size_t GZIP_MINIMUM = 18;
    constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;
    if (input.size() < GZIP_MINIMUM) return 0;
    std::uint64_t declared = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        declared |= static_cast<std::uint64_t>(static_cast<unsigned char>(input[input.size() - 4 + k])) << (8 * k);
    }
    return std::min({declared + 1, cap, static_cast<std::uint64_t>(input.size()) * DEFLATE_MAX_RATIO});
}

Inflated inflate_bounded(std::string_view input, std::uint64_t cap, bool all_members) {
    GzipStream gzip;
    z_stream* zs = gzip.get();
    BoundedOutput out(cap, all_members ? 0 : trailer_size_hint(input, cap));
    Inflated result;
    std::size_t position = 0;
    bool member_ended = false;
    while (position < input.size()) {
        if (member_ended) {
            if (!all_members) break;
            inflateReset(zs);
            member_ended = false;
        }
        const std::size_t slice = std::min(GZIP_INPUT_SLICE, input.size() - position);
        zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + position));
        zs->avail_in = static_cast<uInt>(slice);
        while (true) {
            auto [room, room_size] = out.space();
            if (room_size == 0) {
                result.end = InflateEnd::over_cap;
                return result;
            }
            zs->next_out = room;
            zs->avail_out = room_size;
            const int rc = inflate(zs, Z_NO_FLUSH);
            out.commit(room_size - zs->avail_out);
            if (rc == Z_STREAM_END) {
                member_ended = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                result.end = InflateEnd::corrupt;
                result.message = zs->msg != nullptr ? zs->msg : zError(rc);
                return result;
            }
            // Z_OK with output room left, or no progress: this slice is used up.
            if (rc == Z_BUF_ERROR || (zs->avail_in == 0 && zs->avail_out != 0)) break;
        }
        position += slice - zs->avail_in;
        if (out.total() >= cap) {
            result.end = InflateEnd::over_cap;
            return result;
        }
    }
    if (!member_ended) {
        result.end = InflateEnd::truncated;
        return result;
    }
    result.bytes = out.take();
    return result;
}

std::string hex_prefix(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < std::min(bytes.size(), SHOWN_PREFIX_BYTES); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 0x0f];
    }
    return text;
}

// Offset of the first byte that does not start well-formed UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const auto decoded = utf8::decode(text, at);
        if (decoded.length == 0) return at;
        at += decoded.length;
    }
    return std::nullopt;
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

bool has_gzip_signature(std::string_view bytes) noexcept {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B;
}

BoundedArtifactDecoder::BoundedArtifactDecoder(ErrorRaiser raiser) : raiser_(std::move(raiser)) {}

void BoundedArtifactDecoder::fail(const std::string& text) const {
    if (raiser_) raiser_(text);
    throw ValueError(text);
}

std::string BoundedArtifactDecoder::gunzip_one(std::string_view bytes, std::int64_t bound) const {
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(1, bound));
    Inflated inflated = inflate_bounded(bytes, limit + 1, false);
    switch (inflated.end) {
        case InflateEnd::over_cap: fail(std::string(GZIP_EXPANDS_BEYOND));
        case InflateEnd::truncated: fail(std::string(GZIP_TRUNCATED));
        case InflateEnd::corrupt: fail(std::string(GZIP_CORRUPT_PREFIX) + inflated.message);
        case InflateEnd::complete: break;
    }
    return std::move(inflated.bytes);
}

std::string BoundedArtifactDecoder::unwrap_public(std::string_view bytes, std::int64_t bound, const Gunzip& gunzip) const {
    std::string value(bytes);
    int layers = 0;
    while (has_gzip_signature(value)) {
        if (layers == MAX_GZIP_LAYERS) fail(std::string(TOO_MANY_GZIP_LAYERS));
        value = gunzip ? gunzip(value, bound) : gunzip_one(value, bound);
        ++layers;
    }
    return value;
}

Value BoundedArtifactDecoder::public_json(std::string_view bytes, const Unwrap& unwrap) const {
    const std::string data = unwrap ? unwrap(bytes) : unwrap_public(bytes);
    const std::size_t start = std::string_view(data).starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    if (const auto offset = first_invalid_utf8(data, start)) {
        fail(std::string(NOT_UTF8_PREFIX) + hex_prefix(data) + std::string(NOT_UTF8_ERROR) +
             std::string(NOT_UTF8_OFFSET) + std::to_string(*offset) + ")");
    }
    try {
        return parse_json(std::string_view(data).substr(start));
    } catch (const ValueError& e) {
        fail(std::string(INVALID_JSON_PREFIX) + e.what());
    }
}

Value BoundedArtifactDecoder::signed_json(std::string_view bytes, const Value& ticket, std::int64_t max_expanded) const {
    const auto declared_size = read_int(ticket["bytes"]);
    const Value& declared_hash = ticket["sha256"];
    if (!declared_size || *declared_size < 0 || static_cast<std::uint64_t>(*declared_size) != bytes.size() ||
        !declared_hash.is_string() || declared_hash.as_string() != sha256_hex(bytes)) {
        throw ValueError(std::string(SIGNED_MISMATCH));
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(0, max_expanded));
    if (!has_gzip_signature(bytes)) {
        if (max_expanded < 0 || bytes.size() > limit) throw ValueError(std::string(SIGNED_EXCEEDS));
        return parse_json(bytes);
    }
    Inflated inflated = inflate_bounded(bytes, limit + 1, true);
    switch (inflated.end) {
        case InflateEnd::over_cap: throw ValueError(std::string(SIGNED_EXCEEDS));
        case InflateEnd::truncated: throw ValueError(std::string(SIGNED_GZIP_TRUNCATED));
        case InflateEnd::corrupt: throw ValueError(inflated.message);
        case InflateEnd::complete: break;
    }
    if (max_expanded < 0 || inflated.bytes.size() > limit) throw ValueError(std::string(SIGNED_EXCEEDS));
    return parse_json(inflated.bytes);
}

}  // namespace lorvane::net
