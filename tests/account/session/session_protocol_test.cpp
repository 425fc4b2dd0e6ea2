/*
 * Drives the account session against a loopback server that records what arrives, so the checks
 * cover the bytes sent as well as the decoded answers. Most tests use plain HTTP through the first
 * fixture, and the last two go over TLS with a test certificate authority. Token state is followed
 * through leases whose epoch rises when the token is replaced or cleared, and a request keeps the
 * token it began with. Failures are separated by kind: an ApiError for a refusal, an oversize
 * answer or an unreachable server, and a ValueError for text that cannot be parsed.
 */
#include "account/session/session_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "account/account_test_kit.h"
#include "account/server/api_error.h"
#include "account/session/session_inputs.h"
#include "base/json.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::account {
namespace {

using test::Answer;
using test::LoopbackServer;

using test_kit::api_error_of;

// The compact form lets a whole answer be compared as one string, member order included.
std::string json_of(const Value& value) { return write_json(value, JsonFormat::compact()); }

// Members are built in declaration order: origin reads the running server and session reads
// origin, so reordering them would use an object before it exists. Destruction runs the other way,
// so the session goes before its server.
class Session : public ::testing::Test {
protected:
    LoopbackServer server;
    std::string origin = server.url("");
    SessionProtocol session{origin, "T"};
};

TEST_F(Session, PostCarriesTheHeaderSetTheBodyAndTheBearer) {
    server.route("POST", "/api/feedback", Answer{.body = R"({"ok":true})"});
    const Value answer = session.call("POST", "/api/feedback", parse_json(R"({"name":"é"})"));
    EXPECT_EQ(json_of(answer), R"({"ok":true})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/feedback");
    EXPECT_EQ(requests[0].body, R"({"name":"\u00e9"})");
    const test::HeaderList expected = {
        {"Accept", "application/json"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Authorization", "Bearer T"},
        {"Content-Length", "17"},
        {"Content-Type", "application/json"},
        {"Host", origin.substr(std::string_view("http://").size())},
        {"User-Agent", std::string(ACCOUNT_USER_AGENT)},
    };
    // Comparing the whole list means an added header fails the test just as a missing one does.
    EXPECT_EQ(requests[0].headers, expected);
}

// Both paths are on the same server, so the bearer is dropped after a redirect even when the
// origin does not change. The other headers are still sent.
TEST_F(Session, RedirectTargetGetsNoBearer) {
    server.route("GET", "/a", Answer{.status = 302, .headers = {{"Location", "/b"}}});
    server.route("GET", "/b", Answer{.body = "[1]"});
    EXPECT_EQ(json_of(session.call("GET", "/a")), "[1]");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer T");
    EXPECT_EQ(requests[1].target, "/b");
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].header("User-Agent"), std::string(ACCOUNT_USER_AGENT));
    EXPECT_FALSE(requests[1].has_header("Authorization"));
}

TEST_F(Session, Failures) {
    server.route("GET", "/api/me", Answer{.status = 401, .body = R"({"error":"Unauthorized"})"});
    const ApiError unauthorized = api_error_of([&] { (void)session.call("GET", "/api/me"); });
    EXPECT_STREQ(unauthorized.what(), "Unauthorized");
    EXPECT_EQ(unauthorized.status(), 401);
    EXPECT_EQ(session.token(), "T");  // no sign-out, no refresh
    EXPECT_EQ(session.transport_token_lease()->session_epoch, 0);
    EXPECT_EQ(server.request_count(), 1u);  // no retry

    server.route("GET", "/text", Answer{.body = "not json"});
    EXPECT_THROW((void)session.call("GET", "/text"), ValueError);
    // EXPECT_THROW above would also accept a class derived from ValueError. Catching ApiError
    // first tells the two apart, so the order of the handlers matters.
    try {
        (void)session.call("GET", "/text");
    } catch (const ApiError&) {
        ADD_FAILURE() << "a success body that is not JSON is not an ApiError";
    } catch (const ValueError&) {
    }
}

