#pragma once

// The token-free GET of every public read: fixed request headers, an optional
// entity tag, byte bounds on the body as it arrives and on every gzip layer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/artifact_decode.h"
#include "net/https.h"

namespace lorvane::account {

inline constexpr std::string_view COMPRESSED_SIZE_EXCEEDED = "Public artifact exceeds its declared compressed size";
inline constexpr std::string_view UNCOMPRESSED_SIZE_EXCEEDED = "Public artifact exceeds its declared uncompressed size";

inline constexpr std::string_view PUBLIC_ACCEPT = "application/json";
inline constexpr std::string_view PUBLIC_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/153.0.0.0 "
    "Safari/537.36 Lorvane/1.0";
inline constexpr std::string_view PUBLIC_ACCEPT_LANGUAGE = "en-US,en;q=0.9";
inline constexpr std::string_view PUBLIC_ACCEPT_ENCODING = "gzip";
inline constexpr std::chrono::milliseconds PUBLIC_TIMEOUT{30000};

// Bytes read of a public answer that declares no size.
inline constexpr std::int64_t UNDECLARED_BODY_LIMIT = 67108864;
// Output bound of each gzip layer when no uncompressed size is declared.
inline constexpr std::int64_t UNDECLARED_LAYER_BOUND = 536870912;

struct FetchResult {
    // The body after gzip unwrapping; null when unchanged.
    std::shared_ptr<const std::string> body;
    // The answer's ETag, or empty.
    std::string etag;
    bool unchanged = false;
};

class ConditionalPublicFetcher {
public:
    using OriginProvider = std::function<std::string()>;
    // Removes the gzip layers of the bytes, each under the bound.
    using Unwrap = std::function<std::string(std::string_view bytes, std::int64_t bound)>;
    // Throws the error kind with the text.
    using ErrorRaiser = net::BoundedArtifactDecoder::ErrorRaiser;

    // Defaults: the process transport, unwrap_public raising ApiError, and
    // ApiError for the size failures.
    explicit ConditionalPublicFetcher(OriginProvider origin, std::shared_ptr<const net::HttpsTransport> transport = {},
                                      Unwrap unwrap = {}, ErrorRaiser raise = {},
                                      std::int64_t undeclared_limit = UNDECLARED_BODY_LIMIT);

    // GET origin + path. 2xx: the unwrapped body and its ETag. 304: no body,
    // the 304's ETag or else the tag sent, unchanged. Other statuses and
    // transport failures: ApiError (see exchange).
    [[nodiscard]] FetchResult fetch(std::string_view path, std::string_view etag = {},
                                    std::optional<std::int64_t> compressed_limit = std::nullopt,
                                    std::optional<std::int64_t> uncompressed_limit = std::nullopt) const;

private:
    [[noreturn]] void fail(std::string_view text) const;

    OriginProvider origin_;
    std::shared_ptr<const net::HttpsTransport> transport_;
    Unwrap unwrap_;
    ErrorRaiser raise_;
    std::int64_t undeclared_limit_;
};

// An entity tag as this client keeps it: header bytes read as Latin-1, held
// as UTF-8 text.
[[nodiscard]] std::string etag_from_header(std::string_view bytes);
// The header bytes that send a kept entity tag back (Latin-1), or none when
// the tag cannot travel in a header field.
[[nodiscard]] std::optional<std::string> etag_to_header(std::string_view etag);

}  // namespace lorvane::account
