#include "net/https.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "base/text.h"
#include "net/artifact_decode.h"
#include "net/signed_object_transfer.h"
#include "runtime/profile/artwork_assets.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/silent_listener.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::net {
namespace {

using test::Answer;
using test::LoopbackServer;

// GoogleTest builds a new fixture for each test, so certificates and transport are not shared
// between tests. The members depend on their declaration order: the PKI is built from the folder's
// path and the transport from the PKI, and C++ initialises members from top to bottom.
class Https : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestPki pki{dir.path()};
    // The two names are made to resolve to the loopback server. One serves as a host that is not a
    // loopback name, the other as the name in a certificate, without any DNS lookup.
    std::shared_ptr<const HttpsTransport> transport = test::test_transport(pki, {"outside.test", "bucket.r2.test"});

    // The name in the certificate is the address itself, because server.url() without a host
    // argument is used with this certificate and the client checks the URL's host against it.
    [[nodiscard]] test::ServerCertificate loopback_cert() const { return pki.issue({"127.0.0.1"}, pki.ca_a()); }

    // The default bound is 1 << 22, or 4194304 bytes. It lies above the 3 MiB error body used
    // further down, so the cut seen there comes from the separate limit for error bodies and not
    // from this one.
    Response get(const std::string& url, Headers headers = {}, std::int64_t max_body = 1 << 22) const {
        return transport->open(Request{.url = url, .headers = std::move(headers)}, {.max_body = max_body});
    }
};

// The text and kind of what the call throws.
struct Failure {
    // "(none)" when the call returned normally.
    std::string kind;
    std::string text;
};

// Only the project's Error type is caught. Anything else leaves this function and fails the test,
// so a foreign exception cannot pass for an expected failure.
Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return {std::string(e.kind()), e.what()};
    }
    // A marker that is compared like a real kind. Tables can then state success and failure in the
    // same way, and a call that wrongly succeeds shows up as a mismatch.
    return {"(none)", ""};
}

// A port on 127.0.0.1 where nothing listens.
int refused_port() {
    // The kernel picks a free port at bind, getsockname reads it back, and the socket is closed
    // without listen ever being called. A connection to that port is therefore refused at once
    // instead of timing out.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port stays 0, which asks bind to choose the port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and writes the size of the address back, so
    // it has to be a variable set beforehand.
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The port is stored in network byte order and must be converted before it is printed into a
    // URL.
    return ntohs(address.sin_port);
}

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable is changed.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist is removed again, not left behind as an empty string. One that
    // existed with an empty value gets that empty value back.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after a later scope had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not owned.
    const char* name_;
    // Holds no value when the variable was unset, which differs from holding an empty string.
    std::optional<std::string> old_;
};

// Pins the wording and the limits. Other tests compare against these constants, so without this
// one a changed text would alter both sides of their comparisons and go unnoticed.
TEST(HttpsTexts, FixedTexts) {
    EXPECT_EQ(INVALID_RESPONSE_LIMIT, "Invalid HTTP response limit");
    EXPECT_EQ(RESPONSE_EXCEEDS_LIMIT, "HTTP response exceeds byte limit");
    EXPECT_EQ(REDIRECT_REFUSED, "Redirect refused");
    EXPECT_EQ(TOO_MANY_REDIRECTS, "Too many redirects");
    EXPECT_EQ(HTTP_ERROR_PREFIX, "HTTP Error ");
    EXPECT_EQ(REQUEST_REFUSED, "Request method or header refused");
    EXPECT_EQ(CA_BUNDLE_UNREADABLE, "CA bundle cannot be read");
    EXPECT_EQ(CA_BUNDLE_EMPTY, "CA bundle holds no certificate");
    EXPECT_EQ(CLIENT_UNAVAILABLE, "HTTPS client cannot start");
    EXPECT_EQ(URL_REDACTED_UNPARSABLE, "(unparsable URL)");
    // 1024 * 1024 bytes.
    EXPECT_EQ(ERROR_BODY_LIMIT, 1048576);
    EXPECT_EQ(DEFAULT_TIMEOUT, std::chrono::seconds(30));
}

