#pragma once

// A development stand-in of the account and public-data servers: one HTTPS
// origin on 127.0.0.1 with a throwaway CA, answering what the desktop client
// asks for. Never part of a package.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/loopback_server.h"
#include "support/test_pki.h"

namespace lorvane::devserver {

class DevSampleKit;

// The signed-in user of every development session.
inline constexpr std::int64_t DEV_USER_ID = 1001;
inline constexpr std::string_view DEV_BATTLE_TAG = "Lodge Tester#1001";
inline constexpr std::string_view SIGNED_IN_PAGE =
    "Signed in to the Lorvane development server. You can close this page.";
inline constexpr std::chrono::minutes TICKET_LIFETIME{10};

// What the routes share: tickets, issued sessions and the state folder.
class DevState {
public:
    explicit DevState(std::filesystem::path folder, std::string origin,
                      std::shared_ptr<const DevSampleKit> kit = nullptr);

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
    // The published sample data, when the server serves it.
    [[nodiscard]] const DevSampleKit* kit() const noexcept { return kit_.get(); }

    struct Ticket {
        std::string poll_secret;
        std::chrono::steady_clock::time_point created;
        bool approved = false;
    };
    // A new pending ticket: its id and poll secret.
    std::pair<std::string, std::string> start_ticket();
    // Approves a known, pending ticket; false for an unknown one.
    bool approve(const std::string& ticket_id);
    // "pending", "complete" (once; the ticket then ends), "expired",
    // "not_found" or "wrong_secret".
    std::string poll(const std::string& ticket_id, const std::string& poll_secret);

    // A session token for the user (kept in memory only).
    std::string issue_session(std::int64_t user_id);
    // Whether the token is one this server issued.
    [[nodiscard]] bool knows_token(std::string_view token) const;

    // Appends one line (a newline added) to a file of the state folder.
    void append_line(const std::string& file_name, std::string_view line);

private:
    std::filesystem::path folder_;
    std::string origin_;
    std::shared_ptr<const DevSampleKit> kit_;
    mutable std::mutex mutex_;
    std::map<std::string, Ticket> tickets_;
    std::map<std::string, std::int64_t, std::less<>> sessions_;
};

// 32 random lower-case hex digits.
[[nodiscard]] std::string random_hex32();

class DevServer {
public:
    // Serves the sample kit's manifest, artifacts and Observer artifact.
    // The state folder gets pki/ (the throwaway CA), ca.pem (the CA's
    // certificate), requests.log, matches.jsonl and feedback.jsonl. Port 0:
    // a free one; a taken port throws "Port <p> is in use".
    explicit DevServer(const std::filesystem::path& state_folder, int port = 0);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // "https://127.0.0.1:<port>", the account and the public server alike.
    [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
    // The published sample data, when the server serves it.
    [[nodiscard]] const DevSampleKit* kit() const noexcept { return kit_.get(); }
    [[nodiscard]] int port() const noexcept;
    [[nodiscard]] std::filesystem::path ca_file() const { return state_folder_ / "ca.pem"; }
    // A token for an in-process user, without the browser step.
    [[nodiscard]] std::string issue_session(std::int64_t user_id = DEV_USER_ID);
    void stop();

private:
    std::filesystem::path state_folder_;
    std::unique_ptr<test::TestPki> pki_;
    std::unique_ptr<test::LoopbackServer> server_;
    std::string origin_;
    std::shared_ptr<const DevSampleKit> kit_;
    std::unique_ptr<DevState> state_;
};

}  // namespace lorvane::devserver