TEST_F(Session, AnswerAboveTheBound) {
    // The limit is inclusive. {"a":"1234567"} is 6 + 7 + 2 = 15 bytes and passes, and one more
    // digit makes 16 and is refused.
    SessionProtocol bounded(origin, "T", {.response_limit = 15});
    server.route("GET", "/fits", Answer{.body = R"({"a":"1234567"})"});
    server.route("GET", "/big", Answer{.body = R"({"a":"12345678"})"});
    EXPECT_EQ(json_of(bounded.call("GET", "/fits")), R"({"a":"1234567"})");
    const ApiError error = api_error_of([&] { (void)bounded.call("GET", "/big"); });
    EXPECT_STREQ(error.what(), "HTTP response exceeds byte limit");
    // No status is set although the server did answer, so callers cannot take an oversize answer
    // for an HTTP refusal.
    EXPECT_FALSE(error.status());
    EXPECT_EQ(ACCOUNT_RESPONSE_LIMIT, 32 * 1048576);
}

TEST(SessionUnreachable, StoppedServer) {
    std::string origin;
    {
        // The inner scope destroys the server before the session is made, while the origin text
        // outlives it. The call therefore goes to an address where this server no longer listens.
        const LoopbackServer stopped;
        origin = stopped.url("");
    }
    const SessionProtocol session(origin, "T");
    const ApiError error = api_error_of([&] { (void)session.call("GET", "/api/me"); });
    EXPECT_TRUE(std::string_view(error.what()).starts_with("Cannot reach the server: ")) << error.what();
    // A strictly greater length demands that some cause follows the prefix, without fixing its
    // wording.
    EXPECT_GT(std::string_view(error.what()).size(), std::string_view("Cannot reach the server: ").size());
    EXPECT_FALSE(error.status());
}

