/*
 * Runs a sign-out as a ticket that passes through three steps: begin issues it, execute deletes
 * the stored credential and clears the token in a job, and complete ends the account session. Each
 * later step checks again that the ticket still fits the state, because session, origin or token
 * may change in between. The flow at the end connects these steps to the window: it asks for
 * confirmation, starts the job and turns its completion into a status text or a quit.
 */
#include "account/session/sign_out.h"

#include <exception>
#include <utility>

#include "account/server/api.h"

namespace lorvane::account {

namespace {

SignOutOutcomePtr outcome_of(const SignOutTicket& ticket, std::string error = {}, bool admitted = true) {
    // complete compares successful outcomes by pointer, so the object made here must travel on
    // itself; a rebuilt copy with equal content would be refused.
    return std::make_shared<const SignOutOutcome>(SignOutOutcome{ticket, std::move(error), admitted});
}

SignOutOutcomePtr not_admitted(const SignOutTicket& ticket) { return outcome_of(ticket, {}, false); }

}  // namespace

SignOutCoordinator::SignOutCoordinator(std::shared_ptr<Api> session, std::shared_ptr<AccountStateStore> accounts,
                                       DeleteCredential delete_credential)
    : session_(std::move(session)), accounts_(std::move(accounts)), delete_credential_(std::move(delete_credential)) {}

bool SignOutCoordinator::is_active(const SignOutTicket& ticket) const {
    const std::lock_guard hold(lock_);
    // Compares the whole ticket, so a later one for the same scope and origin still differs by its
    // request id.
    return active_ && *active_ == ticket;
}

std::string SignOutCoordinator::current_origin() const { return session_->token_store().lease()->origin; }

std::optional<SignOutTicket> SignOutCoordinator::begin() {
    const std::lock_guard hold(lock_);
    std::optional<AccountScope> scope = accounts_->capture_scope();
    if (!scope) return std::nullopt;
    // One sign-out per session at a time; a stale ticket is simply replaced.
    if (active_ && accounts_->is_current(active_->account_scope)) return std::nullopt;
    // The record of a replaced ticket may stay in executed_; it cannot match this ticket, whose id
    // is new.
    active_ = SignOutTicket{++counter_, std::move(*scope), current_origin()};
    return active_;
}

void SignOutCoordinator::cancel_unstarted(const SignOutTicket& ticket) {
    const std::lock_guard hold(lock_);
    if (active_ && *active_ == ticket) active_.reset();
}

SignOutOutcomePtr SignOutCoordinator::execute(const SignOutTicket& ticket) {
    // Held for the whole call: a second call with the same ticket waits here until the first has
    // returned, then gets the recorded outcome, or is not admitted if the ticket is no longer
    // active.
    const std::lock_guard executing(execution_lock_);
    {
        const std::lock_guard hold(lock_);
        if (!active_ || !(*active_ == ticket)) return not_admitted(ticket);
        if (executed_ && *executed_ == ticket) return executed_outcome_;
    }
    // Runs without lock_, so a slow deletion does not block begin, cancel_unstarted or complete.
    // The ticket may therefore be gone afterwards and is checked again before the outcome is
    // recorded.
    SignOutOutcomePtr outcome = delete_credential(ticket);
    {
        const std::lock_guard hold(lock_);
        if (active_ && *active_ == ticket) {
            executed_ = ticket;
            executed_outcome_ = outcome;
        }
    }
    return outcome;
}

SignOutOutcomePtr SignOutCoordinator::delete_credential(const SignOutTicket& ticket) {
    if (!is_active(ticket)) return not_admitted(ticket);
    // Held to the end, so no token is installed between the deletion and the clearing.
    const std::lock_guard session_hold(session_->session_lock());
    SessionTokenStore& tokens = session_->token_store();
    if (!accounts_->is_current(ticket.account_scope) || current_origin() != ticket.origin) return not_admitted(ticket);
    // Taken before the deletion, so the compare-and-clear below fails if the store's token was
    // replaced meanwhile.
    const TokenLease lease = tokens.lease(ticket.origin);
    try {
        // A vault without the item is no failure.
        (void)delete_credential_(ticket.origin);
    } catch (const std::exception& error) {
        // The token stays in memory. The outcome still counts as admitted, so complete passes the
        // text on and leaves the session running.
        return outcome_of(ticket, std::string(CREDENTIAL_REMOVAL_FAILED) + error.what());
    }
    // Read again because the session may have changed during the deletion. If another session is
    // active now, the token is left alone, as it may belong to that one.
    if (!accounts_->is_current(ticket.account_scope)) {
        // The session ended elsewhere meanwhile: its token goes with it.
        if (!accounts_->snapshot()->active) (void)tokens.compare_and_clear(lease);
        return not_admitted(ticket);
    }
    if (current_origin() != ticket.origin || !tokens.compare_and_clear(lease)) return not_admitted(ticket);
    return outcome_of(ticket);
}

SignOutCompletion SignOutCoordinator::complete(const SignOutOutcomePtr& outcome) {
    const std::lock_guard hold(lock_);
    if (!outcome || !active_ || !(outcome->ticket == *active_)) return SignOutCompletion{};
    // Only the recorded execution counts; an outcome with an error comes from
    // the job's own failure.
    if (outcome->error.empty() && !(executed_ && *executed_ == outcome->ticket && executed_outcome_ == outcome)) {
        return SignOutCompletion{};
    }
    // Copied because the reset below destroys the original. The state is dropped before the last
    // checks, so a refused or failed outcome also frees the session for a new begin.
    const SignOutTicket ticket = *active_;
    active_.reset();
    executed_.reset();
    executed_outcome_.reset();
    if (!outcome->admitted || !accounts_->is_current(ticket.account_scope)) return SignOutCompletion{};
    if (!outcome->error.empty()) return SignOutCompletion{true, outcome->error, nullptr, false};
    const AccountChanged ended = accounts_->end_session(ticket.account_scope);
    if (!ended.session_changed()) return SignOutCompletion{};
    return SignOutCompletion{true, {}, ended.previous, true};
}

// Owned by the flow and held only weakly by the completion, which therefore uses the raw port
// pointer only while it can still lock this object.
struct SignOutFlow::Shared {
    std::shared_ptr<SignOutCoordinator> coordinator;
    SignOutPort* port;
};

SignOutFlow::SignOutFlow(std::shared_ptr<SignOutCoordinator> coordinator, SignOutPort& port)
    : shared_(std::make_shared<Shared>(Shared{std::move(coordinator), &port})) {}

void SignOutFlow::sign_out() {
    SignOutPort& port = *shared_->port;
    if (!port.confirm()) return;
    const std::optional<SignOutTicket> ticket = shared_->coordinator->begin();
    if (!ticket) return;
    port.set_buttons_enabled(false);
    port.set_status(std::string(SIGNING_OUT));
    // Owns the coordinator itself, so a started job can finish its deletion after the flow is
    // gone.
    auto operation = [coordinator = shared_->coordinator, ticket = *ticket] {
        return Value::of(coordinator->execute(ticket));
    };
    auto completion = [weak = std::weak_ptr<Shared>(shared_), ticket = *ticket](Value value, std::string error) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared) return;
        // The job's own failure becomes an outcome of the ticket with that error.
        const SignOutOutcomePtr outcome =
            error.empty() ? value.object_as<SignOutOutcome>() : outcome_of(ticket, std::move(error));
        if (!outcome) return;
        const SignOutCompletion done = shared->coordinator->complete(outcome);
        if (!done.admitted) return;
        if (!done.error.empty()) {
            shared->port->set_buttons_enabled(true);
            shared->port->set_status(done.error);
            return;
        }
        if (done.session_ended) {
            shared->port->retire(done.previous);
            shared->port->quit();
        }
    };
    if (!port.run(std::move(operation), std::move(completion))) {
        // A ticket left active would make every later begin return nothing while this session
        // lasts.
        shared_->coordinator->cancel_unstarted(*ticket);
        port.set_buttons_enabled(true);
        port.set_status(std::string(SIGN_OUT_BUSY));
    }
}

}  // namespace lorvane::account
