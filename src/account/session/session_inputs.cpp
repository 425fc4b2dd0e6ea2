/*
 * Turns outside data into checked session values: saved text becomes a trimmed token, and an
 * account answer becomes a user record that has a display name. The decoders keep no state.
 * Unusable saved text throws, whereas an unusable account answer gives nothing and leaves the
 * decision to the caller.
 */
#include "account/session/session_inputs.h"

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"

namespace lorvane::account {

namespace {

[[noreturn]] void invalid_credential() { throw ValueError(std::string(INVALID_CREDENTIAL)); }

// The first of the members that is not empty, or null.
Value first_filled(const Value& map, std::string_view first, std::string_view second) {
    // Order is priority: an empty first member counts as missing, so the second gets its turn.
    for (const std::string_view key : {first, second}) {
        const Value* value = map.find(key);
        if (!is_empty_value(value)) return *value;
    }
    return {};
}

}  // namespace

std::string to_string(const DecodedSessionToken&) { return "DecodedSessionToken()"; }

std::optional<DecodedSessionToken> SavedCredentialDecoder::decode(std::string_view stored) {
    if (stored.empty()) return std::nullopt;
    Value token(stored);
    if (trim(stored).starts_with("{")) {
        Value envelope;
        try {
            envelope = parse_json(stored);
        } catch (const ValueError&) {
            invalid_credential();
        }
        token = first_filled(envelope, "access_token", "session_token");
        // An envelope with neither member becomes blank text and is refused below, like a blank
        // plain token.
        if (token.is_null()) token = Value("");
    }
    if (!token.is_string()) invalid_credential();
    // Trims again, inside the envelope too: {"session_token": " abc "} gives "abc".
    const std::string_view trimmed = trim(token.as_string());
    if (trimmed.empty()) invalid_credential();
    return DecodedSessionToken{std::string(trimmed)};
}

std::optional<AccountSnapshot> AccountResponseDecoder::decode(const Value& payload) {
    if (!payload.is_map()) return std::nullopt;
    const Value* user = payload.find("user");
    if (user == nullptr || !user->is_map()) return std::nullopt;
    Value name = first_filled(*user, "display_name", "battle_tag");
    if (name.is_null()) name = Value(DEFAULT_DISPLAY_NAME);
    // The payload is left unchanged; the name goes into a thawed copy.
    MutableValue copy = thaw(*user);
    copy["display_name"] = MutableValue(name);
    return AccountSnapshot{freeze(std::move(copy))};
}

Value LoginTicketPoller::poll(const RequestFunction& request, std::string_view ticket_id, std::string_view poll_secret) {
    const Value body = Value::map({{"ticket_id", Value(ticket_id)}, {"poll_secret", Value(poll_secret)}});
    return request("POST", std::string(DESKTOP_STATUS_PATH), body);
}

}  // namespace lorvane::account
