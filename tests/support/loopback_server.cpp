#include "support/loopback_server.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/sha256.h"

namespace lorvane::test {

namespace {

// Header names compare without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Fields that the server library adds to every request it parses.
bool is_pseudo_header(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// How a route answers: scripted plays a list of answers, stall holds the request until the server
// stops, file serves a body with an ETag, and handler calls a function.
enum class RouteKind { scripted, stall, file, handler };

// The kind decides which fields count: answers and calls for scripted, the file fields and etag
// for file, handler for handler.
struct Route {
    RouteKind kind = RouteKind::scripted;
    std::vector<Answer> answers;
    std::size_t calls = 0;
    std::string file_body;
    std::string file_type;
    std::string etag;
    std::function<Answer(const LoggedRequest&)> handler;
};

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

}  // namespace

// Gives the first match when a name was sent more than once.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

// What the server thread and the test share. The server, certificate, key, https flag and ports
// are set before the thread starts and read without the mutex afterwards.
struct LoopbackServer::State {
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<X509, X509Free> cert;
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    bool https = false;
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<LoggedRequest> log;
    bool keep_log = true;
    std::function<Answer(const LoggedRequest&)> fallback;
    // Zero lets the system choose a free port.
    int wanted_port = 0;

    void start() {
        // Allows one request per connection, so a client has to connect anew for the next one.
        server->set_keep_alive_max_count(1);
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        };
        // The library sends HEAD requests to the Get handlers too, which is why handle has a case
        // for them.
        server->Get(".*", handler);
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Patch(".*", handler);
        server->Delete(".*", handler);
        server->Options(".*", handler);
        if (wanted_port > 0) {
            // Without the library's SO_REUSEPORT a port another listener holds
            // cannot be shared.
            server->set_socket_options([](socket_t sock) {
                // Lets the port be bound again while old connections on it are still in TIME_WAIT.
                int yes = 1;
                ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            });
            if (!server->bind_to_port("127.0.0.1", wanted_port)) {
                throw std::runtime_error("Port " + std::to_string(wanted_port) + " is in use");
            }
            port = wanted_port;
        } else {
            port = server->bind_to_any_port("127.0.0.1");
        }
        // The throws come before the thread exists, so unwinding never destroys a joinable thread.
        if (port <= 0) throw std::runtime_error("Loopback server cannot bind 127.0.0.1");
        thread = std::thread([this] {
            // Linux allows 15 characters in a thread name; this one has 14.
            pthread_setname_np(pthread_self(), "lorvane-loopbk");
            try {
                server->listen_after_bind();
            } catch (...) {
                // The test sees the failure as refused or dropped connections.
            }
        });
        // stop() before the accept loop runs would be lost; wait for it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The time limit keeps a listener that fails at once from hanging the constructor.
        while (!server->is_running() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that a waiting handler cannot miss it between its test and
            // its sleep. Without the wake-up, a stalled request would keep the join below waiting
            // forever.
            stopping = true;
        }
        stopping_changed.notify_all();
        server->stop();
        // After a first stop the thread is no longer joinable, so the destructor may call this
        // again.
        if (thread.joinable()) thread.join();
    }

