#pragma once

// HTTP and HTTPS servers on 127.0.0.1 for tests: scripted answers by method
// and path, a request log, held ("stalled") requests and static files with
// entity tags. Each server listens on a free port, serves on its own thread and
// is stopped and joined by its destructor.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_pki.h"

namespace lorvane::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view OCTET_STREAM = "application/octet-stream";

struct Answer {
    int status = 200;
    HeaderList headers;
    std::string body;
    // Bodies go out as octet streams by default, so the bytes on the wire are
    // exactly `body`.
    std::string content_type = std::string(OCTET_STREAM);
    // Waited before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    // Served as application/json, which the server gzips by itself when the
    // request accepts gzip (and brotli when it accepts "br").
    bool server_gzip = false;
    // The request is read and logged, then the connection is closed after the
    // status line and headers, before the promised body.
    bool drop_connection = false;
};

struct LoggedRequest {
    std::string method;
    // Path with query, as sent.
    std::string target;
    // The fields as received, in name order.
    HeaderList headers;
    std::string body;

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    [[nodiscard]] bool has_header(std::string_view name) const { return header(name).has_value(); }
};

class LoopbackServer {
public:
    // Plain HTTP.
    LoopbackServer();
    // HTTPS with the certificate (for example one of TestPki::issue).
    explicit LoopbackServer(const ServerCertificate& certificate);
    // HTTPS on the given port of 127.0.0.1 (0: a free one); a port taken by
    // another listener throws "Port <p> is in use".
    LoopbackServer(const ServerCertificate& certificate, int port);
    // Stops and joins the serving thread.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const noexcept;
    [[nodiscard]] bool is_https() const noexcept;
    // "http(s)://<host>:<port><path>"; other host names reach the server
    // through a transport that resolves them to 127.0.0.1.
    [[nodiscard]] std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

    // Answers requests of the method to the path (without query). With a
    // sequence the n-th call gets the n-th answer and the last one repeats.
    void route(std::string method, std::string path, Answer answer);
    void route(std::string method, std::string path, std::vector<Answer> sequence);
    // Answers requests of the method to the path by calling the handler on
    // the server's thread (no lock held, so it may read the log or block).
    void handle(std::string method, std::string path, std::function<Answer(const LoggedRequest&)> handler);
    // Answers every request no route matches (instead of the plain 404).
    void fallback(std::function<Answer(const LoggedRequest&)> handler);
    // Keeps no request log (a long-running server).
    void keep_no_log();
    // Holds such requests without answering until the server stops.
    void stall(std::string method, std::string path);
    // A static file for GET and HEAD with a strong entity tag; a matching
    // If-None-Match gets 304 without body.
    void file(std::string path, std::string body, std::string content_type = std::string(OCTET_STREAM));
    // The entity tag the server gives a file body.
    [[nodiscard]] static std::string etag_of(std::string_view body);
    // Whether an If-None-Match field names the tag ("*" or a list; weak
    // comparison).
    [[nodiscard]] static bool none_match(std::string_view header, std::string_view etag);

    // Stops serving and joins the serving thread (waits cut short, stalled
    // requests let go); no handler runs after it returns. Later calls do
    // nothing.
    void stop();

    // Every request received so far, unrouted ones (answered 404) included.
    [[nodiscard]] std::vector<LoggedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lorvane::test