TEST_F(Https, TrustsExactlyTheContextsAuthorities) {
    // Set before any server thread starts: the system store must not count.
    const ScopedEnv cert_file("SSL_CERT_FILE", pki.ca_b().file.string());
    // These are OpenSSL's variables for its default certificate locations. Both point at CA B, so
    // the CA B case below would connect if the client consulted that store.
    const ScopedEnv cert_dir("SSL_CERT_DIR", pki.ca_b().directory.string());

    // Selects where the accepted authorities come from: the fixture's transport, urlopen with its
    // default context, or urlopen with a context handed over for that one call.
    enum class Via { test_transport, shipped_bundle, per_call_context };
    struct Case {
        const char* name;
        test::ServerCertificate cert;
        std::string host;
        Via via;
        bool reaches;
    };
    // The failing rows differ from the first row in one respect each: the issuer, the name in the
    // certificate, the validity period or the set of authorities. The host column goes into the
    // URL, so it is the name the certificate has to match.
    const std::vector<Case> cases = {
        {"CA A, SAN 127.0.0.1", pki.issue({"127.0.0.1"}, pki.ca_a()), "127.0.0.1", Via::test_transport, true},
        {"CA A, SAN name reached through the resolve map", pki.issue({"bucket.r2.test"}, pki.ca_a()), "bucket.r2.test",
         Via::test_transport, true},
        {"CA A given per call to urlopen", pki.issue({"127.0.0.1"}, pki.ca_a()), "127.0.0.1", Via::per_call_context,
         true},
        {"CA B, system store pointing at CA B", pki.issue({"127.0.0.1"}, pki.ca_b()), "127.0.0.1", Via::test_transport,
         false},
        {"CA A, SAN localhost only", pki.issue({"localhost"}, pki.ca_a()), "127.0.0.1", Via::test_transport, false},
        {"CA A, expired", pki.issue({"127.0.0.1"}, pki.ca_a(), test::Validity::expired()), "127.0.0.1",
         Via::test_transport, false},
        {"shipped bundle", pki.issue({"127.0.0.1"}, pki.ca_a()), "127.0.0.1", Via::shipped_bundle, false},
    };
    const auto ca_a = TlsContext::from_bundle_file(pki.ca_a().file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row, because the certificate differs and the request count has to
        // start at zero.
        LoopbackServer server(c.cert);
        server.route("GET", "/", Answer{.body = "hello"});
        const Request request{.url = server.url("/", c.host)};
        Response response;
        const Failure failure = failure_of([&] {
            switch (c.via) {
                case Via::test_transport: response = transport->open(request, {.max_body = 100}); break;
                case Via::shipped_bundle: response = urlopen(request, {.max_body = 100}); break;
                case Via::per_call_context: response = urlopen(request, {.max_body = 100, .tls = ca_a}); break;
            }
        });
        if (c.reaches) {
            EXPECT_EQ(failure.kind, "(none)") << failure.text;
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "hello");
        } else {
            EXPECT_EQ(failure.kind, "TransportError");
            EXPECT_FALSE(failure.text.empty());
            // No request was logged, so the client gave up on the connection before sending any
            // HTTP. An error raised only after the request had gone out would fail here.
            EXPECT_EQ(server.request_count(), 0u);
        }
    }
}

TEST_F(Https, ShippedBundleIsOneContextFromTheAssetsFolder) {
    const auto context = certificate_context();
    // The same pointer twice: the bundle is loaded into one shared context and not parsed again
    // for each call.
    EXPECT_EQ(context.get(), certificate_context().get());
    // A lower bound and not an exact count, so the bundle can be updated without touching this
    // test.
    EXPECT_GT(context->certificate_count(), 100u);
    EXPECT_TRUE(context->check_hostname());
    EXPECT_TRUE(context->requires_certificate());
    // The build places the source tree's assets beside the test program.
    EXPECT_EQ(test::read_file(runtime::asset_path("ca-bundle.pem")),
              test::read_file(std::filesystem::path(LORVANE_SOURCE_ASSETS_DIR) / "ca-bundle.pem"));

    const auto empty = dir.path() / "empty.pem";
    {
        // The stream is a temporary, destroyed at the end of the statement. The text is thus
        // flushed and the file closed before it is read below.
        std::ofstream(empty) << "no certificate here\n";
    }
    // A missing file and a readable file without a certificate give different texts, so the two
    // mistakes can be told apart.
    EXPECT_EQ(failure_of([&] { (void)TlsContext::from_bundle_file(dir.path() / "absent.pem"); }).text,
              CA_BUNDLE_UNREADABLE);
    EXPECT_EQ(failure_of([&] { (void)TlsContext::from_bundle_file(empty); }).text, CA_BUNDLE_EMPTY);
    EXPECT_EQ(TlsContext::from_bundle_file(pki.ca_a().file)->certificate_count(), 1u);
}

