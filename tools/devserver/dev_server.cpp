#include "devserver/dev_server.h"

#include <openssl/rand.h>

#include <array>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "base/base64.h"
#include "base/uuid.h"
#include "devserver/routes/routes.h"
#include "devserver/sample_kit.h"

namespace lorvane::devserver {

std::string random_hex32() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("No random bytes");
    return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

DevState::DevState(std::filesystem::path folder, std::string origin, std::shared_ptr<const DevSampleKit> kit)
    : folder_(std::move(folder)), origin_(std::move(origin)), kit_(std::move(kit)) {}

std::pair<std::string, std::string> DevState::start_ticket() {
    std::lock_guard lock(mutex_);
    std::string id = uuid4();
    std::string secret = random_hex32();
    tickets_[id] = Ticket{secret, std::chrono::steady_clock::now(), false};
    return {id, secret};
}

bool DevState::approve(const std::string& ticket_id) {
    std::lock_guard lock(mutex_);
    const auto found = tickets_.find(ticket_id);
    if (found == tickets_.end()) return false;
    found->second.approved = true;
    return true;
}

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
    return sessions_.find(token) != sessions_.end();
}

void DevState::append_line(const std::string& file_name, std::string_view line) {
    std::lock_guard lock(mutex_);
    std::ofstream out(folder_ / file_name, std::ios::binary | std::ios::app);
    out << line << '\n';
    out.flush();
    if (!out) throw std::runtime_error("Cannot append to " + (folder_ / file_name).string());
}

namespace {

// "2026-12-17 21:04:05 POST /match 200": never a body, header or token.
std::string request_log_line(const test::LoggedRequest& request, int status) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream line;
    line << std::put_time(&local, "%Y-%m-%d %H:%M:%S") << ' ' << request.method << ' '
         << request.target.substr(0, request.target.find('?')) << ' ' << status;
    return line.str();
}

}  // namespace

DevServer::DevServer(const std::filesystem::path& state_folder, int port) : state_folder_(state_folder) {
    kit_ = std::make_shared<const DevSampleKit>();
    std::filesystem::create_directories(state_folder_ / "pki");
    pki_ = std::make_unique<test::TestPki>(state_folder_ / "pki");
    {
        std::ofstream ca(ca_file(), std::ios::binary | std::ios::trunc);
        ca << pki_->ca_a().cert_pem;
        if (!ca) throw std::runtime_error("Cannot write " + ca_file().string());
    }
    server_ = std::make_unique<test::LoopbackServer>(pki_->issue({"127.0.0.1", "localhost"}, pki_->ca_a()), port);
    server_->keep_no_log();
    origin_ = "https://127.0.0.1:" + std::to_string(server_->port());
    state_ = std::make_unique<DevState>(state_folder_, origin_, kit_);
    DevState& state = *state_;
    const auto logged = [&state](RouteHandler handler) {
        return [&state, handler = std::move(handler)](const test::LoggedRequest& request) {
            test::Answer answer = handler(request);
            state.append_line("requests.log", request_log_line(request, answer.status));
            return answer;
        };
    };
    add_routes([&](std::string method, std::string path,
                   RouteHandler handler) { server_->handle(std::move(method), std::move(path), logged(std::move(handler))); },
               state);
    server_->fallback(logged([&state](const test::LoggedRequest& request) { return unrouted(request, state); }));
}

DevServer::~DevServer() { stop(); }

void DevServer::stop() {
    if (server_) server_->stop();
}

int DevServer::port() const noexcept { return server_->port(); }

std::string DevServer::issue_session(std::int64_t user_id) { return state_->issue_session(user_id); }

}  // namespace lorvane::devserver
