#pragma once

// Turns a server's error answer into an ApiError, and runs one HTTP exchange
// whose failures all come back as ApiError: error statuses decoded from their
// bodies, transport failures as "Cannot reach the server: ".

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "account/server/api_error.h"
#include "base/value.h"
#include "net/https.h"

namespace lorvane::account {

inline constexpr std::string_view SERVER_ERROR_PREFIX = "Server error ";
inline constexpr std::string_view CANNOT_REACH_SERVER_PREFIX = "Cannot reach the server: ";

// Each gzip layer of an error body expands to at most this many bytes.
inline constexpr std::int64_t ERROR_BODY_LAYER_BOUND = 1048576;

// The fields of an error answer. A payload whose "error" member is a map gives
// its "message" (or "Server error " + status) with " [" + code + "]" appended
// when its "code" is not empty, that code and its "details"; any other payload
// gives its "error" member as text (or "Server error " + status) and its
// top-level "code", not appended. Retry-After comes from the headers.
[[nodiscard]] ApiErrorInfo error_fields(const Value& payload, int status, const net::Headers& headers);
[[nodiscard]] ApiError decode_api_error(const Value& payload, int status, const net::Headers& headers);

// Whole seconds of a Retry-After text: a decimal integer with an optional
// sign and blanks around it; negative numbers and anything else (an HTTP
// date, a fraction) are 0, and digits beyond the int64 range saturate.
[[nodiscard]] std::int64_t retry_after_seconds(const std::optional<std::string>& header);

// The JSON payload of an error answer's body, or an empty map when the body
// was cut at its bound, is empty, or does not unwrap, decode or parse.
[[nodiscard]] Value error_payload(const net::HttpStatusError& error);
[[nodiscard]] ApiError status_error(const net::HttpStatusError& error);
[[nodiscard]] ApiError unreachable_error(const net::TransportError& error);

// Opens the request. A status listed in `answered` comes back as a response
// (with the bounded error body); other error statuses and transport failures
// are thrown as ApiError. Other failures reach the caller unchanged.
[[nodiscard]] net::Response exchange(const net::HttpsTransport& transport, const net::Request& request,
                                     const net::OpenOptions& options, std::initializer_list<int> answered = {});

}  // namespace lorvane::account