// Covers the context that combines the shipped bundle with an optional extra file: what it
// accepts, how many certificates it holds and which inputs make it fail.
TEST_F(Https, DevelopmentCaIsAddedToTheShippedBundle) {
    const auto shipped = runtime::asset_path("ca-bundle.pem");
    const auto empty = dir.path() / "no-certificate.pem";
    {
        std::ofstream(empty) << "no certificate here\n";
    }
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> development_ca;
        std::vector<std::string> certificate_names;
        bool reaches;
    };
    // CA A signs the server certificate in all three rows. The first fails because that CA is not
    // in the shipped bundle, the second adds it, and the third shows that adding it does not
    // switch off the check of the host name.
    const std::vector<Case> cases = {
        {"shipped bundle alone", std::nullopt, {"127.0.0.1"}, false},
        {"with the development CA", pki.ca_a().file, {"127.0.0.1"}, true},
        {"with the development CA, certificate for another host", pki.ca_a().file, {"localhost"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = certificate_context_from(shipped, c.development_ca);
        EXPECT_TRUE(context->check_hostname());
        EXPECT_TRUE(context->requires_certificate());
        LoopbackServer server(pki.issue(c.certificate_names, pki.ca_a()));
        server.route("GET", "/", Answer{.body = "hello"});
        Response response;
        const Failure failure = failure_of([&] {
            response = urlopen(Request{.url = server.url("/")}, {.max_body = 100, .tls = context});
        });
        if (c.reaches) {
            EXPECT_EQ(failure.kind, "(none)") << failure.text;
            EXPECT_EQ(response.body, "hello");
        } else {
            EXPECT_EQ(failure.kind, "TransportError");
            // Checks that the text names the certificate as the cause, so a refused connection or
            // a timeout cannot satisfy this case.
            EXPECT_NE(failure.text.find("certificate"), std::string::npos) << failure.text;
            EXPECT_EQ(server.request_count(), 0u);
        }
    }
    EXPECT_EQ(certificate_context_from(shipped, pki.ca_a().file)->certificate_count(),
              certificate_context_from(shipped, std::nullopt)->certificate_count() + 1);
    EXPECT_EQ(failure_of([&] { (void)certificate_context_from(shipped, dir.path() / "absent.pem"); }).text,
              CA_BUNDLE_UNREADABLE);
    // Each of the two files must hold a certificate by itself. An empty development file is an
    // error even though the shipped bundle is good, and the next line checks the reverse.
    EXPECT_EQ(failure_of([&] { (void)certificate_context_from(shipped, empty); }).text, CA_BUNDLE_EMPTY);
    EXPECT_EQ(failure_of([&] { (void)certificate_context_from(empty, pki.ca_a().file); }).text, CA_BUNDLE_EMPTY);
    // The shipped certificates, then the development ones, each as read alone.
    EXPECT_EQ(certificate_context_from(shipped, pki.ca_a().file)->pem(),
              TlsContext::from_bundle_file(shipped)->pem() + TlsContext::from_bundle_file(pki.ca_a().file)->pem());
}

#if defined(LORVANE_DEVELOPMENT_BUILD) && LORVANE_DEVELOPMENT_BUILD
// The macro must be both defined and non-zero; a definition as 0 counts as a packaged build. With
// a constant instead of conditional tests, both groups are compiled in either build and the
// unsuitable ones are skipped at run time.
constexpr bool HTTPS_TEST_DEVELOPMENT_BUILD = true;
#else
constexpr bool HTTPS_TEST_DEVELOPMENT_BUILD = false;
#endif

TEST(HttpsDevelopmentCa, PackagedBuildNeverReadsTheVariable) {
    if (HTTPS_TEST_DEVELOPMENT_BUILD) GTEST_SKIP() << "a development build reads the variable";
    const ScopedEnv set("LORVANE_DEV_CA_FILE", "/tmp/dev-ca.pem");
    // The variable is set at this point, so the empty result comes from the kind of build and not
    // from a missing value.
    EXPECT_EQ(development_ca_file(), std::nullopt);
}

TEST(HttpsDevelopmentCa, DevelopmentBuildReadsTheVariableWhenNotEmpty) {
    if (!HTTPS_TEST_DEVELOPMENT_BUILD) GTEST_SKIP() << "a packaged build never reads the variable";
    EXPECT_EQ(DEVELOPMENT_CA_VARIABLE, "LORVANE_DEV_CA_FILE");
    {
        // An empty value counts as not set. The inner scope ends before the real value is set, so
        // the two cases do not overlap.
        const ScopedEnv empty("LORVANE_DEV_CA_FILE", "");
        EXPECT_EQ(development_ca_file(), std::nullopt);
    }
    const ScopedEnv set("LORVANE_DEV_CA_FILE", "/tmp/dev-ca.pem");
    // The test never creates this file. Only the path is compared, and reading it is a separate
    // step.
    EXPECT_EQ(development_ca_file(), std::filesystem::path("/tmp/dev-ca.pem"));
}

TEST(HttpsDevelopmentCa, PackagedBuildNeverReadsAnyDevelopmentVariable) {
    if (HTTPS_TEST_DEVELOPMENT_BUILD) GTEST_SKIP() << "a development build reads the variables";
    EXPECT_FALSE(development_build());
    // The value is well formed and would be accepted by a development build, as the next test
    // shows. An empty map below therefore results from the build and not from a rejected host.
    const ScopedEnv host("LORVANE_DEV_OBJECT_STORE_HOST", "dev" + std::string(OBJECT_STORAGE_HOST_SUFFIX));
    const ScopedEnv other("LORVANE_DEV_ANYTHING", "value");
    EXPECT_EQ(development_variable("LORVANE_DEV_ANYTHING"), std::nullopt);
    EXPECT_TRUE(development_resolve().empty());
}

// The development stand-in's object storage is reached on loopback, and only
// under the build's own object-storage suffix.
TEST(HttpsDevelopmentCa, DevelopmentResolveMapsOnlyAnObjectStorageHostToLoopback) {
    if (!HTTPS_TEST_DEVELOPMENT_BUILD) GTEST_SKIP() << "a packaged build never reads the variable";
    EXPECT_TRUE(development_build());
    EXPECT_EQ(DEVELOPMENT_OBJECT_STORE_VARIABLE, "LORVANE_DEV_OBJECT_STORE_HOST");
    const std::string suffix(OBJECT_STORAGE_HOST_SUFFIX);
    struct Case {
        std::string value;
        std::string mapped;  // empty: nothing is resolved
    };
    // A name in front of the suffix is accepted and mapped in lower case, so "Lorvane-DEV" gives
    // "lorvane-dev". Nothing is mapped for an empty value, the suffix alone, the suffix without
    // its first character, a foreign host, the suffix in the middle of a longer name, or a value
    // with a space, a user part or a port.
    const std::vector<Case> cases{
        {"lorvane-dev" + suffix, "lorvane-dev" + suffix},
        {"Lorvane-DEV" + suffix, "lorvane-dev" + suffix},
        {"", ""},
        {suffix, ""},
        {suffix.substr(1), ""},
        {"evil.example.com", ""},
        {"lorvane-dev" + suffix + ".example.com", ""},
        {"a b" + suffix, ""},
        {"user@x" + suffix, ""},
        {"x" + suffix + ":443", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ScopedEnv set("LORVANE_DEV_OBJECT_STORE_HOST", c.value);
        const std::map<std::string, std::string> resolve = development_resolve();
        if (c.mapped.empty()) {
            EXPECT_TRUE(resolve.empty());
        } else {
            // The whole map is compared, so an additional entry would fail as well.
            EXPECT_EQ(resolve, (std::map<std::string, std::string>{{c.mapped, "127.0.0.1"}}));
        }
    }
}

// The transport's default opener is the process's: with the variable set, a
// development build reaches the stand-in's object-storage host on loopback.
TEST_F(Https, DefaultOpenerReachesTheDevelopmentObjectStoreOnLoopback) {
    if (!HTTPS_TEST_DEVELOPMENT_BUILD) GTEST_SKIP() << "a packaged build never reads the variable";
    const std::string host = "lorvane-dev" + std::string(OBJECT_STORAGE_HOST_SUFFIX);
    // The certificate carries the storage host's name and not 127.0.0.1. The request succeeds only
    // if the connection goes to loopback while the certificate is still checked against the name
    // in the URL.
    LoopbackServer store(pki.issue({host}, pki.ca_a()));
    store.route("GET", "/objects/a", Answer{.body = "object bytes"});
    const auto context = TlsContext::from_pem(pki.ca_a().cert_pem);
    // Set before the transport is built and kept until after the request, so the value is in place
    // both at construction and at open.
    const ScopedEnv set("LORVANE_DEV_OBJECT_STORE_HOST", host);
    const HttpsTransport process_like({}, [context] { return context; });
    const Response answer = process_like.open(Request{.url = store.url("/objects/a", host)}, {.max_body = 1024});
    EXPECT_EQ(answer.body, "object bytes");
}

TEST(HttpsBounds, ReadBoundedChecksItsMaximum) {
    struct Case {
        std::string body;
        bool complete;
        std::int64_t maximum;
        std::string result;
    };
    // The maximum is inclusive: "abc" passes with 3 and fails with 2. A body marked incomplete
    // fails even under a maximum of 100, since its true length is unknown. A negative maximum is
    // an invalid argument even for an empty body.
    const std::vector<Case> cases = {
        {"", true, 0, ""},
        {"x", true, 0, "HTTP response exceeds byte limit"},
        {"abc", true, 3, "abc"},
        {"abc", true, 2, std::string(RESPONSE_EXCEEDS_LIMIT)},
        {"abc", false, 100, std::string(RESPONSE_EXCEEDS_LIMIT)},  // cut by the open's bound
        {"", true, -1, "Invalid HTTP response limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + "/" + std::to_string(c.maximum));
        const Response response{200, {}, c.body, c.complete};
        std::string out;
        const Failure failure = failure_of([&] { out = read_bounded(response, c.maximum); });
        // The result column holds the body on success and the error text on failure, and the kind
        // decides which one is compared.
        EXPECT_EQ(failure.kind == "(none)" ? out : failure.text, c.result);
        // Going over the limit and passing a bad limit have different kinds, so a caller can tell
        // a large answer from its own mistake.
        if (c.result == RESPONSE_EXCEEDS_LIMIT) {
            EXPECT_EQ(failure.kind, "ResponseLimitError");
        }
        if (c.maximum < 0) {
            EXPECT_EQ(failure.kind, "ValueError");
        }
    }
}

TEST_F(Https, BodiesStopAtTheirBound) {
    LoopbackServer server(loopback_cert());
    server.route("GET", "/big", Answer{.body = std::string(10000000, 'b')});
    const Response response = get(server.url("/big"), {}, 100);
    // One byte more than the maximum of 100 is kept. That extra byte proves the body was longer,
    // while the rest of the 10000000 bytes is not stored.
    EXPECT_EQ(response.body.size(), 101u);
    EXPECT_FALSE(response.body_complete);
    EXPECT_EQ(failure_of([&] { (void)read_bounded(response, 100); }).kind, "ResponseLimitError");

    EXPECT_EQ(failure_of([&] { (void)get(server.url("/big"), {}, -1); }).text, INVALID_RESPONSE_LIMIT);
    // Still the one request from above: the negative maximum was refused before anything was sent.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Https, OtherStatusesAreErrorsWithTheirBody) {
    LoopbackServer server(loopback_cert());
    server.route("GET", "/missing", Answer{.status = 404, .headers = {{"X-Why", "gone"}}, .body = "nope"});
    // 3145728 bytes, three times the limit for error bodies.
    server.route("GET", "/huge-error", Answer{.status = 500, .body = std::string(3 * 1048576, 'e')});
    server.file("/file", "content");
    try {
        (void)get(server.url("/missing"));
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_STREQ(e.what(), "HTTP Error 404");
        EXPECT_EQ(e.body(), "nope");
        EXPECT_TRUE(e.body_complete());
        // Sent as "X-Why" and found as "x-why": header lookup ignores case.
        EXPECT_EQ(e.headers().get("x-why"), "gone");
    }
    try {
        (void)get(server.url("/huge-error"));
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        // Cut to exactly 1048576 bytes with no extra byte, unlike a successful body. Only
        // body_complete() tells that something is missing.
        EXPECT_EQ(e.body(), std::string(1048576, 'e'));
        EXPECT_FALSE(e.body_complete());
    }
    // A conditional request answered 304 is not a success either.
    const Response first = get(server.url("/file"));
    // Must stop the test on failure, because the following lines dereference the optional.
    ASSERT_TRUE(first.headers.get("ETag"));
    EXPECT_EQ(*first.headers.get("ETag"), LoopbackServer::etag_of("content"));
    const Failure not_modified = failure_of([&] { (void)get(server.url("/file"), {{"If-None-Match", *first.headers.get("etag")}}); });
    EXPECT_EQ(not_modified.kind, "HttpStatusError");
    EXPECT_EQ(not_modified.text, std::string(HTTP_ERROR_PREFIX) + "304");
}

TEST_F(Https, DeadAndSilentPeersFailWithinTheTimeOut) {
    LoopbackServer server(loopback_cert());
    server.stall("GET", "/stall");
    test::SilentListener silent;
    // The peers fail at successive stages: no listener at all, a connection without an HTTP
    // answer, a connection without a TLS answer, and a finished handshake whose request is never
    // answered. The one-second limit has to cover the last three.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"refused port", "http://127.0.0.1:" + std::to_string(refused_port()) + "/"},
        {"silent http", silent.url("http")},
        {"silent TLS handshake", silent.url("https")},
        {"request held without answer", server.url("/stall")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        const Failure failure = failure_of(
            [&] { (void)transport->open(Request{.url = url}, {.timeout = std::chrono::milliseconds(1000), .max_body = 10}); });
        EXPECT_EQ(failure.kind, "TransportError");
        EXPECT_FALSE(failure.text.empty());
    }
    // One connection for each of the two silent cases, which shows that those calls were waiting
    // on an open connection and had not failed to connect.
    EXPECT_GE(silent.accepted(), 2u);
}

TEST_F(Https, RefusesUrlsBeforeSendingAnything) {
    // Without a certificate the server speaks plain http.
    LoopbackServer plain;
    LoopbackServer secure(loopback_cert());
    plain.route("GET", "/", Answer{.body = "plain"});
    // The second URL would reach the plain server, yet it is refused: plain http is judged by the
    // host name in the URL, not by the address it resolves to. The other rows have an unsupported
    // scheme, user information in the URL, or no URL form at all.
    const std::vector<std::string> refused = {
        "ftp://127.0.0.1:" + std::to_string(plain.port()) + "/",
        plain.url("/", "outside.test"),  // resolves to the loopback server
        "https://u:p@127.0.0.1:" + std::to_string(secure.port()) + "/",
        "https://u@127.0.0.1:" + std::to_string(secure.port()) + "/",
        "not a url",
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        const Failure failure = failure_of([&] { (void)get(url); });
        EXPECT_EQ(failure.kind, "TransportError");
        EXPECT_EQ(failure.text, "URL refused");
    }
    EXPECT_EQ(plain.request_count(), 0u);
    EXPECT_EQ(secure.request_count(), 0u);
    // Plain http on loopback names is allowed.
    EXPECT_EQ(get(plain.url("/", "localhost")).body, "plain");

    // A line break in the method or in a header value would add a header line of its own to the
    // request, and a space is not allowed in a header name. Such requests are refused whole, not
    // repaired.
    const std::vector<Request> bad_requests = {
        {.method = "GET / HTTP/1.1\r\nX-Injected: 1\r\n", .url = plain.url("/")},
        {.url = plain.url("/"), .headers = {{"X-Split", "a\r\nX-Injected: 1"}}},
        {.url = plain.url("/"), .headers = {{"Bad Name", "1"}}},
    };
    for (const Request& request : bad_requests) {
        EXPECT_EQ(failure_of([&] { (void)transport->open(request, {.max_body = 10}); }).text, REQUEST_REFUSED);
    }
    // The single request is the allowed one to localhost above, so none of the bad requests was
    // sent.
    EXPECT_EQ(plain.request_count(), 1u);
}

// Lower case because header names ignore case. The set drops order and repetition, leaving just
// the question of which names were sent.
std::set<std::string> lower_names(const test::LoggedRequest& request) {
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(ascii_lower(name));
    return names;
}

TEST_F(Https, SendsOnlyTheCallersHeaders) {
    LoopbackServer server(loopback_cert());
    server.route("GET", "/get", Answer{.body = "ok"});
    server.route("PUT", "/put", Answer{.status = 201});
    server.route("POST", "/post", Answer{.status = 204});
    (void)get(server.url("/get?q=1"), {{"A", "1"}});
    const std::string upload(2 * 1048576, 'u');
    const Response put = transport->open(
        Request{.method = "PUT", .url = server.url("/put"), .headers = {{"Content-Type", "application/gzip"}}, .body = upload},
        {.max_body = 0});
    EXPECT_EQ(put.status, 201);
    (void)transport->open(Request{.method = "POST", .url = server.url("/post")}, {.max_body = 0});

    const auto log = server.requests();
    // Must stop the test on failure, because the entries are indexed below.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/get?q=1");
    // The sets are compared whole, so a header added by the client on its own, such as User-Agent
    // or Accept, would fail the test.
    EXPECT_EQ(lower_names(log[0]), (std::set<std::string>{"host", "a"}));
    EXPECT_EQ(log[0].header("A"), "1");
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].body, upload);
    EXPECT_EQ(lower_names(log[1]), (std::set<std::string>{"host", "content-type", "content-length"}));
    // A POST without a body still states its length.
    EXPECT_EQ(lower_names(log[2]), (std::set<std::string>{"host", "content-length"}));
}

// A request's path goes out byte for byte: "." and ".." segments are the
// caller's, not a reference to resolve. A redirect target is resolved.
TEST_F(Https, SendsThePathAsGiven) {
    LoopbackServer server(loopback_cert());
    for (const std::string target : {"/api/x/../me", "/api/history/players/../matches", "/a/./b/.", "/a/..",
                                     "/a//b", "/%2e%2e/me", "/q?next=../me&x=./y"}) {
        (void)failure_of([&] { (void)get(server.url(target)); });  // unrouted: 404
        // Unrouted requests are logged too, so the 404 does not matter and the target can be read
        // from the last entry.
        const auto log = server.requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().target, target);
    }
    // The ".." removes "x", so the client must ask for "/landed". The same segments in a caller's
    // own URL went out untouched in the loop above.
    server.route("GET", "/hop", Answer{.status = 302, .headers = {{"Location", "/x/../landed"}}});
    server.route("GET", "/landed", Answer{.body = "resolved"});
    EXPECT_EQ(get(server.url("/hop")).body, "resolved");
    EXPECT_EQ(server.requests().back().target, "/landed");
}