    // Waits until the server stops or the time is over; true when stopping.
    bool wait(std::unique_lock<std::mutex>& lock, std::optional<std::chrono::milliseconds> time) {
        // The caller must hold the lock. It is released during the sleep, so other requests and
        // route changes go on meanwhile.
        if (!time) {
            stopping_changed.wait(lock, [this] { return stopping; });
            return true;
        }
        return stopping_changed.wait_for(lock, *time, [this] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        // The target keeps the query string while the lookup below uses the path: "/a?x=1" is
        // logged in full but matches the route "/a".
        LoggedRequest entry{request.method, request.target, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            if (!is_pseudo_header(name)) entry.headers.emplace_back(name, value);
        }
        std::unique_lock lock(mutex);
        // Logged before the lookup, so requests that end in 404 are in the log as well.
        if (keep_log) log.push_back(entry);
        auto found = routes.find({request.method, request.path});
        // A HEAD request without a route of its own uses the GET route of the same path.
        if (found == routes.end() && request.method == "HEAD") found = routes.find({"GET", request.path});
        if (found == routes.end() && fallback) {
            // Copied under the lock and run without it, so the function may call back into this
            // server and does not block other requests.
            const auto handler = fallback;
            lock.unlock();
            write(handler(entry), response);
            return;
        }
        if (found == routes.end()) {
            response.status = 404;
            response.set_content("no route", "text/plain");
            return;
        }
        Route& route = found->second;
        switch (route.kind) {
            case RouteKind::stall:
                wait(lock, std::nullopt);
                response.status = 503;
                return;
            case RouteKind::file: {
                response.set_header("ETag", route.etag);
                const std::string tags = request.get_header_value("If-None-Match");
                if (request.has_header("If-None-Match") && LoopbackServer::none_match(tags, route.etag)) {
                    response.status = 304;
                    return;
                }
                response.status = 200;
                response.set_content(route.file_body, route.file_type);
                return;
            }
            case RouteKind::handler: {
                const auto handler = route.handler;
                lock.unlock();
                const Answer answer = handler(entry);
                if (answer.delay.count() > 0) {
                    // The stopping flag is guarded by the mutex, so the lock is taken again for
                    // the delay.
                    lock.lock();
                    if (wait(lock, answer.delay)) {
                        response.status = 503;
                        return;
                    }
                    lock.unlock();
                }
                write(answer, response);
                return;
            }
            case RouteKind::scripted: break;
        }
        // The last answer repeats: with three answers, calls 0 to 4 use indexes 0, 1, 2, 2, 2. The
        // list is never empty because route refuses that. The answer is copied since the route may
        // be replaced while the delay releases the lock.
        const Answer answer = route.answers[std::min(route.calls, route.answers.size() - 1)];
        // Counted before the delay, so a request arriving meanwhile gets the next answer.
        ++route.calls;
        if (answer.delay.count() > 0 && wait(lock, answer.delay)) {
            response.status = 503;
            return;
        }
        lock.unlock();
        write(answer, response);
    }

    static void write(const Answer& answer, httplib::Response& response) {
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) response.set_header(name, value);
        // JSON is a type the library can compress itself, so server_gzip overrides the answer's
        // own content type.
        const std::string type = answer.server_gzip ? "application/json" : answer.content_type;
        if (answer.drop_connection) {
            // A promised body whose provider fails: the library closes the
            // connection after the headers.
            response.set_content_provider(
                1024, type, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        // With an empty body and no server_gzip, neither content nor a content type is set.
        if (!answer.body.empty() || answer.server_gzip) response.set_content(answer.body, type);
    }
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) {
    state_->server = std::make_unique<httplib::Server>();
    state_->start();
}

LoopbackServer::LoopbackServer(const ServerCertificate& certificate) : LoopbackServer(certificate, 0) {}

// The BIOs only read from the PEM strings in place and can be freed once parsed. The parsed
// certificate and key stay in State beside the server that uses them.
LoopbackServer::LoopbackServer(const ServerCertificate& certificate, int port) : state_(std::make_unique<State>()) {
    BIO* cert_bio = BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
    state_->cert.reset(PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr));
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
    state_->key.reset(PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr));
    BIO_free(key_bio);
    if (!state_->cert || !state_->key) throw std::runtime_error("Loopback server: unreadable certificate or key");
    state_->server = std::make_unique<httplib::SSLServer>(state_->cert.get(), state_->key.get());
    if (!state_->server->is_valid()) throw std::runtime_error("Loopback server: TLS setup failed");
    state_->https = true;
    state_->wanted_port = port;
    state_->start();
}

void LoopbackServer::fallback(std::function<Answer(const LoggedRequest&)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

void LoopbackServer::keep_no_log() {
    std::lock_guard lock(state_->mutex);
    // Later requests are not logged either, so request_count stays at 0 from here on.
    state_->keep_log = false;
    state_->log.clear();
}

// The thread uses State, so it must be joined before state_ is destroyed.
LoopbackServer::~LoopbackServer() { state_->stop(); }

void LoopbackServer::stop() { state_->stop(); }

int LoopbackServer::port() const noexcept { return state_->port; }

bool LoopbackServer::is_https() const noexcept { return state_->https; }

// An IPv6 host needs brackets to keep its colons apart from the port: "::1" on port 8080 gives
// "[::1]:8080".
std::string LoopbackServer::url(std::string_view path, std::string_view host) const {
    std::string authority(host);
    if (authority.find(':') != std::string::npos) authority = "[" + authority + "]";
    return std::string(state_->https ? "https://" : "http://") + authority + ":" + std::to_string(state_->port) +
           std::string(path);
}

void LoopbackServer::route(std::string method, std::string path, Answer answer) {
    route(std::move(method), std::move(path), std::vector<Answer>{std::move(answer)});
}

void LoopbackServer::route(std::string method, std::string path, std::vector<Answer> sequence) {
    if (sequence.empty()) throw std::invalid_argument("A route needs at least one answer");
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{std::move(method), std::move(path)}];
    // Resetting the entry clears its kind and call count, so registering a path again starts from
    // the first answer.
    route = Route{};
    route.answers = std::move(sequence);
}

void LoopbackServer::handle(std::string method, std::string path,
                            std::function<Answer(const LoggedRequest&)> handler) {
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{std::move(method), std::move(path)}];
    route = Route{};
    route.kind = RouteKind::handler;
    route.handler = std::move(handler);
}

void LoopbackServer::stall(std::string method, std::string path) {
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{std::move(method), std::move(path)}];
    route = Route{};
    // Requests held here end with status 503 when the server stops.
    route.kind = RouteKind::stall;
}

void LoopbackServer::file(std::string path, std::string body, std::string content_type) {
    std::lock_guard lock(state_->mutex);
    Route& route = state_->routes[{"GET", std::move(path)}];
    route = Route{};
    route.kind = RouteKind::file;
    // Must come before the body is moved away on the next line.
    route.etag = etag_of(body);
    route.file_body = std::move(body);
    route.file_type = std::move(content_type);
}

// The quotes belong to the tag: 64 hex digits plus two quotes make 66 characters.
std::string LoopbackServer::etag_of(std::string_view body) { return "\"" + sha256_hex(body) + "\""; }

// Tells whether an If-None-Match list names the tag. For the list W/"a", "b" and the tag "b", the
// first item shrinks to "a" and fails, then the second matches.
bool LoopbackServer::none_match(std::string_view header, std::string_view etag) {
    std::size_t at = 0;
    // The last item sets the position to size + 1, which ends the loop.
    while (at <= header.size()) {
        std::size_t comma = header.find(',', at);
        if (comma == std::string_view::npos) comma = header.size();
        std::string_view tag = header.substr(at, comma - at);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
        // Weak and strong tags count as equal, so the weak mark is dropped before comparing.
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == "*" || tag == etag) return true;
        at = comma + 1;
    }
    return false;
}

std::vector<LoggedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, which stays valid while further requests are being logged.
    return state_->log;
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->log.size();
}

}  // namespace lorvane::test

#if defined(__SANITIZE_THREAD__)
// The server library is not built with ThreadSanitizer, so its own inline
// synchronisation (first use of its function-local statics by two server
// threads at once) is invisible and reported as races inside it. Only reports
// whose stacks run through that library are dropped.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif
