#pragma once

// The one way the application opens HTTP(S) connections. Every connection
// trusts exactly the CA bundle shipped with the application, every transfer has
// an idle time-out, and every body is read under a byte bound that travels with
// the call. Redirects are followed here, by hand, under strict rules.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace lorvane::net {

inline constexpr std::string_view INVALID_RESPONSE_LIMIT = "Invalid HTTP response limit";
inline constexpr std::string_view RESPONSE_EXCEEDS_LIMIT = "HTTP response exceeds byte limit";
inline constexpr std::string_view REDIRECT_REFUSED = "Redirect refused";
inline constexpr std::string_view TOO_MANY_REDIRECTS = "Too many redirects";
inline constexpr std::string_view HTTP_ERROR_PREFIX = "HTTP Error ";
inline constexpr std::string_view URL_REFUSED = "URL refused";
inline constexpr std::string_view REQUEST_REFUSED = "Request method or header refused";
inline constexpr std::string_view CA_BUNDLE_UNREADABLE = "CA bundle cannot be read";
inline constexpr std::string_view CA_BUNDLE_EMPTY = "CA bundle holds no certificate";
inline constexpr std::string_view URL_REDACTED_UNPARSABLE = "(unparsable URL)";
inline constexpr std::string_view CLIENT_UNAVAILABLE = "HTTPS client cannot start";

// Error bodies are kept to their first MiB.
inline constexpr std::int64_t ERROR_BODY_LIMIT = 1048576;
inline constexpr int MAX_REDIRECTS = 10;
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{30000};
// Host names that plain http may reach (loopback only).
inline constexpr std::string_view LOOPBACK_HOSTS = "127.0.0.1,localhost,::1";

// A body longer than its limit.
class ResponseLimitError : public ValueError {
public:
    using ValueError::ValueError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "ResponseLimitError"; }
};

// Connection, TLS, send, read and time-out failures, refused URLs and refused
// redirects. The text never holds a URL, a query or a header value.
class TransportError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "TransportError"; }
};

// Header fields in their order; names compare without regard to case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields);

    void add(std::string name, std::string value);
    // The value of the first field of the name.
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const;

    [[nodiscard]] const std::vector<Field>& fields() const noexcept { return fields_; }
    [[nodiscard]] std::size_t size() const noexcept { return fields_.size(); }
    [[nodiscard]] bool empty() const noexcept { return fields_.empty(); }
    [[nodiscard]] auto begin() const noexcept { return fields_.begin(); }
    [[nodiscard]] auto end() const noexcept { return fields_.end(); }
    bool operator==(const Headers&) const = default;

private:
    std::vector<Field> fields_;
};

// A final status other than 2xx. `body` holds at most the first
// ERROR_BODY_LIMIT bytes of the answer; `body_complete` is false when more came.
class HttpStatusError : public Error {
public:
    HttpStatusError(int status, Headers headers, std::string body, bool body_complete);
    [[nodiscard]] std::string_view kind() const noexcept override { return "HttpStatusError"; }

    [[nodiscard]] int status() const noexcept { return status_; }
    [[nodiscard]] const Headers& headers() const noexcept { return headers_; }
    [[nodiscard]] const std::string& body() const noexcept { return body_; }
    [[nodiscard]] bool body_complete() const noexcept { return body_complete_; }

private:
    int status_;
    Headers headers_;
    std::string body_;
    bool body_complete_;
};

// A byte bound: any integer but a boolean (refused at compile time).
struct ByteLimit {
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    ByteLimit(T limit) : value(static_cast<std::int64_t>(limit)) {}  // NOLINT(google-explicit-constructor)
    std::int64_t value;
};

// The trust of every connection: the PEM certificates of one CA bundle. Host
// names are always checked and a server certificate is always required.
class TlsContext {
public:
    // Reads a PEM bundle. A file that cannot be read is CA_BUNDLE_UNREADABLE, one
    // without a certificate CA_BUNDLE_EMPTY (both TransportError); there is no
    // fallback to the system store.
    [[nodiscard]] static std::shared_ptr<const TlsContext> from_bundle_file(const std::filesystem::path& path);
    [[nodiscard]] static std::shared_ptr<const TlsContext> from_pem(std::string_view pem);

    // The certificates, re-encoded as PEM (nothing but certificates).
    [[nodiscard]] const std::string& pem() const noexcept { return pem_; }
    [[nodiscard]] std::size_t certificate_count() const noexcept { return count_; }
    [[nodiscard]] bool check_hostname() const noexcept { return true; }
    [[nodiscard]] bool requires_certificate() const noexcept { return true; }

private:
    TlsContext(std::string pem, std::size_t count) : pem_(std::move(pem)), count_(count) {}
    std::string pem_;
    std::size_t count_;
};

// The environment variable naming a development CA file.
inline constexpr std::string_view DEVELOPMENT_CA_VARIABLE = "LORVANE_DEV_CA_FILE";

// The shipped bundle's certificates, plus those of the development CA file
// when one is given. Either file unreadable: CA_BUNDLE_UNREADABLE; either
// without a certificate: CA_BUNDLE_EMPTY. Nothing falls back and the system
// store is never added.
[[nodiscard]] std::shared_ptr<const TlsContext> certificate_context_from(
    const std::filesystem::path& shipped_bundle, const std::optional<std::filesystem::path>& development_ca);

// LORVANE_DEV_CA_FILE when set and not empty, in a development build only; a
// packaged build never reads the variable.
[[nodiscard]] std::optional<std::filesystem::path> development_ca_file();

