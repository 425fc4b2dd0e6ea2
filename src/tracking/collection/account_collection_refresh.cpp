/*
 * Runs one collection read at a time on a background thread and brings the result back to the
 * event loop. Both request() overloads lead into start(), which marks the shared State as running
 * and launches the worker; a task posted by the worker clears the mark and delivers. State has no
 * lock, so requests must come on the loop's thread, where the posted task runs too. The worker
 * holds the reader and loop but only a weak reference to State, so a result arriving after this
 * object is gone is dropped.
 */
#include "tracking/collection/account_collection_refresh.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "tracking/collection/account_collection_reader.h"

namespace lorvane::tracking {

// The port is kept as a plain pointer and must outlive this object. The null check looks at
// reader_, since the parameter has already been moved from.
AccountCollectionRefresh::AccountCollectionRefresh(std::shared_ptr<AccountCollectionReader> reader,
                                                   std::shared_ptr<runtime::EventLoop> loop,
                                                   CollectionRefreshPort& port)
    : reader_(std::move(reader)), loop_(std::move(loop)), state_(std::make_shared<State>(State{&port})) {
    if (!reader_) throw std::invalid_argument("Account collection refresh needs a reader");
}

AccountCollectionRefresh::~AccountCollectionRefresh() = default;

bool AccountCollectionRefresh::running() const { return state_->running; }

bool AccountCollectionRefresh::request(const std::string& install_dir) {
    return start(install_dir, std::nullopt, nullptr);
}

bool AccountCollectionRefresh::request(const std::string& install_dir, cards::CollectionReadScope token,
                                       runtime::WriteTicket ticket) {
    // The ticket is shared because the worker, its guard and the failure path in start() can each
    // be the one to finish it.
    return start(install_dir, std::move(token), std::make_shared<runtime::WriteTicket>(std::move(ticket)));
}

namespace {

// Finishes the ticket when it goes away, unless finished before with a message.
struct TicketGuard {
    explicit TicketGuard(std::shared_ptr<runtime::WriteTicket> held) : ticket(std::move(held)) {}
    std::shared_ptr<runtime::WriteTicket> ticket;
    std::string message;
    TicketGuard(const TicketGuard&) = delete;
    TicketGuard& operator=(const TicketGuard&) = delete;
    ~TicketGuard() {
        if (ticket) ticket->finish(message);
    }
};

}  // namespace

bool AccountCollectionRefresh::start(const std::string& install_dir, std::optional<cards::CollectionReadScope> token,
                                     std::shared_ptr<runtime::WriteTicket> ticket) {
    if (state_->running || state_->port->closed()) {
        // A refused request still finishes its ticket, so nothing waits for a read that never
        // began.
        if (ticket) ticket->finish();
        return false;
    }
    // Set before read_started(), so a request made from inside that call is refused.
    state_->running = true;
    state_->port->read_started();
    // The worker gets copies of these and never touches this object itself.
    std::weak_ptr<State> weak = state_;
    std::shared_ptr<runtime::EventLoop> loop = loop_;
    std::shared_ptr<AccountCollectionReader> reader = reader_;
    try {
        runtime::start_named_thread(std::string(ACCOUNT_COLLECTION_THREAD), [weak, loop, reader, install_dir, token,
                                                                             ticket] {
            TicketGuard guard(ticket);
            Value payload;
            std::string message;
            try {
                CollectionCaptureResult result = reader->refresh(install_dir);
                payload = std::move(result.payload);
                message = std::move(result.message);
            } catch (...) {
                // A read that throws turns into a null payload and its error text, which then take
                // the normal delivery path.
                payload = Value();
                message = runtime::error_text(std::current_exception());
            }
            guard.message = message;
            if (ticket) {
                // Finished before the post, so the ticket does not depend on the loop still
                // running tasks. Emptying the guard keeps its destructor from finishing the ticket
                // a second time.
                ticket->finish(message);
                guard.ticket.reset();
            }
            loop->post([weak, token, payload = std::move(payload), message = std::move(message)]() mutable {
                const std::shared_ptr<State> state = weak.lock();
                if (!state) return;
                // Cleared before the delivery, so the port may request the next read from inside
                // it.
                state->running = false;
                if (state->port->closed()) return;
                if (token) {
                    cards::CollectionReadOutcome outcome{*token, std::nullopt};
                    // A null payload leaves the outcome's payload unset; the default
                    // deliver_outcome() turns that back into null.
                    if (!payload.is_null()) outcome.payload = std::move(payload);
                    state->port->deliver_outcome(std::move(outcome), std::move(message));
                } else {
                    state->port->deliver(std::move(payload), std::move(message));
                }
            });
        });
    } catch (...) {
        // Without a thread no task will be posted, so the mark has to be cleared here or later
        // requests would be refused.
        state_->running = false;
        if (ticket) ticket->finish(runtime::error_text(std::current_exception()));
        throw;
    }
    return true;
}

}  // namespace lorvane::tracking
