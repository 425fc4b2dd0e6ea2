#pragma once

// Sign-out: removes the saved session token of the account server from the
// credential store and from memory, ends the account session and quits; the
// client does not go back to the sign-in dialog.
//
// SignOutCoordinator keeps this safe while other work runs: one sign-out per
// account session, the deletion only for the session and server origin it was
// asked for, and the session ended only when the deletion went through for
// that same session. `begin`, `cancel_unstarted` and `complete` run on the
// owner's (GUI) thread, `execute` on the account lane's job thread.
//
// Lock order: the execution lock, then the coordinator's own lock (held only
// briefly, never across the deletion), then the server client's session lock
// (held across the deletion and the compare-and-clear of the token), then the
// token store's lock. `complete` holds its own lock while it ends the account
// session (the account store's lock, then the version registry's).
//
// SignOutFlow is the window's "Sign out" action over a SignOutPort that the
// main window implements.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/session/account_state_store.h"
#include "runtime/job_lane.h"

namespace lorvane::account {

class Api;

inline constexpr std::string_view SIGN_OUT_TITLE = "Sign out of Lorvane";
inline constexpr std::string_view SIGN_OUT_QUESTION =
    "Sign out and remove the saved Lorvane session from Windows Credential Manager?";
inline constexpr std::string_view SIGNING_OUT = "Signing out…";
inline constexpr std::string_view SIGN_OUT_BUSY = "Another request is running. Try signing out again in a moment.";
// Followed by the deletion's failure text (the same text on every platform).
inline constexpr std::string_view CREDENTIAL_REMOVAL_FAILED = "Could not remove saved Windows credential: ";

struct SignOutTicket {
    // From 1, one per ticket.
    std::int64_t request_id = 0;
    // The session the sign-out was asked for.
    AccountScope account_scope;
    // The account server's origin at that moment.
    std::string origin;

    friend bool operator==(const SignOutTicket&, const SignOutTicket&) = default;
};

// Shared as std::shared_ptr<const SignOutOutcome>: "the same outcome" is the
// same pointer.
struct SignOutOutcome {
    SignOutTicket ticket;
    // Empty when none.
    std::string error;
    bool admitted = true;
};

using SignOutOutcomePtr = std::shared_ptr<const SignOutOutcome>;

struct SignOutCompletion {
    bool admitted = false;
    std::string error;
    // The account snapshot before the session ended.
    AccountSnapshotPtr previous;
    bool session_ended = false;
};

class SignOutCoordinator {
public:
    // The vault's delete for an origin: true when an item was removed, false
    // when there was none; a failure throws.
    using DeleteCredential = std::function<bool(const std::string& origin)>;

    SignOutCoordinator(std::shared_ptr<Api> session, std::shared_ptr<AccountStateStore> accounts,
                       DeleteCredential delete_credential);
    SignOutCoordinator(const SignOutCoordinator&) = delete;
    SignOutCoordinator& operator=(const SignOutCoordinator&) = delete;

    // A ticket for the current session, or none while signed out or while a
    // ticket of this same session is active. A stale ticket is replaced.
    std::optional<SignOutTicket> begin();
    // Forgets the ticket when it is the active one (its job never started).
    void cancel_unstarted(const SignOutTicket& ticket);
    // Deletes the ticket's credential and clears the token, when the ticket,
    // its session and its origin are all still current. Executions never
    // overlap; the ticket executed before gives its recorded outcome.
    SignOutOutcomePtr execute(const SignOutTicket& ticket);
    // Ends the account session for the recorded outcome of the active ticket
    // (or for an outcome that carries the job's error).
    SignOutCompletion complete(const SignOutOutcomePtr& outcome);

private:
    [[nodiscard]] bool is_active(const SignOutTicket& ticket) const;
    [[nodiscard]] std::string current_origin() const;
    SignOutOutcomePtr delete_credential(const SignOutTicket& ticket);

    const std::shared_ptr<Api> session_;
    const std::shared_ptr<AccountStateStore> accounts_;
    const DeleteCredential delete_credential_;

    std::mutex execution_lock_;
    mutable std::recursive_mutex lock_;
    std::optional<SignOutTicket> active_;     // guarded by lock_
    std::int64_t counter_ = 0;                // guarded by lock_
    std::optional<SignOutTicket> executed_;   // guarded by lock_
    SignOutOutcomePtr executed_outcome_;      // guarded by lock_
};

// What the sign-out needs of the main window.
class SignOutPort {
public:
    virtual ~SignOutPort() = default;
    // The Yes/No box SIGN_OUT_TITLE reading SIGN_OUT_QUESTION, No by default:
    // true only for Yes.
    virtual bool confirm() = 0;
    // The sync and sign-out buttons.
    virtual void set_buttons_enabled(bool enabled) = 0;
    virtual void set_status(const std::string& text) = 0;
    // The account lane "account-request", whose scope owner is the account state.
    virtual bool run(runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) = 0;
    // Keeps the account's last snapshot shown while the window closes.
    virtual void retire(AccountSnapshotPtr snapshot) = 0;
    // Quits the application's event loop.
    virtual void quit() = 0;
};

class SignOutFlow {
public:
    // The port must outlive the flow; a delivery after the flow is gone does nothing.
    SignOutFlow(std::shared_ptr<SignOutCoordinator> coordinator, SignOutPort& port);
    SignOutFlow(const SignOutFlow&) = delete;
    SignOutFlow& operator=(const SignOutFlow&) = delete;

    // The window's sign_out, on the owner's thread.
    void sign_out();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lorvane::account
