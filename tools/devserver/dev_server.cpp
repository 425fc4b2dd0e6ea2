/*
 * Runs one HTTPS server on loopback and keeps the state its routes share. Construction fills the
 * state folder, starts the server and only then builds the shared state, whose URLs need the bound
 * port. A request goes to its exact route or else to the longest matching prefix, and a log line
 * follows once the handler has answered. One mutex guards the tickets, the sessions and the
 * folder's files; records survive a restart, while tickets and sessions end with the process.
 */
#include "devserver/dev_server.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/uuid.h"
#include "devserver/release_signer.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"
#include "net/signed_object_transfer.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

// Sixteen random bytes give 32 hex digits. Failure throws, so no ticket or session is ever made
// from the zeroed buffer.
std::string random_hex32() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("No random bytes");
    return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string dev_object_host() { return "lorvane-dev" + std::string(net::OBJECT_STORAGE_HOST_SUFFIX); }

// The object host is mapped to loopback while its name stays in the URL, so it still matches the
// server's certificate. The TLS context is loaded once, here, and then reused, so ca.pem has to
// exist before this call.
std::shared_ptr<const net::HttpsTransport> DevServer::client_transport() const {
    return std::make_shared<net::HttpsTransport>(
        net::curl_opener({{dev_object_host(), "127.0.0.1"}}),
        [tls = net::TlsContext::from_bundle_file(ca_file())] { return tls; });
}

DevState::DevState(std::filesystem::path folder, std::string origin, std::string object_origin,
                   std::shared_ptr<const DevSampleKit> kit, std::shared_ptr<const DevReleaseSigner> signer)
    : folder_(std::move(folder)),
      origin_(std::move(origin)),
      object_origin_(std::move(object_origin)),
      kit_(std::move(kit)),
      signer_(std::move(signer)) {}

std::string DevState::object_url(std::string_view key) const {
    return object_origin_ + std::string(OBJECTS_PREFIX) + std::string(key);
}

// The mutex is not recursive, so the methods that lock it must not call one another. The steady
// clock keeps a ticket's age right when the system time is changed.
std::pair<std::string, std::string> DevState::start_ticket() {
    std::lock_guard lock(mutex_);
    std::string id = uuid4();
    std::string secret = random_hex32();
    tickets_[id] = Ticket{secret, std::chrono::steady_clock::now(), false};
    return {id, secret};
}

// Age is not looked at here: an old ticket can still be approved, but poll() will report it as
// expired.
bool DevState::approve(const std::string& ticket_id) {
    std::lock_guard lock(mutex_);
    const auto found = tickets_.find(ticket_id);
    if (found == tickets_.end()) return false;
    found->second.approved = true;
    return true;
}

// The secret is checked before anything about the ticket's progress is told, and age comes before
// approval: a ticket approved in minute 9 but first polled in minute 11 is "expired". Completion
// erases the ticket, so a second poll gets "not_found" and one approval yields one sign-in.
std::string DevState::poll(const std::string& ticket_id, const std::string& poll_secret) {
    std::lock_guard lock(mutex_);
    const auto found = tickets_.find(ticket_id);
    if (found == tickets_.end()) return "not_found";
    if (found->second.poll_secret != poll_secret) return "wrong_secret";
    if (std::chrono::steady_clock::now() - found->second.created > TICKET_LIFETIME) return "expired";
    if (!found->second.approved) return "pending";
    tickets_.erase(found);
    return "complete";
}

std::string DevState::issue_session(std::int64_t user_id) {
    std::string token = random_hex32();
    std::lock_guard lock(mutex_);
    sessions_[token] = user_id;
    return token;
}

bool DevState::knows_token(std::string_view token) const {
    if (token.empty()) return false;
    std::lock_guard lock(mutex_);
    // The map's transparent std::less<> lets a string_view be looked up without building a string.
    return sessions_.find(token) != sessions_.end();
}

Value DevState::record(const std::string& file_name, const Value& fallback) const {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = folder_ / file_name;
    // With an error code, a failing existence check counts as a missing file instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return fallback;
    try {
        return parse_json(test::read_file(file));
    } catch (const std::exception&) {
        return fallback;
    }
}

// The lock covers this one write. A caller that reads with record(), changes the value and stores
// it holds no lock between the two calls.
void DevState::set_record(const std::string& file_name, const Value& value) {
    std::lock_guard lock(mutex_);
    write_file_atomically(folder_ / file_name, write_json(value) + "\n");
}

