#pragma once

// A development stand-in of the account, public-data, object-storage and
// release servers: one HTTPS server on 127.0.0.1 with a throwaway CA,
// answering what the desktop client asks for. Never part of a package.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "net/https.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"

namespace lorvane::devserver {

class DevSampleKit;
class DevReleaseSigner;

// The signed-in user of every development session.
inline constexpr std::int64_t DEV_USER_ID = 1001;
inline constexpr std::string_view DEV_BATTLE_TAG = "Lodge Tester#1001";
inline constexpr std::string_view SIGNED_IN_PAGE =
    "Signed in to the Lorvane development server. You can close this page.";
inline constexpr std::chrono::minutes TICKET_LIFETIME{10};
// The state folder's file naming the object-storage host (for
// LORVANE_DEV_OBJECT_STORE_HOST).
inline constexpr std::string_view OBJECT_HOST_FILE = "object-host";
// Where the stored objects are served.
inline constexpr std::string_view OBJECTS_PREFIX = "/objects/";

// "lorvane-dev" followed by the build's object-storage host suffix: the
// name under which the client reaches this server's object storage.
[[nodiscard]] std::string dev_object_host();

// What the routes share: tickets, issued sessions, the account's server-side
// state and the state folder.
class DevState {
public:
    DevState(std::filesystem::path folder, std::string origin, std::string object_origin,
             std::shared_ptr<const DevSampleKit> kit = nullptr, std::shared_ptr<const DevReleaseSigner> signer = nullptr);

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
    // "https://<object host>:<port>", this server under the object-storage name.
    [[nodiscard]] const std::string& object_origin() const noexcept { return object_origin_; }
    // The URL of a stored object.
    [[nodiscard]] std::string object_url(std::string_view key) const;
    // The published sample data, when the server serves it.
    [[nodiscard]] const DevSampleKit* kit() const noexcept { return kit_.get(); }
    [[nodiscard]] const DevReleaseSigner* signer() const noexcept { return signer_.get(); }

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

    // The account's server-side records, kept as JSON files of the state
    // folder so a restarted server remembers them: the value of the file, or
    // `fallback` when there is none (or it does not parse).
    [[nodiscard]] Value record(const std::string& file_name, const Value& fallback) const;
    void set_record(const std::string& file_name, const Value& value);

    // Appends one line (a newline added) to a file of the state folder.
    void append_line(const std::string& file_name, std::string_view line);

private:
    std::filesystem::path folder_;
    std::string origin_;
    std::string object_origin_;
    std::shared_ptr<const DevSampleKit> kit_;
    std::shared_ptr<const DevReleaseSigner> signer_;
    mutable std::mutex mutex_;
    std::map<std::string, Ticket> tickets_;
    std::map<std::string, std::int64_t, std::less<>> sessions_;
};

// 32 random lower-case hex digits.
[[nodiscard]] std::string random_hex32();

class DevServer {
public:
    // Serves the sample kit's world, its object storage and the signed
    // release envelopes. The state folder gets pki/ (the throwaway CA),
    // ca.pem (the CA's certificate), object-host, release-key.pem and
    // release-key.pub, requests.log, matches.jsonl, feedback.jsonl and the
    // account's records. Port 0: a free one; a taken port throws "Port <p> is
    // in use".
    explicit DevServer(const std::filesystem::path& state_folder, int port = 0);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // "https://127.0.0.1:<port>", the account and the public server alike.
    [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
    // "https://<dev_object_host()>:<port>".
    [[nodiscard]] const std::string& object_origin() const noexcept { return state_->object_origin(); }
    // The published sample data, when the server serves it.
    [[nodiscard]] const DevSampleKit* kit() const noexcept { return kit_.get(); }
    [[nodiscard]] const DevReleaseSigner& signer() const noexcept { return *signer_; }
    [[nodiscard]] int port() const noexcept;
    [[nodiscard]] std::filesystem::path ca_file() const { return state_folder_ / "ca.pem"; }
    // A token for an in-process user, without the browser step.
    [[nodiscard]] std::string issue_session(std::int64_t user_id = DEV_USER_ID);
    // The transport an in-process client reaches this server with: trusting
    // its CA, and its object storage on loopback, as a development build does.
    [[nodiscard]] std::shared_ptr<const net::HttpsTransport> client_transport() const;
    void stop();

private:
    std::filesystem::path state_folder_;
    std::unique_ptr<test::TestPki> pki_;
    std::unique_ptr<test::LoopbackServer> server_;
    std::string origin_;
    std::shared_ptr<const DevSampleKit> kit_;
    std::shared_ptr<const DevReleaseSigner> signer_;
    std::unique_ptr<DevState> state_;
};

}  // namespace lorvane::devserver
