#pragma once

// The session of one account-server client: its token store and session lock,
// the restore of a saved credential, the one-attempt account request and the
// sign-in ticket poll. Requests take no lock: each takes one token lease and
// keeps its token to the end, whatever happens to the store meanwhile.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "account/server/authenticated_request.h"
#include "account/session/session_tokens.h"
#include "base/value.h"
#include "net/https.h"

namespace lorvane::account {

inline constexpr std::chrono::milliseconds ACCOUNT_TIMEOUT{15000};
// Largest success answer of the account server that is read (32 MiB).
inline constexpr std::int64_t ACCOUNT_RESPONSE_LIMIT = 33554432;

struct SessionOptions {
    // Empty: the process's transport.
    std::shared_ptr<const net::HttpsTransport> transport;
    std::chrono::milliseconds timeout = ACCOUNT_TIMEOUT;
    std::int64_t response_limit = ACCOUNT_RESPONSE_LIMIT;
};

class SessionProtocol {
public:
    // Persists a token for an origin (the credential vault's save).
    using SaveFunction = std::function<bool(const std::string& origin, const std::string& token)>;

    // The origin is used as given (the client normalises it first).
    explicit SessionProtocol(std::string origin, std::string token = {}, SessionOptions options = {});
    SessionProtocol(const SessionProtocol&) = delete;
    SessionProtocol& operator=(const SessionProtocol&) = delete;

    [[nodiscard]] const std::string& base() const noexcept { return base_; }

    // The lease for `base` (token included), or for another origin one
    // without a token.
    [[nodiscard]] TokenLease transport_token_lease() const;
    [[nodiscard]] TokenLease transport_token_lease(std::string_view origin) const;

    [[nodiscard]] std::string token() const;
    // Under the session lock: the store's set for `base`.
    void set_token(std::string token);

    // Remembers the save function, then decodes the stored text: empty text
    // gives false and changes nothing; a usable token is set and gives true;
    // anything else is the value error INVALID_CREDENTIAL. Nothing is saved.
    bool restore_session(std::string_view stored, SaveFunction save);

    // The function that persists a token, for the sign-in that saves a new one.
    void set_save_function(SaveFunction save);
    [[nodiscard]] SaveFunction save_function() const;

    // One account request, sent once: the decoded JSON answer. Error statuses
    // and transport failures are ApiError; an answer above the response limit
    // is ApiError "HTTP response exceeds byte limit"; a success body that is
    // not JSON is the JSON reader's value error. For "/api/me" the answer's
    // "user" gets its display name filled in.
    [[nodiscard]] Value call(std::string method, std::string_view path, const RequestData& data = {},
                             const net::Headers& headers = {}) const;

    // POST "/auth/desktop/status" with the ticket id and poll secret; the answer.
    [[nodiscard]] Value poll_desktop_login(std::string_view ticket_id, std::string_view poll_secret) const;

    // For the sign-out's compare-and-clear, which holds the session lock
    // across its delete and its clear.
    [[nodiscard]] SessionTokenStore& token_store() noexcept { return store_; }
    [[nodiscard]] std::recursive_mutex& session_lock() const noexcept { return session_lock_; }

private:
    std::string base_;
    SessionOptions options_;
    SessionTokenStore store_;
    mutable std::recursive_mutex session_lock_;
    SaveFunction save_;
};

}  // namespace lorvane::account