TEST_F(Https, FollowsGetRedirectsWithoutTheUnredirectedHeaders) {
    LoopbackServer secure(loopback_cert());
    // The part after "#" is for the client alone; the second log entry must show "/b" without it.
    secure.route("GET", "/a", Answer{.status = 302, .headers = {{"Location", "/b#part"}}});
    secure.route("GET", "/b", Answer{.body = "at b"});
    const Response response = transport->open(
        Request{.url = secure.url("/a"), .headers = {{"X", "kept"}}, .unredirected_headers = {{"Authorization", "Bearer t"}}},
        {.max_body = 100});
    EXPECT_EQ(response.body, "at b");
    const auto log = secure.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer t");
    EXPECT_EQ(log[1].target, "/b");
    EXPECT_EQ(log[1].header("X"), "kept");
    // Dropped even though the redirect stays on the same server, while the ordinary header "X" is
    // sent again.
    EXPECT_FALSE(log[1].has_header("Authorization"));

    // Two servers on different ports, so these redirects leave the first origin. Both speak plain
    // http on loopback, so no step down from https is involved.
    LoopbackServer first;
    LoopbackServer second;
    for (int status : {301, 302, 303, 307, 308}) {
        first.route("GET", "/" + std::to_string(status),
                    Answer{.status = status, .headers = {{"Location", second.url("/ok")}}});
    }
    second.route("GET", "/ok", Answer{.body = "followed"});
    for (int status : {301, 302, 303, 307, 308}) {
        EXPECT_EQ(get(first.url("/" + std::to_string(status))).body, "followed") << status;
    }
    // One request for each of the five status codes.
    EXPECT_EQ(second.request_count(), 5u);
}

