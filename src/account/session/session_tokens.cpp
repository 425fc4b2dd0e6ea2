/*
 * Keeps the current session token as an immutable lease behind an atomic pointer. Readers load
 * that pointer without a lock, while writers take a recursive lock, build a complete new lease and
 * then publish it. A lease is identified by its address, so a caller that read one earlier can
 * later ask for a change that happens only if that very lease is still current.
 */
#include "account/session/session_tokens.h"

#include <utility>

#include "base/error.h"
#include "base/uuid.h"

namespace lorvane::account {

TransportTokenLease::TransportTokenLease(std::string owner_id, std::int64_t session_epoch, std::string origin,
                                         std::string token)
    : owner_id(std::move(owner_id)),
      session_epoch(session_epoch),
      origin(std::move(origin)),
      token(std::move(token)) {}

std::string to_string(const TransportTokenLease& lease) {
    return "TransportTokenLease(session_epoch=" + std::to_string(lease.session_epoch) +
           ", authenticated=" + (lease.authenticated() ? "True" : "False") + ")";
}

SessionTokenStore::SessionTokenStore(std::string origin, std::string token)
    : current_(std::make_shared<const TransportTokenLease>(uuid4(), 0, std::move(origin), std::move(token))) {}

TokenLease SessionTokenStore::lease() const { return current_.load(); }

TokenLease SessionTokenStore::lease(std::string_view origin) const {
    // A single load, so owner, epoch and origin come from one state even if a writer publishes
    // meanwhile.
    TokenLease current = current_.load();
    if (origin == current->origin) return current;
    // A foreign origin gets an empty token, so the current token cannot reach it through this
    // lease.
    return std::make_shared<const TransportTokenLease>(current->owner_id, current->session_epoch,
                                                       std::string(origin), std::string());
}

bool SessionTokenStore::is_current(const TokenLease& lease) const { return lease && lease == current_.load(); }

TokenLease SessionTokenStore::set(std::string token) {
    const std::lock_guard hold(lock_);
    std::string origin = current_.writer_view()->origin;
    return set(std::move(token), std::move(origin));
}

TokenLease SessionTokenStore::set(std::string token, std::string origin) {
    const std::lock_guard hold(lock_);
    const TokenLease& current = current_.writer_view();
    // Keeping the lease for an unchanged pair leaves leases already handed out current; a new
    // object would make their later compare calls fail. From epoch 4, a different token gives a
    // lease with epoch 5.
    if (current->origin == origin && current->token == token) return current;
    auto next = std::make_shared<const TransportTokenLease>(current->owner_id, current->session_epoch + 1,
                                                            std::move(origin), std::move(token));
    current_.store(next);
    return next;
}

TokenLease SessionTokenStore::clear() {
    const std::lock_guard hold(lock_);
    const TokenLease& current = current_.writer_view();
    // Made even when the token is already empty, so every earlier lease stops being current.
    auto next = std::make_shared<const TransportTokenLease>(current->owner_id, current->session_epoch + 1,
                                                            current->origin, std::string());
    current_.store(next);
    return next;
}

bool SessionTokenStore::compare_and_set(const TokenLease& lease, std::string token) {
    const std::lock_guard hold(lock_);
    // The recursive lock stays held through the nested set, so check and change are one step for
    // other writers. A null lease is refused before its origin is read.
    if (!lease || lease != current_.writer_view()) return false;
    (void)set(std::move(token), lease->origin);
    return true;
}

bool SessionTokenStore::compare_and_clear(const TokenLease& lease) {
    const std::lock_guard hold(lock_);
    if (!lease || lease != current_.writer_view()) return false;
    (void)clear();
    return true;
}

std::string to_string(const SessionTokenStore& store) { return "SessionTokenStore(" + to_string(*store.lease()) + ")"; }

std::string origin_text(const Value& origin) {
    if (!origin.is_string()) throw TypeError(std::string(SESSION_ORIGIN_NOT_TEXT));
    return origin.as_string();
}

std::string credential_text(const Value& token) {
    if (token.is_null()) return {};
    if (!token.is_string()) throw TypeError(std::string(SESSION_CREDENTIAL_NOT_TEXT));
    return token.as_string();
}

}  // namespace lorvane::account
