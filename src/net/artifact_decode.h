#pragma once

// Turns downloaded bytes into JSON without ever letting decompression produce
// more than a set number of bytes: gzip layers come off under an output bound,
// public JSON is decoded with precise error texts, and a presigned object is
// checked against the size and SHA-256 its ticket declares.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::net {

inline constexpr std::string_view GZIP_EXPANDS_BEYOND = "Public gzip artifact expands beyond the allowed size";
inline constexpr std::string_view GZIP_TRUNCATED = "Truncated gzip public artifact";
inline constexpr std::string_view GZIP_CORRUPT_PREFIX = "Corrupt gzip public artifact: ";
inline constexpr std::string_view TOO_MANY_GZIP_LAYERS = "Public artifact has too many gzip layers";
inline constexpr std::string_view NOT_UTF8_PREFIX = "Public artifact is not UTF-8 JSON after gzip decode (prefix=";
inline constexpr std::string_view NOT_UTF8_ERROR = ", error=";
inline constexpr std::string_view NOT_UTF8_OFFSET = "invalid UTF-8 at byte offset ";
inline constexpr std::string_view INVALID_JSON_PREFIX = "Invalid JSON public artifact: ";
inline constexpr std::string_view SIGNED_MISMATCH = "R2 object checksum/size mismatch";
inline constexpr std::string_view SIGNED_EXCEEDS = "R2 expanded object exceeds limit";
inline constexpr std::string_view SIGNED_GZIP_TRUNCATED = "unexpected end of gzip data";

// Output bound of one gzip layer when none is given.
inline constexpr std::int64_t DEFAULT_LAYER_BOUND = 536870912;
// Compressed input is fed to zlib in slices of this size.
inline constexpr std::size_t GZIP_INPUT_SLICE = 262144;
inline constexpr int MAX_GZIP_LAYERS = 4;
// Bytes of an undecodable body shown (as hex) in the UTF-8 error.
inline constexpr std::size_t SHOWN_PREFIX_BYTES = 8;

// True when the bytes begin with the gzip signature 1F 8B.
[[nodiscard]] bool has_gzip_signature(std::string_view bytes) noexcept;

class BoundedArtifactDecoder {
public:
    // Throws the decoder's error kind with the text. Should it return, a
    // ValueError with the text is thrown instead.
    using ErrorRaiser = std::function<void(const std::string& text)>;
    using Gunzip = std::function<std::string(std::string_view bytes, std::int64_t bound)>;
    using Unwrap = std::function<std::string(std::string_view bytes)>;

    // Default raiser: ValueError.
    explicit BoundedArtifactDecoder(ErrorRaiser raiser = {});

    // One gzip member (gzip header and trailer required) expanded to at most
    // `bound` bytes (a bound below 1 counts as 1); bytes after the member are
    // ignored. Never holds more than bound + 1 bytes of output.
    [[nodiscard]] std::string gunzip_one(std::string_view bytes, std::int64_t bound = DEFAULT_LAYER_BOUND) const;

    // Removes up to MAX_GZIP_LAYERS gzip layers, each under `bound`; bytes that
    // do not begin with the signature come back unchanged. An empty `gunzip`
    // means gunzip_one.
    [[nodiscard]] std::string unwrap_public(std::string_view bytes, std::int64_t bound = DEFAULT_LAYER_BOUND,
                                            const Gunzip& gunzip = {}) const;

    // Unwraps (an empty `unwrap` means unwrap_public with the default bound),
    // drops a UTF-8 byte-order mark, checks UTF-8 strictly and parses the JSON.
    [[nodiscard]] Value public_json(std::string_view bytes, const Unwrap& unwrap = {}) const;

    // A presigned object: size and lower-case SHA-256 must match the ticket's
    // "bytes" and "sha256", gzip members are expanded to at most `max_expanded`
    // bytes, and the result parses as JSON. Every failure here is a plain
    // ValueError, whatever the decoder's raiser.
    [[nodiscard]] Value signed_json(std::string_view bytes, const Value& ticket, std::int64_t max_expanded) const;

private:
    [[noreturn]] void fail(const std::string& text) const;

    ErrorRaiser raiser_;
};

}  // namespace lorvane::net