TEST_F(Https, RefusesUnsafeRedirects) {
    LoopbackServer secure(loopback_cert());
    LoopbackServer target;
    LoopbackServer secure_target(loopback_cert());
    // The targets would answer if asked, so a redirect followed by mistake would succeed and be
    // noticed.
    target.route("GET", "/x", Answer{.body = "plain"});
    secure_target.route("GET", "/x", Answer{.body = "secure"});
    const std::string credentials =
        "https://u:p@127.0.0.1:" + std::to_string(secure_target.port()) + "/x";
    secure.route("GET", "/to-http", Answer{.status = 302, .headers = {{"Location", target.url("/x")}}});
    secure.route("GET", "/to-credentials", Answer{.status = 302, .headers = {{"Location", credentials}}});
    secure.route("GET", "/to-checked", Answer{.status = 302, .headers = {{"Location", secure_target.url("/x")}}});
    secure.route("GET", "/to-ftp", Answer{.status = 302, .headers = {{"Location", "ftp://127.0.0.1/x"}}});

    struct Case {
        const char* path;
        HopCheck hop_check;
    };
    std::vector<std::string> checked;
    // The first three rows have no hop check, so the refusal is the transport's own. The last one
    // points at an acceptable https target and is refused only because the check returns false.
    const std::vector<Case> cases = {
        {"/to-http", {}},
        {"/to-credentials", {}},
        {"/to-ftp", {}},
        {"/to-checked", [&](const std::string& url) {
             checked.push_back(url);
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Failure failure = failure_of(
            [&] { (void)transport->open(Request{.url = secure.url(c.path)}, {.max_body = 100, .hop_check = c.hop_check}); });
        EXPECT_EQ(failure.kind, "TransportError");
        EXPECT_EQ(failure.text, "Redirect refused");
    }
    // The check ran once and received the full target URL. The original URL is not passed to it.
    EXPECT_EQ(checked, std::vector<std::string>{secure_target.url("/x")});
    EXPECT_EQ(target.request_count(), 0u);
    EXPECT_EQ(secure_target.request_count(), 0u);

    // A hop check may throw its own error instead.
    const Failure own = failure_of([&] {
        (void)transport->open(Request{.url = secure.url("/to-checked")},
                              {.max_body = 100, .hop_check = [](const std::string&) -> bool {
                                   // Must come out with its own kind and text, not replaced by the
                                   // general refusal.
                                   throw ValueError("not this bucket");
                               }});
    });
    EXPECT_EQ(own.kind, "ValueError");
    EXPECT_EQ(own.text, "not this bucket");
}

TEST_F(Https, StopsAfterTenRedirectsAndNeverFollowsOtherMethods) {
    LoopbackServer server(loopback_cert());
    // Builds a chain in which /r0 to /r10 each redirect to the next number and /r11 answers.
    // Starting at /r0 needs eleven redirects, starting at /r1 needs ten.
    for (int i = 0; i <= 10; ++i) {
        server.route("GET", "/r" + std::to_string(i),
                     Answer{.status = 302, .headers = {{"Location", "/r" + std::to_string(i + 1)}}});
    }
    server.route("GET", "/r11", Answer{.body = "too far"});
    const Failure too_many = failure_of([&] { (void)get(server.url("/r0")); });
    EXPECT_EQ(too_many.kind, "TransportError");
    EXPECT_EQ(too_many.text, TOO_MANY_REDIRECTS);
    // The first request and ten followed redirects, /r0 to /r10. The eleventh redirect is received
    // but not followed, so /r11 is not asked.
    EXPECT_EQ(server.request_count(), 11u);
    EXPECT_EQ(get(server.url("/r1")).body, "too far");  // ten hops are fine

    // For a POST the redirect is handed to the caller as a status error, with the Location header
    // still readable, and no second request is made.
    server.route("POST", "/post", Answer{.status = 302, .headers = {{"Location", "/r11"}}});
    try {
        (void)transport->open(Request{.method = "POST", .url = server.url("/post"), .body = "{}"}, {.max_body = 100});
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 302);
        EXPECT_EQ(e.headers().get("Location"), "/r11");
    }
}

TEST_F(Https, FailureTextsHoldNoSecret) {
    const std::string query = "?X-Amz-Signature=s3cr3t";
    LoopbackServer untrusted(pki.issue({"127.0.0.1"}, pki.ca_b()));
    LoopbackServer server(loopback_cert());
    server.route("GET", "/object", Answer{.status = 403, .body = "denied"});
    // Three stages of failure, each with the query in the URL: the connection is refused, the
    // certificate is not accepted, and the server answers 403.
    const std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(refused_port()) + "/object" + query,
        untrusted.url("/object" + query),
        server.url("/object" + query),
    };
    for (const std::string& url : urls) {
        const Failure failure = failure_of([&] { (void)get(url); });
        EXPECT_NE(failure.kind, "(none)");
        EXPECT_EQ(failure.text.find("s3cr3t"), std::string::npos) << failure.text;
    }
    EXPECT_EQ(failure_of([&] { (void)get(urls[2]); }).text, "HTTP Error 403");

    struct Case {
        std::string url;
        std::string redacted;
    };
    // User information, query and fragment are removed, while scheme, host, port and path stay. An
    // empty path becomes "/", the brackets of an IPv6 address are kept, and text that cannot be
    // parsed is replaced as a whole and not echoed.
    const std::vector<Case> cases = {
        {"https://u:p@bucket.r2.test:8443/a/b.json?X-Amz-Signature=s3cr3t#f", "https://bucket.r2.test:8443/a/b.json"},
        {"https://example.test", "https://example.test/"},
        {"http://[::1]:80/x?y", "http://[::1]:80/x"},
        {"::not a url", std::string(URL_REDACTED_UNPARSABLE)},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_url(c.url), c.redacted) << c.url;
}

