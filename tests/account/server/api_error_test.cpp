/*
 * Checks how a failed HTTP exchange becomes an ApiError, first from parsed JSON alone and then
 * over real transfers from a loopback server. The decoding table sends the same payload, status
 * and headers through error_fields and decode_api_error, so the plain record and the exception
 * have to agree field by field. The transfer cases catch what exchange throws and cover
 * compression, size limits and broken text. An answer with a status that the caller accepts comes
 * back as a response, and a server that is gone gives an error without a status.
 */
#include "account/server/api_error.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "account/server/api_error_decode.h"
#include "account/account_test_kit.h"
#include "base/json.h"
#include "net/https.h"
#include "support/loopback_server.h"

namespace lorvane::account {
namespace {

using test::Answer;
using test::LoopbackServer;

TEST(ApiErrorTexts, FixedTexts) {
    EXPECT_EQ(SERVER_ERROR_PREFIX, "Server error ");
    EXPECT_EQ(CANNOT_REACH_SERVER_PREFIX, "Cannot reach the server: ");
    EXPECT_EQ(ApiError("x").kind(), "ApiError");
}

// The message falls back to "Server error" and the status when the payload has no usable text. A
// code inside the error object is added in brackets, as in "Ticket expired
// [DESKTOP_TICKET_EXPIRED]", while a code beside a plain error text is kept in the field but left
// out of the message.
TEST(ApiErrorDecode, DecodesTheErrorForms) {
    struct Case {
        const char* payload;
        int status;
        std::optional<std::string> retry_after;
        std::string message;
        std::optional<std::string> code;
        const char* details;
        std::int64_t retry_seconds;
    };
    // Retry-After counts as whole seconds: " 30 " gives 30 and "+12" gives 12. A negative number,
    // a fraction or a date gives 0, and a number too large for 64 bits stops at the largest value
    // instead of wrapping.
    const Case cases[] = {
        {R"({"error":{"message":"Ticket expired","code":"DESKTOP_TICKET_EXPIRED"}})", 410, std::nullopt,
         "Ticket expired [DESKTOP_TICKET_EXPIRED]", "DESKTOP_TICKET_EXPIRED", "{}", 0},
        {R"({"error":{"code":"X","details":{"a":1}}})", 409, std::nullopt, "Server error 409 [X]", "X", R"({"a":1})", 0},
        {R"({"error":"Bad thing","code":"X"})", 400, std::nullopt, "Bad thing", "X", "{}", 0},
        {R"({"error":5})", 400, std::nullopt, "5", std::nullopt, "{}", 0},
        {R"({"error":""})", 500, " 30 ", "Server error 500", std::nullopt, "{}", 30},
        {R"(["x"])", 502, "-5", "Server error 502", std::nullopt, "{}", 0},
        {R"({})", 503, "Wed, 21 Oct 2015 07:28:00 GMT", "Server error 503", std::nullopt, "{}", 0},
        {R"({})", 503, "1.5", "Server error 503", std::nullopt, "{}", 0},
        // Beyond the table: codes that are not text, an empty code, empty details.
        {R"({"error":{"message":"Busy","code":7,"details":[]}})", 429, "+12", "Busy [7]", "7", "{}", 12},
        {R"({"error":{"message":"Busy","code":""}})", 429, std::nullopt, "Busy", "", "{}", 0},
        {R"({"error":true})", 400, std::nullopt, "True", std::nullopt, "{}", 0},
        {R"({"error":{"message":4.0}})", 400, "99999999999999999999", "4.0", std::nullopt, "{}",
         std::numeric_limits<std::int64_t>::max()},
        {R"({})", 503, "-99999999999999999999", "Server error 503", std::nullopt, "{}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        net::Headers headers;
        // Header names compare without regard to case.
        if (c.retry_after) headers.add("retry-AFTER", *c.retry_after);
        const ApiErrorInfo info = error_fields(parse_json(c.payload), c.status, headers);
        EXPECT_EQ(info.message, c.message);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.details, parse_json(c.details));
        EXPECT_EQ(info.retry_after, c.retry_seconds);

        const ApiError error = decode_api_error(parse_json(c.payload), c.status, headers);
        EXPECT_STREQ(error.what(), c.message.c_str());
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.details(), parse_json(c.details));
        // The exception holds the delay as a double, so the expected integer needs the same
        // conversion. The largest 64-bit value rounds to 2^63 on both sides and still compares
        // equal.
        EXPECT_EQ(error.retry_after(), static_cast<double>(c.retry_seconds));
    }
}

TEST(ApiErrorDecode, ErrorKeepsItsFields) {
    const ApiError plain("Cannot reach the server: refused");
    EXPECT_FALSE(plain.status());
    EXPECT_FALSE(plain.code());
    EXPECT_EQ(plain.retry_after(), 0.0);
    EXPECT_TRUE(plain.details().is_map());
    EXPECT_EQ(plain.details().size(), 0u);

    // An error built by hand may hold a fractional delay. Details that are not a map are replaced
    // by an empty map, so readers can look up keys without checking the type first.
    const ApiError assigned("Wait", {.status = 429, .code = "RATE", .retry_after = 2.5, .details = Value("not a map")});
    EXPECT_EQ(assigned.retry_after(), 2.5);
    EXPECT_EQ(assigned.details(), Value::map({}));
}

using test_kit::api_error_of;

TEST(ApiErrorExchange, DecodesErrorAnswersOfARealServer) {
    LoopbackServer server;
    // One byte over 1 MiB before the JSON around it is counted, so the unpacked layer is too large
    // although its gzip form is small.
    const std::string mib_of_x = std::string(1048576 + 1, 'x');
    struct Case {
        const char* name;
        Answer answer;
        std::string message;
        std::optional<std::string> code;
        double retry_after;
    };
    // A body that is not JSON, is too large or is empty still gives an error with its status, just
    // with the fallback message. Broken UTF-8 is repaired instead of dropped: the lone byte ff and
    // the cut-off sequence e2 82 become one replacement character each, which makes two in the
    // expected text.
    const Case cases[] = {
        {"html page", {.status = 502, .body = "<html><body>Bad gateway</body></html>", .content_type = "text/html"},
         "Server error 502", std::nullopt, 0},
        {"gzipped json",
         {.status = 409,
          .headers = {{"Retry-After", "5"}},
          .body = test_kit::gzip(R"({"error":{"message":"Busy","code":"LOCKED"}})")},
         "Busy [LOCKED]", "LOCKED", 5},
        {"two gzip layers", {.status = 400, .body = test_kit::gzip(test_kit::gzip(R"({"error":"Nope"})"))}, "Nope",
         std::nullopt, 0},
        {"3 MiB body", {.status = 500, .body = R"({"error":")" + std::string(3 * 1048576, 'e') + R"("})"},
         "Server error 500", std::nullopt, 0},
        {"layer above 1 MiB", {.status = 500, .body = test_kit::gzip(R"({"error":")" + mib_of_x + R"("})")},
         "Server error 500", std::nullopt, 0},
        {"undecodable bytes", {.status = 400, .body = "{\"error\":\"bad \xff\xe2\x82 end\"}"},
         "bad \xef\xbf\xbd\xef\xbf\xbd end", std::nullopt, 0},
        {"empty body", {.status = 503}, "Server error 503", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the table gives each case a path of its own, "/0", "/1" and so on. This
        // needs c to be a reference, since the address of a copy would not lie in the array.
        const std::string path = std::string("/") + std::to_string(&c - cases);
        server.route("GET", path, c.answer);
        const ApiError error = api_error_of([&] {
            (void)exchange(*net::shared_transport(), {.url = server.url(path)}, {.max_body = 1024});
        });
        EXPECT_STREQ(error.what(), c.message.c_str());
        EXPECT_EQ(error.status(), c.answer.status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.retry_after(), c.retry_after);
    }

    // A status the caller answers itself comes back as a response.
    server.route("GET", "/unchanged", Answer{.status = 304, .headers = {{"ETag", "\"t\""}}});
    // The last argument lists the statuses that are returned instead of thrown. Without 304 there,
    // this answer would be an error like those above.
    const net::Response unchanged =
        exchange(*net::shared_transport(), {.url = server.url("/unchanged")}, {.max_body = 1024}, {304});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.headers.get("etag"), "\"t\"");
}

TEST(ApiErrorExchange, UnreachableServerHasNoStatus) {
    std::string url;
    {
        // The inner block ends the server before the request is made, while its address stays in
        // url. The connection then has no listener to answer it.
        LoopbackServer stopped;
        url = stopped.url("/manifest");
    }
    const ApiError error = api_error_of([&] { (void)exchange(*net::shared_transport(), {.url = url}, {.max_body = 1}); });
    EXPECT_TRUE(std::string_view(error.what()).starts_with(CANNOT_REACH_SERVER_PREFIX)) << error.what();
    EXPECT_TRUE(std::string_view(error.what()).starts_with("Cannot reach the server: "));
    // The prefix alone is not enough: some reason for the failure has to follow it.
    EXPECT_GT(std::string_view(error.what()).size(), CANNOT_REACH_SERVER_PREFIX.size());
    EXPECT_FALSE(error.status());
}

}  // namespace
}  // namespace lorvane::account
