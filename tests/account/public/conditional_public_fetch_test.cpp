/*
 * Checks a fetcher of public files against an HTTP server on the loopback interface. Each fixture
 * test sets up a route, calls fetch, and then looks at the returned body, tag and unchanged flag,
 * at the error thrown, or at the headers the server recorded. The size checks send both bodies and
 * errors through failure_of, so one string comparison covers success and failure. The fetcher
 * reads the fixture's origin through a lambda, so a test that assigns origin redirects later
 * requests.
 */
#include "account/public/conditional_public_fetch.h"

#include <gtest/gtest.h>

#include <functional>

#include "account/server/api_error.h"
#include "account/account_test_kit.h"
#include "net/artifact_decode.h"
#include "support/loopback_server.h"

namespace lorvane::account {
namespace {

using test::Answer;
using test::LoopbackServer;

// The text of the ApiError the call throws, "(none)" when it returns.
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ApiError& error) {
        // Failures checked through this helper arise on the client side, such as a broken size
        // limit, so they must not carry an HTTP status.
        EXPECT_FALSE(error.status()) << error.what();
        return error.what();
    }
    return "(none)";
}

class ConditionalFetch : public ::testing::Test {
protected:
    LoopbackServer server;
    // Declared after server, whose address it needs: members are initialised in declaration order.
    std::string origin = server.url("");
    ConditionalPublicFetcher fetcher{[this] { return origin; }};
};

