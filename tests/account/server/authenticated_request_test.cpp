/*
 * Checks how an account request gets its headers and body, and when the bearer token may travel
 * with it. The decorator compares the origin of the request URL with the API origin and puts any
 * Authorization into the unredirected headers, so the helper below looks there and also fails a
 * test that finds it among the ordinary ones. The later tests build whole requests from a base,
 * token, method and path, then check the default headers, the encoded body and the origin
 * comparison by itself.
 */
#include "account/server/authenticated_request.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/json.h"

namespace lorvane::account {
namespace {

constexpr std::string_view API = "https://api.example.com";

std::optional<std::string> authorization(const net::Request& request) {
    EXPECT_FALSE(request.headers.contains("Authorization")) << "Authorization must never be a redirected header";
    return request.unredirected_headers.get("Authorization");
}

TEST(AuthenticatedRequest, BearerOnlyForTheOwnOrigin) {
    EXPECT_EQ(AUTHORIZATION, "Authorization");
    EXPECT_EQ(BEARER_PREFIX, "Bearer ");
    struct Case {
        std::string url;
        std::optional<std::string> supplied;
        std::string token;
        std::string scope;
        std::optional<std::string> sent;
    };
    const std::string auth = std::string(AUTHENTICATED_SCOPE);
    const Case cases[] = {
        {"https://api.example.com/api/me", std::nullopt, "T", auth, "Bearer T"},
        {"https://api.example.com:443/x", std::nullopt, "T", auth, "Bearer T"},
        {"https://API.example.com/x", std::nullopt, "T", auth, "Bearer T"},
        {"HTTPS://api.EXAMPLE.com/x?q=1#f", std::nullopt, "T", auth, "Bearer T"},
        {"https://api.example.com:8443/x", std::nullopt, "T", auth, std::nullopt},
        {"http://api.example.com/x", std::nullopt, "T", auth, std::nullopt},
        {"http://api.example.com:443/x", std::nullopt, "T", auth, std::nullopt},
        {"https://api.example.com/x", "Basic abc", "T", auth, "Bearer T"},
        {"https://api.example.com/x", "Basic abc", "", auth, "Basic abc"},
        {"https://other.example/x", "Basic abc", "T", auth, std::nullopt},
        {"https://api.example.com/x", std::nullopt, "T", "public", std::nullopt},
        {"https://api.example.com/x", std::nullopt, "", auth, std::nullopt},
        // Hosts hidden behind user information or a port that is not one.
        {"https://api.example.com@other.example/x", std::nullopt, "T", auth, std::nullopt},
        {"https://api.example.com:x443/x", std::nullopt, "T", auth, std::nullopt},
        {"https://api.example.com:99999/x", std::nullopt, "T", auth, std::nullopt},
        {"api.example.com/x", std::nullopt, "T", auth, std::nullopt},
    };
    for (const Case& c : cases) {
        net::Request request;
        request.url = c.url;
        request.headers.add("X-Keep", "1");
        // The lower-case spelling makes the decorator find the header without regard to case. If
        // it missed it, the comparison with X-Keep alone would fail, because the old entry would
        // still sit in the ordinary headers.
        if (c.supplied) request.headers.add("authorization", *c.supplied);
        const net::Request decorated = AuthenticatedRequestDecorator::decorate(request, c.token, API, c.scope);
        EXPECT_EQ(authorization(decorated), c.sent) << c.url << " " << c.scope;
        EXPECT_EQ(decorated.url, c.url);
        EXPECT_EQ(decorated.headers, net::Headers({{"X-Keep", "1"}}));
    }
    // A caller's unredirected Authorization is handled the same way.
    net::Request request;
    request.url = "https://other.example/x";
    request.unredirected_headers.add("Authorization", "Basic abc");
    EXPECT_EQ(authorization(AuthenticatedRequestDecorator::decorate(request, "T", API)), std::nullopt);
}

// Base and path are joined as plain text, so the origin has to be judged on the finished URL. A
// path of ".evil.example/x" extends the host to api.example.com.evil.example, and
// "@evil.example/x" turns the API host into user information. Neither result matches the base, so
// the token stays out.
TEST(AuthenticatedRequest, PathsThatChangeTheHostGetNoBearer) {
    const net::Request request = AuthenticatedRequestDecorator::request(API, "T", "GET", ".evil.example/x");
    EXPECT_EQ(request.url, "https://api.example.com.evil.example/x");
    EXPECT_EQ(authorization(request), std::nullopt);
    const net::Request at = AuthenticatedRequestDecorator::request(API, "T", "GET", "@evil.example/x");
    EXPECT_EQ(authorization(at), std::nullopt);
    const net::Request own = AuthenticatedRequestDecorator::request(API, "T", "GET", "/api/me?x=1");
    EXPECT_EQ(own.url, "https://api.example.com/api/me?x=1");
    EXPECT_EQ(authorization(own), "Bearer T");
}

TEST(AuthenticatedRequest, HeaderSet) {
    EXPECT_EQ(ACCOUNT_USER_AGENT,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/153.0.0.0 Safari/537.36 Lorvane/1.0");
    const net::Headers fixed = {
        {"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"User-Agent", std::string(ACCOUNT_USER_AGENT)},
        {"Accept-Language", "en-US,en;q=0.9"},
    };
    const net::Request plain = AuthenticatedRequestDecorator::request(API, "T", "GET", "/x");
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.headers, fixed);
    EXPECT_EQ(plain.unredirected_headers, net::Headers({{"Authorization", "Bearer T"}}));
    EXPECT_FALSE(plain.body);

    // A caller's header replaces the default of the same name, ignoring case, and the last
    // duplicate wins: "text/other" gives way to "text/plain" and no application/json Accept
    // remains. Names without a default, such as X-Trace, are added. The empty token leaves the
    // unredirected headers empty.
    const net::Request custom = AuthenticatedRequestDecorator::request(
        API, "", "DELETE", "/x", {}, {{"accept", "text/other"}, {"X-Trace", "7"}, {"accept", "text/plain"}});
    const net::Headers expected = {
        {"accept", "text/plain"},
        {"Content-Type", "application/json"},
        {"User-Agent", std::string(ACCOUNT_USER_AGENT)},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"X-Trace", "7"},
    };
    EXPECT_EQ(custom.headers, expected);
    EXPECT_TRUE(custom.unredirected_headers.empty());
}

TEST(AuthenticatedRequest, Bodies) {
    struct Case {
        RequestData data;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {std::monostate{}, std::nullopt},
        {RawBytes{std::string("\x00\xff raw", 6)}, std::string("\x00\xff raw", 6)},
        {parse_json(R"({"name":"é","e":"😀","n":[1,2.5,true,null]})"),
         R"({"name":"\u00e9","e":"\ud83d\ude00","n":[1,2.5,true,null]})"},
        {Value::map({{"b", 1}, {"a", 2}}), R"({"b":1,"a":2})"},
        {Value::map({}), "{}"},
    };
    for (const Case& c : cases) {
        const net::Request request = AuthenticatedRequestDecorator::request(API, "T", "POST", "/x", c.data);
        EXPECT_EQ(request.body, c.body);
    }
}

TEST(AuthenticatedRequest, SameOrigin) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // An omitted or empty port counts as the scheme's default, 443 or 80. A URL whose origin
    // cannot be read, through a bad port, a missing scheme or an empty host, equals nothing, not
    // even the identical text, so two unreadable URLs can never pass as the same origin.
    const Case cases[] = {
        {"https://a.example", "https://A.EXAMPLE:443/path", true},
        {"http://a.example", "http://a.example:80", true},
        {"http://[::1]:9/x", "http://[::1]:9", true},
        {"http://[::1]:9", "http://[::1]:10", false},
        {"https://a.example", "http://a.example:443", false},
        {"https://a.example:", "https://a.example", true},
        {"https://a.example:x", "https://a.example:x", false},
        {"a.example", "a.example", false},
        {"https://", "https://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace lorvane::account
