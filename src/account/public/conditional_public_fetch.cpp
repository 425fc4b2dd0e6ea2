/*
 * Sends one GET and turns the answer into either an unchanged mark or a bounded, unwrapped body.
 * fetch asks for the origin anew on each request, adds the kept entity tag when it can travel in a
 * header, and checks size twice: the body as received, then the body after gzip unwrapping. The
 * fetcher keeps no tag between calls, so the caller holds it and passes it back.
 */
#include "account/public/conditional_public_fetch.h"

#include <utility>

#include "account/server/api_error.h"
#include "account/server/api_error_decode.h"
#include "base/utf8.h"

namespace lorvane::account {

namespace {

[[noreturn]] void raise_fetch_api_error(const std::string& text) { throw ApiError(text); }

}  // namespace

std::string etag_from_header(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Each byte is one Latin-1 code point, so 0xE9 becomes the two UTF-8 bytes C3 A9 and the tag
    // stays valid text.
    for (char c : bytes) utf8::append(text, static_cast<unsigned char>(c));
    return text;
}

std::optional<std::string> etag_to_header(std::string_view etag) {
    if (etag.empty()) return std::nullopt;
    std::string bytes;
    bytes.reserve(etag.size());
    for (std::size_t at = 0; at < etag.size();) {
        const utf8::Decoded decoded = utf8::decode(etag, at);
        // Above 0xFF there is no Latin-1 byte, and CR, LF or NUL would break the header line. A
        // decoded length of 0 must also stop here, or the loop would never advance.
        if (decoded.length == 0 || decoded.code_point > 0xFF || decoded.code_point == U'\r' ||
            decoded.code_point == U'\n' || decoded.code_point == U'\0') {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(decoded.code_point));
        at += decoded.length;
    }
    return bytes;
}

ConditionalPublicFetcher::ConditionalPublicFetcher(OriginProvider origin,
                                                   std::shared_ptr<const net::HttpsTransport> transport,
                                                   Unwrap unwrap, ErrorRaiser raise, std::int64_t undeclared_limit)
    : origin_(std::move(origin)),
      transport_(transport ? std::move(transport) : net::shared_transport()),
      unwrap_(std::move(unwrap)),
      raise_(raise ? std::move(raise) : ErrorRaiser(&raise_fetch_api_error)),
      undeclared_limit_(undeclared_limit) {
    if (!unwrap_) {
        // The default unwrapper raises ApiError itself, so a custom raiser does not affect its
        // failures.
        unwrap_ = [decoder = net::BoundedArtifactDecoder(&raise_fetch_api_error)](std::string_view bytes,
                                                                           std::int64_t bound) {
            return decoder.unwrap_public(bytes, bound);
        };
    }
}

void ConditionalPublicFetcher::fail(std::string_view text) const {
    const std::string message(text);
    raise_(message);
    // Reached only if the injected raiser returns; fail is declared noreturn and must not come
    // back.
    throw ApiError(message);
}

FetchResult ConditionalPublicFetcher::fetch(std::string_view path, std::string_view etag,
                                            std::optional<std::int64_t> compressed_limit,
                                            std::optional<std::int64_t> uncompressed_limit) const {
    net::Request request{.method = "GET", .url = origin_() + std::string(path)};
    request.headers = {
        {"Accept", std::string(PUBLIC_ACCEPT)},
        {"User-Agent", std::string(PUBLIC_USER_AGENT)},
        {"Accept-Language", std::string(PUBLIC_ACCEPT_LANGUAGE)},
        {"Accept-Encoding", std::string(PUBLIC_ACCEPT_ENCODING)},
    };
    // A tag that cannot be sent is left out, which makes the request unconditional.
    if (auto tag = etag_to_header(etag)) request.headers.add("If-None-Match", std::move(*tag));

    const std::int64_t limit = compressed_limit ? *compressed_limit : undeclared_limit_;
    net::Response response =
        exchange(*transport_, request, {.timeout = PUBLIC_TIMEOUT, .max_body = limit}, {304});
    const std::string answered_tag = etag_from_header(response.headers.get("ETag").value_or(""));
    if (response.status == 304) {
        return FetchResult{nullptr, answered_tag.empty() ? std::string(etag) : answered_tag, true};
    }

    if (!response.body_complete || response.body.size() > static_cast<std::uint64_t>(limit)) {
        fail(compressed_limit ? COMPRESSED_SIZE_EXCEEDED : net::RESPONSE_EXCEEDS_LIMIT);
    }
    std::string body = std::move(response.body);
    if (net::has_gzip_signature(body)) {
        body = unwrap_(body, uncompressed_limit ? *uncompressed_limit : UNDECLARED_LAYER_BOUND);
    }
    // The unwrapper's bound holds for each layer; this checks the final size, and also covers a
    // body that was never gzipped. A negative declared size counts as 0.
    if (uncompressed_limit && body.size() > static_cast<std::uint64_t>(std::max<std::int64_t>(0, *uncompressed_limit))) {
        fail(UNCOMPRESSED_SIZE_EXCEEDED);
    }
    return FetchResult{std::make_shared<const std::string>(std::move(body)), answered_tag, false};
}

}  // namespace lorvane::account