TEST_F(Https, DeliversCompressedBytesAsSent) {
    LoopbackServer server(loopback_cert());
    // The server compresses this answer. The client must hand over the compressed bytes with their
    // Content-Encoding header, and the decoder does the unpacking below.
    server.route("GET", "/json", Answer{.body = R"({"kind":"public"})", .server_gzip = true});
    server.route("GET", "/raw", Answer{.body = R"({"kind":"raw"})"});
    const Response zipped = get(server.url("/json"), {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(zipped.headers.get("Content-Encoding"), "gzip");
    EXPECT_TRUE(has_gzip_signature(zipped.body));
    const BoundedArtifactDecoder decoder;
    EXPECT_EQ(decoder.public_json(zipped.body), Value::map({{"kind", Value("public")}}));
    const Response raw = get(server.url("/raw"), {{"Accept-Encoding", "gzip"}});
    // Asking for gzip does not guarantee it: this route answers uncompressed, so a caller has to
    // look at the answer and not at its own request.
    EXPECT_FALSE(raw.headers.contains("Content-Encoding"));
    EXPECT_EQ(raw.body, R"({"kind":"raw"})");
}

TEST_F(Https, ScriptedSequencesAndConcurrentCallers) {
    LoopbackServer server(loopback_cert());
    // Each request takes the next answer in the list, and the last one repeats once the list is
    // used up, which is why "last" is expected twice.
    server.route("GET", "/seq",
                 std::vector<Answer>{{.status = 503}, {.body = "second", .delay = std::chrono::milliseconds(20)},
                                     {.body = "last"}});
    EXPECT_EQ(failure_of([&] { (void)get(server.url("/seq")); }).text, "HTTP Error 503");
    EXPECT_EQ(get(server.url("/seq")).body, "second");
    EXPECT_EQ(get(server.url("/seq")).body, "last");
    EXPECT_EQ(get(server.url("/seq")).body, "last");

    server.route("GET", "/shared", Answer{.body = "same"});
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                // An exception that leaves a thread's function ends the whole process. It is
                // swallowed here, and the missing increment makes the final count fall short
                // instead.
                try {
                    if (get(server.url("/shared")).body == "same") ++good;
                } catch (...) {
                }
            }
        });
    }
    // All threads must finish before the count is read and before the server and the counter they
    // refer to are destroyed.
    for (auto& thread : threads) thread.join();
    // 6 threads with 4 requests each.
    EXPECT_EQ(good.load(), 24);
}

