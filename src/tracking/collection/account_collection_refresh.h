#pragma once

// The Cards page's account read: one background read at a time on a named
// thread, its payload and message handed back on the page's event loop.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cards/collection/collection_state.h"
#include "runtime/event_loop.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::tracking {

class AccountCollectionReader;

inline constexpr std::string_view READING_COLLECTION_TEXT = "Reading collection…";
inline constexpr std::string_view LOCAL_READ_BADGE_TEXT = "LOCAL READ IN PROGRESS";
inline constexpr std::string_view ACCOUNT_COLLECTION_THREAD = "lorvane-account-collection";

// What the page does around a read; every call comes on the loop's thread.
class CollectionRefreshPort {
public:
    virtual ~CollectionRefreshPort() = default;
    // The page shows READING_COLLECTION_TEXT and LOCAL_READ_BADGE_TEXT.
    virtual void read_started() = 0;
    // The read's payload (null when the read raised) and message.
    virtual void deliver(Value payload, std::string message) = 0;
    // True once the page is gone.
    virtual bool closed() = 0;
    // A read started with a store token: the outcome carries that token. By
    // default the payload and message go to deliver.
    virtual void deliver_outcome(cards::CollectionReadOutcome outcome, std::string message) {
        deliver(outcome.payload ? std::move(*outcome.payload) : Value(), std::move(message));
    }
};

class AccountCollectionRefresh {
public:
    // The read's thread holds the reader, so a page (and its reader's owner)
    // may go while a read runs.
    AccountCollectionRefresh(std::shared_ptr<AccountCollectionReader> reader, std::shared_ptr<runtime::EventLoop> loop,
                             CollectionRefreshPort& port);
    ~AccountCollectionRefresh();
    AccountCollectionRefresh(const AccountCollectionRefresh&) = delete;
    AccountCollectionRefresh& operator=(const AccountCollectionRefresh&) = delete;

    // Starts a read; false when the page is closed or a read runs.
    bool request(const std::string& install_dir = {});
    // The same for a read that began on the collection store: the ticket is
    // finished with the read's message (empty on success) on every path, also
    // when the outcome is dropped after close or the thread cannot start (with
    // that error, which then reaches the caller); the outcome carries the token.
    bool request(const std::string& install_dir, cards::CollectionReadScope token, runtime::WriteTicket ticket);
    [[nodiscard]] bool running() const;

private:
    bool start(const std::string& install_dir, std::optional<cards::CollectionReadScope> token,
               std::shared_ptr<runtime::WriteTicket> ticket);

    struct State {
        CollectionRefreshPort* port;
        bool running = false;
    };
    std::shared_ptr<AccountCollectionReader> reader_;
    std::shared_ptr<runtime::EventLoop> loop_;
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::tracking