TEST_F(Session, AccountAnswerGetsItsDisplayName) {
    const std::string user = R"({"user":{"id":42,"battle_tag":"Ann#1"}})";
    // The two answers are served in turn, so the same path gives a user first and a body without
    // one next. The latter passes through unchanged, and the same user under /api/other gets no
    // display name: the filling depends on the path.
    server.route("GET", "/api/me", std::vector<Answer>{Answer{.body = user}, Answer{.body = R"({"ok":1})"}});
    server.route("GET", "/api/other", Answer{.body = user});
    EXPECT_EQ(json_of(session.call("GET", "/api/me")),
              R"({"user":{"id":42,"battle_tag":"Ann#1","display_name":"Ann#1"}})");
    EXPECT_EQ(json_of(session.call("GET", "/api/me")), R"({"ok":1})");
    EXPECT_EQ(json_of(session.call("GET", "/api/other")), user);
}

TEST(SessionLease, RequestKeepsTheTokenItStartedWith) {
    // Held by pointer so that the test can stop the server at a chosen moment, before the function
    // ends.
    auto server = std::make_unique<LoopbackServer>();
    server->stall("GET", "/held");
    server->route("GET", "/next", Answer{.body = "{}"});
    SessionProtocol session(server->url(""), "T");
    std::thread held([&] {
        try {
            (void)session.call("GET", "/held");
        } catch (...) {
            // The held request is answered 503 when the server stops.
        }
    });
    // Waits until the held request has reached the server, so it has already gone out with T when
    // the token changes. The ten-second limit keeps a request that does not arrive from hanging
    // the test here.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server->request_count() == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session.set_token("U");
    EXPECT_EQ(session.transport_token_lease()->session_epoch, 1);
    // An exception that left the function now would destroy a joinable thread, which ends the
    // whole process, so it is turned into a test failure.
    try {
        (void)session.call("GET", "/next");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    // The order is fixed: copy the requests while the server exists, stop it, then join. Joining
    // first would wait for an answer that comes when the server stops.
    const auto requests = server->requests();
    server.reset();  // answers the held request
    held.join();
    // A fatal assertion returns from the test, so it has to come after the join.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/held");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer T");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer U");
}

TEST_F(Session, DesktopLoginPoll) {
    server.route("POST", "/auth/desktop/status", Answer{.body = R"({"status":"pending"})"});
    EXPECT_EQ(json_of(session.poll_desktop_login("t1", "s1")), R"({"status":"pending"})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/auth/desktop/status");
    EXPECT_EQ(requests[0].body, R"({"ticket_id":"t1","poll_secret":"s1"})");
}

TEST_F(Session, RestoreAndTokenChanges) {
    int saves = 0;
    // Reports success and counts its calls. The count is still 0 at the end of the restores, so
    // reading a saved credential does not write it back.
    const SessionProtocol::SaveFunction save = [&](const std::string&, const std::string&) { return ++saves > 0; };
    SessionProtocol fresh(origin);
    EXPECT_FALSE(fresh.restore_session("", save));
    EXPECT_EQ(fresh.transport_token_lease()->session_epoch, 0);
    EXPECT_TRUE(fresh.save_function());  // remembered even when nothing was restored
    // A refused credential leaves both token and epoch alone: the next successful restore reaches
    // epoch 1, not 2.
    test::expect_error<ValueError>([&] { (void)fresh.restore_session("  {bad", save); }, INVALID_CREDENTIAL);
    EXPECT_EQ(fresh.token(), "");
    EXPECT_TRUE(fresh.restore_session("  T  ", save));
    EXPECT_EQ(fresh.token(), "T");
    EXPECT_EQ(fresh.transport_token_lease()->session_epoch, 1);
    EXPECT_TRUE(fresh.restore_session(R"({"access_token":"","session_token":"S"})", save));
    EXPECT_EQ(fresh.token(), "S");
    EXPECT_EQ(saves, 0);

    const TokenLease lease = fresh.transport_token_lease();
    fresh.set_token("S");
    EXPECT_EQ(fresh.transport_token_lease(), lease);
    // A lease asked for under a different origin comes without the token, so the credential does
    // not travel to that host.
    EXPECT_EQ(fresh.transport_token_lease("https://other.example")->token, "");

    // Sign-out: compare-and-clear under the session lock.
    {
        const std::lock_guard hold(fresh.session_lock());
        EXPECT_TRUE(fresh.token_store().compare_and_clear(lease));
    }
    EXPECT_EQ(fresh.token(), "");
    // Restoring T gave epoch 1, restoring S gave 2, setting S again changed nothing, and the clear
    // gave 3.
    EXPECT_EQ(fresh.transport_token_lease()->session_epoch, 3);
}

// The account server over TLS, as in production.
class SecureSession : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    SessionProtocol session{server.url(""), "T", {.transport = test::test_transport(pki)}};
};

// A sign-in answer that does not parse names the fault and where, never the
// token it was reading.
TEST_F(SecureSession, UnreadableAnswerTextsHoldNoToken) {
    // A raw control character is not allowed inside a JSON string, so the complete body fails to
    // parse in the middle of the token.
    const std::string token = "eyJhbGciOiJFUzI1NiJ9.SECRET\x01PART";
    const std::string complete = R"({"status":"complete","token":")" + token + R"("})";
    // Cutting 8 characters takes off the closing quote and brace, PART, the control character and
    // the T before it. What remains is an unterminated string ending in SECRE, and there the "eyJ"
    // check is the one that would notice a quoted token.
    const std::string bodies[] = {complete, complete.substr(0, complete.size() - 8),
                                  R"({"status":"complete","token":"eyJhbGciOiJFUzI1NiJ9.SECRET)"};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        server.route("POST", "/auth/desktop/status", Answer{.body = body});
        std::string text;
        try {
            (void)session.poll_desktop_login("ticket", "poll-secret");
            ADD_FAILURE() << "no error";
        } catch (const ValueError& error) {
            text = error.what();
        }
        // The prefix shows that the error comes from the JSON parser and not from an earlier
        // failure, which would make the search below pass for the wrong reason.
        EXPECT_TRUE(text.starts_with(JSON_PARSE_ERROR_PREFIX)) << text;
        for (const std::string_view part : {"SECRET", "PART", "eyJ", "\x01", "poll-secret", "last read"}) {
            EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
        }
    }
}

// The path goes out as the caller wrote it, bearer and all: a ".." segment
// (say, of a player's name) never reaches another endpoint.
TEST_F(SecureSession, PathArrivesByteForByte) {
    server.route("GET", "/api/me", Answer{.body = R"({"user":{"id":1}})"});
    // Both paths are routed with different bodies. If the client resolved the ".." segment, the
    // user answer would come back instead of this one.
    server.route("GET", "/api/x/../me", Answer{.body = R"({"ok":true})"});
    EXPECT_EQ(json_of(session.call("GET", "/api/x/../me")), R"({"ok":true})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/x/../me");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer T");
}

}  // namespace
}  // namespace lorvane::account