TEST(ConditionalFetchTexts, FixedTexts) {
    EXPECT_EQ(COMPRESSED_SIZE_EXCEEDED, "Public artifact exceeds its declared compressed size");
    EXPECT_EQ(UNCOMPRESSED_SIZE_EXCEEDED, "Public artifact exceeds its declared uncompressed size");
    EXPECT_EQ(PUBLIC_USER_AGENT,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/153.0.0.0 Safari/537.36 Lorvane/1.0");
    EXPECT_EQ(UNDECLARED_BODY_LIMIT, 64 * 1048576);
}

TEST_F(ConditionalFetch, SendsExactlyThePublicHeaders) {
    server.route("GET", "/manifest", Answer{.headers = {{"ETag", "\"v1\""}}, .body = "{}"});
    const FetchResult plain = fetcher.fetch("/manifest");
    ASSERT_TRUE(plain.body);
    EXPECT_EQ(*plain.body, "{}");
    EXPECT_EQ(plain.etag, "\"v1\"");
    EXPECT_FALSE(plain.unchanged);
    (void)fetcher.fetch("/manifest", "\"v1\"");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole list is compared, so one header too many fails just as a missing one does. Host is
    // the origin without its scheme.
    const test::HeaderList expected = {
        {"Accept", "application/json"},
        {"Accept-Encoding", "gzip"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Host", origin.substr(std::string_view("http://").size())},
        {"User-Agent", std::string(PUBLIC_USER_AGENT)},
    };
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/manifest");
    EXPECT_EQ(requests[0].headers, expected);
    test::HeaderList conditional = expected;
    // Position 4 is just after Host and before User-Agent, which keeps the list in name order.
    conditional.insert(conditional.begin() + 4, {"If-None-Match", "\"v1\""});
    EXPECT_EQ(requests[1].headers, conditional);
}

TEST_F(ConditionalFetch, BoundsTheBodyAndEveryLayer) {
    const std::string kib(1024, 'k');
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::int64_t> compressed;
        std::optional<std::int64_t> uncompressed;
        std::int64_t undeclared_limit;
        std::string result;  // the body, or the failure's text
    };
    // The limit for this body is its own packed size, so the declared compressed size counts bytes
    // as sent, before either layer is removed.
    const std::string twice = test_kit::gzip(test_kit::gzip(kib));
    // The paired rows sit on either side of a limit: 1024 bytes pass and 1025 fail. The
    // uncompressed limit also binds a body without gzip, as the 1025 plain bytes under a
    // compressed limit of 4096 show. A gzip layer that grows to 1024 bytes against a limit of 1023
    // fails with the decoder's own text. Without declared sizes the constructor's cap takes over.
    const Case cases[] = {
        {"exactly the compressed limit", kib, 1024, std::nullopt, UNDECLARED_BODY_LIMIT, kib},
        {"one byte over the compressed limit", kib + "k", 1024, std::nullopt, UNDECLARED_BODY_LIMIT,
         std::string(COMPRESSED_SIZE_EXCEEDED)},
        {"exactly the uncompressed limit", kib, 4096, 1024, UNDECLARED_BODY_LIMIT, kib},
        {"one byte over the uncompressed limit", kib + "k", 4096, 1024, UNDECLARED_BODY_LIMIT,
         std::string(UNCOMPRESSED_SIZE_EXCEEDED)},
        {"two gzip layers", twice, static_cast<std::int64_t>(twice.size()), 1024, UNDECLARED_BODY_LIMIT, kib},
        {"a layer above the uncompressed limit", test_kit::gzip(kib), 4096, 1023, UNDECLARED_BODY_LIMIT,
         std::string(net::GZIP_EXPANDS_BEYOND)},
        {"undeclared, exactly the cap", kib, std::nullopt, std::nullopt, 1024, kib},
        {"undeclared, above the cap", kib + "k", std::nullopt, std::nullopt, 1024,
         std::string(net::RESPONSE_EXCEEDS_LIMIT)},
        {"undeclared, gzip", test_kit::gzip(kib), std::nullopt, std::nullopt, 1024, kib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/artifact", Answer{.body = c.body});
        const ConditionalPublicFetcher bounded([this] { return origin; }, {}, {}, {}, c.undeclared_limit);
        std::string outcome = failure_of([&] {
            const FetchResult result = bounded.fetch("/artifact", "", c.compressed, c.uncompressed);
            // Throwing the body as an error lets it leave failure_of by the same road as a failure
            // text, so the lambda never ends in "(none)".
            throw ApiError(*result.body);
        });
        EXPECT_EQ(outcome, c.result);
    }
    server.route("GET", "/artifact", Answer{.body = kib + "k"});
    EXPECT_EQ(failure_of([&] { (void)fetcher.fetch("/artifact", "", 1024); }),
              "Public artifact exceeds its declared compressed size");
}

TEST_F(ConditionalFetch, NotModifiedKeepsAnEntityTag) {
    server.file("/manifest", "{\"v\":1}");
    const FetchResult first = fetcher.fetch("/manifest");
    EXPECT_EQ(first.etag, LoopbackServer::etag_of("{\"v\":1}"));
    const FetchResult again = fetcher.fetch("/manifest", first.etag);
    EXPECT_TRUE(again.unchanged);
    EXPECT_FALSE(again.body);
    EXPECT_EQ(again.etag, first.etag);

    struct Case {
        const char* name;
        test::HeaderList headers;
        std::string etag;
    };
    // A tag on the 304 replaces the one sent; without it the caller gets its own tag back and can
    // store result.etag in both cases.
    for (const Case& c : {Case{"304 with its own tag", {{"ETag", "\"new\""}}, "\"new\""},
                          Case{"304 without a tag", {}, "\"sent\""}}) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/manifest", Answer{.status = 304, .headers = c.headers});
        const FetchResult result = fetcher.fetch("/manifest", "\"sent\"");
        EXPECT_TRUE(result.unchanged);
        EXPECT_EQ(result.etag, c.etag);
    }
}

TEST_F(ConditionalFetch, EntityTagsTravelAsLatin1) {
    server.route("GET", "/manifest", Answer{.headers = {{"ETag", "\"caf\xe9\""}}, .body = "{}"});
    const FetchResult result = fetcher.fetch("/manifest");
    // The single byte E9 in the header is U+00E9, held in the program as the UTF-8 pair C3 A9 and
    // turned back into one byte when sent.
    EXPECT_EQ(result.etag, "\"caf\xc3\xa9\"");
    (void)fetcher.fetch("/manifest", result.etag);
    // Tags no header field can carry are not sent.
    (void)fetcher.fetch("/manifest", "\"a\nb\"");
    (void)fetcher.fetch("/manifest", "\"\xe2\x82\xac\"");
    const auto requests = server.requests();
    // A tag that cannot be sent drops only the condition: the one with a line break and the one
    // with U+20AC, which lies above Latin-1's last code point FF, both still lead to a plain
    // request.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"caf\xe9\"");
    EXPECT_FALSE(requests[2].has_header("If-None-Match"));
    EXPECT_FALSE(requests[3].has_header("If-None-Match"));
}

TEST_F(ConditionalFetch, ReadsTheOriginAtEveryRequestAndReportsServerErrors) {
    LoopbackServer other;
    other.route("GET", "/manifest", Answer{.status = 503, .headers = {{"Retry-After", "7"}}, .body = R"({"error":"Busy"})"});
    // Assigned after the fetcher was built; a fetcher that had copied the origin would still call
    // server.
    origin = other.url("");
    try {
        (void)fetcher.fetch("/manifest");
        ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
        EXPECT_STREQ(error.what(), "Busy");
        EXPECT_EQ(error.status(), 503);
        EXPECT_EQ(error.retry_after(), 7.0);
    }
    // One request in all: a 503 with Retry-After is reported to the caller, not retried here.
    EXPECT_EQ(other.request_count(), 1u);
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace lorvane::account
