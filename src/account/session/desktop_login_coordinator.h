#pragma once

// DesktopLoginCoordinator: the desktop sign-in, without any UI. It first tries
// the saved session of the chosen server (GET "/api/me" with the vault's
// token); a browser sign-in asks the server for a login ticket, hands the
// ticket's address to the browser and polls the ticket until the server
// answers with the signed session token and the user record. Then the server
// origin goes to connection.json and the token to the credential vault.
//
// Everything it needs comes in as ports: the server client factory, the
// vault, the browser, the settings, a job lane and the view. The only thing
// it hands back is a LoginDisplay. Tokens and ticket secrets stay inside the
// coordinator and the server client and never enter a display.
//
// All calls and every completion run on the owner's (GUI) thread, so there
// is no lock; the requests run on the job lane's thread and touch only the
// server client they captured. A generation counter and a one-delivery flag
// per request make a late or repeated completion change nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/job_lane.h"

namespace lorvane::account {

class Api;

inline constexpr std::string_view DESKTOP_START_PATH = "/auth/desktop/start";

inline constexpr std::string_view LOGIN_BUSY = "Authentication is busy. Try again.";
// Followed by the failure's text.
inline constexpr std::string_view SAVED_SESSION_UNAVAILABLE = "Saved session unavailable: ";
inline constexpr std::string_view RESTORING_SESSION = "Restoring saved Battle.net session…";
inline constexpr std::string_view SAVED_SESSION_EXPIRED = "Saved session expired. Sign in with Battle.net again.";
// Followed by the failure's text.
inline constexpr std::string_view SESSION_VALIDATION_FAILED = "Could not validate saved session: ";
inline constexpr std::string_view INVALID_ACCOUNT_RESPONSE = "Server returned an invalid account response.";
inline constexpr std::string_view STARTING_LOGIN = "Starting secure Battle.net login…";
inline constexpr std::string_view FINISH_IN_BROWSER = "Finish signing in to Battle.net in your browser…";
inline constexpr std::string_view OPEN_LOGIN_URL = "Open the Battle.net login URL in your browser, then return here.";
// What the browser port refuses an address with that is not https.
inline constexpr std::string_view INVALID_LOGIN_URL = "Server returned an invalid Battle.net login URL";
inline constexpr std::string_view WAITING_FOR_LOGIN = "Waiting for Battle.net login…";
// Followed by the poll failure's text.
inline constexpr std::string_view WAITING_AFTER_FAILURE = "Waiting for Battle.net… ";
// Follows the text of a poll failure that ends the ticket.
inline constexpr std::string_view START_AGAIN_AFTER_ISSUE = " Start login again after resolving this issue.";
inline constexpr std::string_view LOGIN_EXPIRED = "Login expired. Start again.";
// Followed by the status in text form.
inline constexpr std::string_view UNEXPECTED_LOGIN_STATUS = "Unexpected login status: ";
inline constexpr std::string_view LOGIN_CONSUMED = "This login was already consumed. Start again.";
// Followed by the user's display name.
inline constexpr std::string_view SIGNED_IN_AS = "Signed in as ";
// Lines written to standard output when a completed sign-in cannot be kept;
// each is followed by the failure's text.
inline constexpr std::string_view PERSIST_SESSION_FAILED = "Lorvane: could not persist session: ";
inline constexpr std::string_view SAVE_SERVER_FAILED = "Lorvane: could not save server: ";

// Poll delays, in milliseconds.
inline constexpr std::int64_t RETRY_HINT_DEFAULT_MS = 2500;
inline constexpr std::int64_t RETRY_HINT_MIN_MS = 1000;
inline constexpr std::int64_t RETRY_HINT_MAX_MS = 10000;
inline constexpr std::int64_t POLL_FAILURE_MIN_MS = 2500;
inline constexpr std::int64_t POLL_FAILURE_MAX_MS = 15000;
inline constexpr std::int64_t POLL_RATE_LIMITED_MS = 60000;

// The server codes that end a ticket, and the one that slows polling down.
inline constexpr std::string_view TERMINAL_POLL_CODES[] = {"DESKTOP_TICKET_EXPIRED", "DESKTOP_TICKET_NOT_FOUND",
                                                           "DESKTOP_POLL_SECRET_INVALID", "AUTH_NOT_CONFIGURED"};
inline constexpr std::string_view POLL_RATE_LIMITED_CODE = "AUTH_POLL_RATE_LIMITED";

// What the view shows next. An empty member keeps what the view shows.
struct LoginDisplay {
    std::optional<std::string> message;
    // The sign-in controls.
    std::optional<bool> enabled;
    // The poll timer's new interval.
    std::optional<std::int64_t> poll_interval;
    // "start", "stop" or empty (neither).
    std::string poll_action;
    // The sign-in is complete: the dialog closes as accepted.
    bool accepted = false;
    // The login address as received, for the view to show when the browser
    // did not open it (the address carries neither token nor poll secret).
    std::optional<std::string> login_url;

    friend bool operator==(const LoginDisplay&, const LoginDisplay&) = default;
};

// Every port must be set.
struct DesktopLoginPorts {
    // A server client for the server text; a refused origin throws the
    // origin rule's ApiError.
    std::function<std::shared_ptr<Api>(const std::string& server)> api_factory;
    // The vault for an origin.
    std::function<std::optional<std::string>(const std::string& origin)> load_token;
    std::function<bool(const std::string& origin, const std::string& token)> save_token;
    std::function<bool(const std::string& origin)> delete_token;
    // Hands the address to the browser: whether it opened; may throw its refusal.
    std::function<bool(const std::string& url)> open_login_url;
    // Writes the server origin to connection.json.
    std::function<void(const std::string& server)> save_server;
    // A job lane's run and busy.
    std::function<bool(runtime::JobLane::Operation, runtime::JobLane::Completion)> run;
    std::function<bool()> busy;
    // Applies a display to the view.
    std::function<void(const LoginDisplay&)> present;
};

class DesktopLoginCoordinator {
public:
    explicit DesktopLoginCoordinator(DesktopLoginPorts ports);
    // Counts as closed: completions still on their way are dropped.
    ~DesktopLoginCoordinator();
    DesktopLoginCoordinator(const DesktopLoginCoordinator&) = delete;
    DesktopLoginCoordinator& operator=(const DesktopLoginCoordinator&) = delete;

    // Tries the saved session of the server.
    void restore(const std::string& server);
    // Begins a browser sign-in.
    void start(const std::string& server);
    // One ticket poll; the interval is the poll timer's current one.
    void poll(std::int64_t interval_ms);
    // Stops for good: nothing is presented any more.
    void close();

    // The server client of the current attempt or session.
    [[nodiscard]] std::shared_ptr<Api> api() const;
    // The signed-in user record.
    [[nodiscard]] std::optional<Value> user() const;
    // The running sign-in's ticket id and poll secret.
    [[nodiscard]] std::optional<std::string> login_id() const;
    [[nodiscard]] std::optional<std::string> poll_secret() const;
    [[nodiscard]] bool closed() const;

private:
    class Core;
    std::shared_ptr<Core> core_;
};

}  // namespace lorvane::account
