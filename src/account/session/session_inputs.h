#pragma once

// What comes into a session from outside: the text saved in the credential
// store, the account server's answer to GET "/api/me", and the login ticket
// poll. Decoded tokens stay in the transport; only the public user record
// goes on to the account state.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view INVALID_CREDENTIAL = "Saved Lorvane credential is invalid; sign in again.";
inline constexpr std::string_view DEFAULT_DISPLAY_NAME = "Battle.net user";
inline constexpr std::string_view ACCOUNT_ME_PATH = "/api/me";
inline constexpr std::string_view DESKTOP_STATUS_PATH = "/auth/desktop/status";

// A token read from the credential store, trimmed.
struct DecodedSessionToken {
    std::string token;
};

// "DecodedSessionToken()": the token is never printed.
[[nodiscard]] std::string to_string(const DecodedSessionToken& decoded);

// The public user record of an account answer, as a frozen map.
struct AccountSnapshot {
    Value user;
};

class SavedCredentialDecoder {
public:
    // Empty text: nothing saved. Text that begins (after white space) with
    // "{" is an older JSON envelope whose "access_token", else
    // "session_token", holds the token; anything else is the token itself.
    // A token that is not text or is blank, and an envelope that is not JSON,
    // are the value error INVALID_CREDENTIAL.
    [[nodiscard]] static std::optional<DecodedSessionToken> decode(std::string_view stored);
};

class AccountResponseDecoder {
public:
    // Nothing unless the payload is a map whose "user" is a map; otherwise a
    // copy of the user with "display_name" set to its own non-empty
    // "display_name", else its non-empty "battle_tag", else "Battle.net user".
    [[nodiscard]] static std::optional<AccountSnapshot> decode(const Value& payload);
};

class LoginTicketPoller {
public:
    // One account request: method, path and JSON body; its answer.
    using RequestFunction = std::function<Value(const std::string& method, const std::string& path, const Value& body)>;

    // POST "/auth/desktop/status" with {"ticket_id", "poll_secret"}; the answer
    // or the failure of the request passes through unchanged.
    [[nodiscard]] static Value poll(const RequestFunction& request, std::string_view ticket_id,
                                    std::string_view poll_secret);
};

}  // namespace lorvane::account
