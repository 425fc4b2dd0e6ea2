#pragma once

// Builds every account request: the fixed header set, the compact ASCII JSON
// body, and the bearer only for a request that goes to the client's own
// origin, as a header that is never forwarded to a redirect target.

#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"
#include "net/https.h"

namespace lorvane::account {

inline constexpr std::string_view ACCOUNT_ACCEPT = "application/json";
inline constexpr std::string_view ACCOUNT_CONTENT_TYPE = "application/json";
inline constexpr std::string_view ACCOUNT_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/153.0.0.0 "
    "Safari/537.36 Lorvane/1.0";
inline constexpr std::string_view ACCOUNT_ACCEPT_LANGUAGE = "en-US,en;q=0.9";
inline constexpr std::string_view AUTHORIZATION = "Authorization";
inline constexpr std::string_view BEARER_PREFIX = "Bearer ";
// The endpoint scope that carries the bearer.
inline constexpr std::string_view AUTHENTICATED_SCOPE = "authenticated";

// A body sent as the bytes given.
struct RawBytes {
    std::string bytes;
};

// No body, raw bytes, or a tree sent as compact ASCII JSON.
using RequestData = std::variant<std::monostate, RawBytes, Value>;

class AuthenticatedRequestDecorator {
public:
    // URL = origin + path (the path unchanged, with its own query); the fixed
    // headers, then the caller's headers replacing fields of the same name;
    // the body; then `decorate` with the origin as API origin.
    [[nodiscard]] static net::Request request(std::string_view origin, std::string_view token, std::string method,
                                              std::string_view path, const RequestData& data = {},
                                              const net::Headers& headers = {});

    // A copy of the request without any Authorization field. When the scope is
    // "authenticated" and the URL's origin is the API origin, the copy gets
    // Authorization = "Bearer " + token (or, without a token, the value the
    // caller supplied) as an unredirected header.
    [[nodiscard]] static net::Request decorate(const net::Request& request, std::string_view token,
                                               std::string_view api_origin,
                                               std::string_view endpoint_scope = AUTHENTICATED_SCOPE);
};

// True when both URLs name the same (scheme, host, port) origin: scheme and
// host compared in lower case, an absent port read as 443 for https and 80
// otherwise. A URL without a host, or with a port that is not a number, shares
// no origin with anything.
[[nodiscard]] bool same_origin(std::string_view a, std::string_view b);

}  // namespace lorvane::account