TEST_F(Https, StreamedBodiesGoToTheSinkUnderTheirBound) {
    LoopbackServer server(loopback_cert());
    std::string content(200000, 'x');
    server.route("GET", "/file", Answer{.body = content});
    server.route("GET", "/moved", Answer{.status = 302, .headers = {{"Location", "/file"}}});
    // Sends the body and then drops the connection.
    server.route("GET", "/cut", Answer{.body = content, .drop_connection = true});

    struct Seen {
        std::vector<std::string> answers;
        std::string body;
        // Bytes already received when on_answer ran. It should stay 0, because a caller needs the
        // status and headers before the first piece of the body.
        std::size_t body_at_answer = 0;
    };
    // The callbacks hold references to seen and options is local, which works because open()
    // returns only after the transfer has ended.
    auto open = [&](const std::string& path, std::int64_t max_body, Seen& seen) {
        OpenOptions options{.max_body = max_body};
        options.on_answer = [&](const std::string& url, int status, const Headers& headers) {
            // Records the URL that really answered, its status and its length, with "?" if no
            // length was sent.
            seen.answers.push_back(url + " " + std::to_string(status) + " " + headers.get("Content-Length").value_or("?"));
            seen.body_at_answer = seen.body.size();
        };
        options.body_sink = [&](std::string_view piece) { seen.body += piece; };
        return transport->open(Request{.url = server.url(path)}, options);
    };

    Seen whole;
    const Response all = open("/moved", 1 << 20, whole);
    // With a sink set, the bytes go there and the returned body stays empty.
    EXPECT_TRUE(all.body.empty());
    EXPECT_TRUE(all.body_complete);
    EXPECT_EQ(whole.body, content);
    // One entry only: the 302 is not reported, and the URL is the one after the redirect.
    EXPECT_EQ(whole.answers, std::vector<std::string>{server.url("/file") + " 200 200000"});
    EXPECT_EQ(whole.body_at_answer, 0U);

    // At most max_body + 1 bytes reach the sink.
    Seen bounded;
    const Response cut = open("/file", 10, bounded);
    // The bound of 10 plus one byte that shows the body went on. A sink must therefore be ready
    // for one byte more than max_body.
    EXPECT_EQ(bounded.body.size(), 11U);
    EXPECT_FALSE(cut.body_complete);

    // A server that ends early just ends the body.
    Seen early;
    EXPECT_NO_THROW((void)open("/cut", 1 << 20, early));
    EXPECT_EQ(early.answers.size(), 1U);

    // What the callbacks throw reaches the caller unchanged and stops the transfer.
    OpenOptions refusing{.max_body = 1 << 20};
    std::size_t pieces = 0;
    refusing.on_answer = [](const std::string&, int, const Headers&) { throw StateError("not this origin"); };
    refusing.body_sink = [&](std::string_view) { ++pieces; };
    EXPECT_EQ(failure_of([&] { (void)transport->open(Request{.url = server.url("/file")}, refusing); }).text,
              "not this origin");
    // The error from on_answer came before the first piece, so the sink was not called at all.
    EXPECT_EQ(pieces, 0U);
    OpenOptions failing_sink{.max_body = 1 << 20};
    failing_sink.body_sink = [&](std::string_view) { throw ValueError("disk full"); };
    EXPECT_EQ(failure_of([&] { (void)transport->open(Request{.url = server.url("/file")}, failing_sink); }).kind,
              "ValueError");
}

// Compares pointers only and opens no connection. The overrides end in reverse order, and each
// puts back what was active when it began: the inner one returns to outer, not straight to the
// original.
TEST(HttpsTransportOverride, OverridesNestAndPutBackThePreviousTransport) {
    const auto original = shared_transport();
    const auto outer = std::make_shared<const HttpsTransport>();
    const auto inner = std::make_shared<const HttpsTransport>();
    {
        const ScopedTransportOverride first(outer);
        EXPECT_EQ(shared_transport(), outer);
        {
            const ScopedTransportOverride second(inner);
            EXPECT_EQ(shared_transport(), inner);
        }
        EXPECT_EQ(shared_transport(), outer);
    }
    EXPECT_EQ(shared_transport(), original);
}

}  // namespace
}  // namespace lorvane::net