// Whether this is a development build (never true of a packaged one).
[[nodiscard]] bool development_build() noexcept;
// The value of the environment variable when it is set and not empty, in a
// development build only; a packaged build never reads the variable. Every
// development-only opt-in (the CA file above, the object-storage host below,
// the updater's key) is read through here.
[[nodiscard]] std::optional<std::string> development_variable(std::string_view name);

// The environment variable naming the object-storage host of the development
// stand-in of the servers.
inline constexpr std::string_view DEVELOPMENT_OBJECT_STORE_VARIABLE = "LORVANE_DEV_OBJECT_STORE_HOST";
// The address that host is reached at, the only one it may have.
inline constexpr std::string_view DEVELOPMENT_OBJECT_STORE_ADDRESS = "127.0.0.1";
// In a development build, LORVANE_DEV_OBJECT_STORE_HOST when it is a host
// name (ASCII letters, digits, "-" and ".") that ends with the build's
// object-storage suffix after at least one more character, in lower case,
// mapped to 127.0.0.1; else nothing. The process transport resolves the names
// it maps (curl_opener's `resolve`).
[[nodiscard]] std::map<std::string, std::string> development_resolve();

// certificate_context_from of the shipped bundle "ca-bundle.pem" in the
// package assets folder and development_ca_file(): built on first use, the
// same object for the whole process.
[[nodiscard]] std::shared_ptr<const TlsContext> certificate_context();

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent on the first request and again on every redirect hop.
    Headers headers;
    // Sent on the first request only (credentials live here).
    Headers unredirected_headers;
    std::optional<std::string> body;
};

// A final 2xx answer. `body` holds at most the open's max_body + 1 bytes;
// `body_complete` is false when the transfer was stopped there.
struct Response {
    int status = 0;
    Headers headers;
    std::string body;
    bool body_complete = true;
};

// Decides whether a redirect may go to the target URL; it may also throw its
// own error, which reaches the caller unchanged.
using HopCheck = std::function<bool(const std::string& target_url)>;

// Told once about the final 2xx answer (the URL that answered after any
// redirects, its status and header fields) before its first body byte.
using AnswerCheck = std::function<void(const std::string& final_url, int status, const Headers& headers)>;
// Receives the body of the final 2xx answer piece by piece.
using BodySink = std::function<void(std::string_view piece)>;

struct OpenOptions {
    // Idle time-out: for connecting (TLS handshake included) and for any
    // stretch without a byte.
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
    // Upper bound of the success body; there is no open without one.
    ByteLimit max_body;
    // Trust of this call; empty means the transport's context provider.
    std::shared_ptr<const TlsContext> tls;
    HopCheck hop_check;
    // Either may throw; the transfer then stops and the error reaches the
    // caller unchanged.
    AnswerCheck on_answer;
    // Streaming: with a sink the body goes there instead of Response::body,
    // still bounded by max_body (the transfer stops after max_body + 1
    // bytes, body_complete then false), and an answer the server cuts short
    // simply ends the body; the caller's size check decides.
    BodySink body_sink;
};

// Performs a request (redirects included) with options.tls set.
using Opener = std::function<Response(const Request&, const OpenOptions&)>;
using ContextProvider = std::function<std::shared_ptr<const TlsContext>()>;

// The libcurl client. `resolve` maps host names to addresses (for example
// "bucket.r2.test" to "127.0.0.1") instead of asking DNS.
[[nodiscard]] Opener curl_opener(std::map<std::string, std::string> resolve = {});

class HttpsTransport {
public:
    // Defaults: curl_opener(development_resolve()) and certificate_context.
    explicit HttpsTransport(Opener opener = {}, ContextProvider context_provider = {});

    // 2xx: the answer. Another final status: HttpStatusError. Failures of the
    // connection and refused URLs or redirects: TransportError. max_body is
    // checked as read_bounded checks its maximum.
    [[nodiscard]] Response open(const Request& request, OpenOptions options) const;

    // The body when it holds at most `maximum` bytes; ResponseLimitError
    // RESPONSE_EXCEEDS_LIMIT when more arrived (or the transfer was cut), a
    // ValueError INVALID_RESPONSE_LIMIT for a negative maximum.
    [[nodiscard]] static std::string read_bounded(const Response& response, ByteLimit maximum);

private:
    Opener opener_;
    ContextProvider context_provider_;
};

// The process's transport behind urlopen: the innermost live override, else
// the default client.
[[nodiscard]] std::shared_ptr<const HttpsTransport> shared_transport();

// While it lives, shared_transport() answers `transport`; its destruction puts
// back the transport that was answered before. Overrides nest and are left in
// reverse order.
class ScopedTransportOverride {
public:
    explicit ScopedTransportOverride(std::shared_ptr<const HttpsTransport> transport);
    ~ScopedTransportOverride();
    ScopedTransportOverride(const ScopedTransportOverride&) = delete;
    ScopedTransportOverride& operator=(const ScopedTransportOverride&) = delete;

private:
    std::shared_ptr<const HttpsTransport> previous_;
};

[[nodiscard]] Response urlopen(const Request& request, OpenOptions options);
[[nodiscard]] inline std::string read_bounded(const Response& response, ByteLimit maximum) {
    return HttpsTransport::read_bounded(response, maximum);
}

// A URL fit for a diagnostic: scheme, host, port and path; never the query, the
// fragment or user information.
[[nodiscard]] std::string redact_url(std::string_view url);

}  // namespace lorvane::net