void DevState::append_line(const std::string& file_name, std::string_view line) {
    std::lock_guard lock(mutex_);
    std::ofstream out(folder_ / file_name, std::ios::binary | std::ios::app);
    out << line << '\n';
    // Flushing before the check brings a write error out here; left to the destructor, it would be
    // lost.
    out.flush();
    if (!out) throw std::runtime_error("Cannot append to " + (folder_ / file_name).string());
}

namespace {

// "2026-12-17 21:04:05 POST /match 200": never a body, header, query or token.
std::string request_log_line(const test::LoggedRequest& request, int status) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream line;
    // Without a '?', find gives npos and substr keeps the whole target.
    line << std::put_time(&local, "%Y-%m-%d %H:%M:%S") << ' ' << request.method << ' '
         << request.target.substr(0, request.target.find('?')) << ' ' << status;
    return line.str();
}

// A route of every path under a prefix (registered as "<prefix>*").
struct PrefixRoute {
    std::string method;
    std::string prefix;
    RouteHandler handler;
};

}  // namespace

DevServer::DevServer(const std::filesystem::path& state_folder, int port) : state_folder_(state_folder) {
    kit_ = std::make_shared<const DevSampleKit>();
    std::filesystem::create_directories(state_folder_ / "pki");
    pki_ = std::make_unique<test::TestPki>(state_folder_ / "pki");
    write_file_atomically(ca_file(), pki_->ca_a().cert_pem);
    const std::string object_host = dev_object_host();
    write_file_atomically(state_folder_ / OBJECT_HOST_FILE, object_host + "\n");
    signer_ = std::make_shared<const DevReleaseSigner>(state_folder_);
    // The certificate names all the hosts a client may use, since both origins lead to this one
    // server.
    server_ = std::make_unique<test::LoopbackServer>(
        pki_->issue({"127.0.0.1", "localhost", object_host}, pki_->ca_a()), port);
    server_->keep_no_log();
    // The port is read back from the server because the requested one may be 0.
    origin_ = "https://127.0.0.1:" + std::to_string(server_->port());
    state_ = std::make_unique<DevState>(state_folder_, origin_,
                                        "https://" + object_host + ":" + std::to_string(server_->port()), kit_,
                                        signer_);
    DevState& state = *state_;
    // The handler runs first because the line needs its status; a handler that throws leaves no
    // line.
    const auto logged = [&state](RouteHandler handler) {
        return [&state, handler = std::move(handler)](const test::LoggedRequest& request) {
            test::Answer answer = handler(request);
            state.append_line("requests.log", request_log_line(request, answer.status));
            return answer;
        };
    };
    // Shared, because the fallback handler goes on using the list after this constructor returns.
    auto prefixes = std::make_shared<std::vector<PrefixRoute>>();
    add_routes(
        [&](std::string method, std::string path, RouteHandler handler) {
            if (!path.empty() && path.back() == '*') {
                path.pop_back();
                prefixes->push_back({std::move(method), std::move(path), std::move(handler)});
                return;
            }
            server_->handle(std::move(method), std::move(path), logged(std::move(handler)));
        },
        state);
    // The longest prefix first, so a nested route wins over its parent's.
    std::sort(prefixes->begin(), prefixes->end(),
              [](const PrefixRoute& a, const PrefixRoute& b) { return a.prefix.size() > b.prefix.size(); });
    server_->fallback(logged([&state, prefixes](const test::LoggedRequest& request) {
        const std::string path = request.target.substr(0, request.target.find('?'));
        for (const PrefixRoute& route : *prefixes) {
            // A prefix with the wrong method is passed over, so a shorter one may still answer.
            if (route.method == request.method && path.starts_with(route.prefix)) return route.handler(request);
        }
        return unrouted(request, state);
    }));
}

// Handlers hold a reference to *state_, which is declared last and so destroyed first. The server
// must therefore stop before the members go.
DevServer::~DevServer() { stop(); }

void DevServer::stop() {
    if (server_) server_->stop();
}

int DevServer::port() const noexcept { return server_->port(); }

std::string DevServer::issue_session(std::int64_t user_id) { return state_->issue_session(user_id); }

}  // namespace lorvane::devserver
