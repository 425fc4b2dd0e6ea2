#pragma once

// The one signed session token of a server origin, kept in memory only and
// handed to requests as immutable leases. Every change of the token makes a
// new lease with a higher epoch; a writer that took a lease before slow work
// changes the token only when nobody changed it meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/atomic_shared_ptr.h"

namespace lorvane::account {

inline constexpr std::string_view SESSION_ORIGIN_NOT_TEXT = "Session origin must be text";
inline constexpr std::string_view SESSION_CREDENTIAL_NOT_TEXT = "Session credential must be text";

// One state of a store: its owner, epoch, origin and token (empty means
// unauthenticated). Leases are compared by identity, never by content; the
// members are constant and there is no way to copy, change or serialise one.
class TransportTokenLease {
public:
    TransportTokenLease(std::string owner_id, std::int64_t session_epoch, std::string origin, std::string token);
    TransportTokenLease(const TransportTokenLease&) = delete;
    TransportTokenLease& operator=(const TransportTokenLease&) = delete;

    [[nodiscard]] bool authenticated() const noexcept { return !token.empty(); }

    const std::string owner_id;
    const std::int64_t session_epoch;
    const std::string origin;
    const std::string token;
};

using TokenLease = std::shared_ptr<const TransportTokenLease>;

// "TransportTokenLease(session_epoch=1, authenticated=True)": never the token
// or the origin.
[[nodiscard]] std::string to_string(const TransportTokenLease& lease);

class SessionTokenStore {
public:
    // The first lease: a new random owner id, epoch 0, the origin and the token.
    explicit SessionTokenStore(std::string origin = {}, std::string token = {});
    SessionTokenStore(const SessionTokenStore&) = delete;
    SessionTokenStore& operator=(const SessionTokenStore&) = delete;

    // The current lease. For another origin than the current one: a new lease
    // with the same owner and epoch, that origin and no token, which is never
    // current. Reads without the lock.
    [[nodiscard]] TokenLease lease() const;
    [[nodiscard]] TokenLease lease(std::string_view origin) const;
    // True only for the very lease object that is current.
    [[nodiscard]] bool is_current(const TokenLease& lease) const;

    // Installs the token (for the current origin, or the given one) as a new
    // lease with the epoch raised by 1; the same origin and token keep the
    // current lease.
    TokenLease set(std::string token);
    TokenLease set(std::string token, std::string origin);
    // Always a new lease: epoch + 1, the current origin, no token.
    TokenLease clear();
    // `set` with the lease's origin, only while the lease is current.
    bool compare_and_set(const TokenLease& lease, std::string token);
    // `clear`, only while the lease is current.
    bool compare_and_clear(const TokenLease& lease);

    // The lock of every change; callers may hold it across several calls.
    [[nodiscard]] std::recursive_mutex& lock() const noexcept { return lock_; }

private:
    mutable std::recursive_mutex lock_;
    runtime::AtomicSharedPtr<const TransportTokenLease> current_;
};

// "SessionTokenStore(" + the current lease's printed form + ")".
[[nodiscard]] std::string to_string(const SessionTokenStore& store);

// An origin that comes as a Value: text, else the type error
// SESSION_ORIGIN_NOT_TEXT.
[[nodiscard]] std::string origin_text(const Value& origin);
// A token that comes as a Value: text, null as the empty token, else the type
// error SESSION_CREDENTIAL_NOT_TEXT.
[[nodiscard]] std::string credential_text(const Value& token);

}  // namespace lorvane::account
