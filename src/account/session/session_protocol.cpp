/*
 * Runs the account requests of one server origin with that origin's token. call takes a lease on
 * the token, builds the authenticated request, exchanges it and parses a size-limited body;
 * poll_desktop_login goes through the same path. session_lock_ orders changes to the token and the
 * save function, while call itself does not take it.
 */
#include "account/session/session_protocol.h"

#include <utility>

#include "account/server/api_error.h"
#include "account/server/api_error_decode.h"
#include "account/session/session_inputs.h"
#include "base/json.h"

namespace lorvane::account {

namespace {

// The answer with its "user" replaced by the decoded user, when there is one.
Value with_decoded_user(const Value& answer) {
    const auto snapshot = AccountResponseDecoder::decode(answer);
    // Without a user map the answer passes through unchanged, so the caller sees what the server
    // sent and can reject it.
    if (!snapshot) return answer;
    MutableValue copy = thaw(answer);
    copy["user"] = MutableValue(snapshot->user);
    return freeze(std::move(copy));
}

}  // namespace

// store_ is built from base_, since origin has been moved from by then; base_ must therefore be
// declared before store_.
SessionProtocol::SessionProtocol(std::string origin, std::string token, SessionOptions options)
    : base_(std::move(origin)), options_(std::move(options)), store_(base_, std::move(token)) {
    if (!options_.transport) options_.transport = net::shared_transport();
}

TokenLease SessionProtocol::transport_token_lease() const { return store_.lease(base_); }

TokenLease SessionProtocol::transport_token_lease(std::string_view origin) const { return store_.lease(origin); }

std::string SessionProtocol::token() const { return transport_token_lease()->token; }

void SessionProtocol::set_token(std::string token) {
    const std::lock_guard hold(session_lock_);
    (void)store_.set(std::move(token), base_);
}

bool SessionProtocol::restore_session(std::string_view stored, SaveFunction save) {
    // set_token below takes session_lock_ again on the same thread, so the lock must be one that
    // can be re-entered.
    const std::lock_guard hold(session_lock_);
    // Installed before decoding, so it stays in place even when the stored text is empty or
    // refused.
    save_ = std::move(save);
    auto decoded = SavedCredentialDecoder::decode(stored);
    if (!decoded) return false;
    set_token(std::move(decoded->token));
    return true;
}

void SessionProtocol::set_save_function(SaveFunction save) {
    const std::lock_guard hold(session_lock_);
    save_ = std::move(save);
}

SessionProtocol::SaveFunction SessionProtocol::save_function() const {
    const std::lock_guard hold(session_lock_);
    return save_;
}

Value SessionProtocol::call(std::string method, std::string_view path, const RequestData& data,
                            const net::Headers& headers) const {
    // Held to the end of the call, so the token used for the request stays with it.
    const TokenLease lease = transport_token_lease();
    const net::Request request =
        AuthenticatedRequestDecorator::request(base_, lease->token, std::move(method), path, data, headers);
    const net::Response response =
        exchange(*options_.transport, request, {.timeout = options_.timeout, .max_body = options_.response_limit});
    std::string body;
    try {
        body = net::read_bounded(response, options_.response_limit);
    } catch (const net::ResponseLimitError& error) {
        // An oversized body reaches callers as an ApiError with the same text.
        throw ApiError(error.what());
    }
    Value answer = parse_json(body);
    // Other paths return the parsed answer as it is, so the user record in a login status answer
    // keeps the server's form.
    if (path == ACCOUNT_ME_PATH) return with_decoded_user(answer);
    return answer;
}

Value SessionProtocol::poll_desktop_login(std::string_view ticket_id, std::string_view poll_secret) const {
    return LoginTicketPoller::poll(
        [this](const std::string& method, const std::string& path, const Value& body) {
            return call(method, path, RequestData(body));
        },
        ticket_id, poll_secret);
}

}  // namespace lorvane::account
