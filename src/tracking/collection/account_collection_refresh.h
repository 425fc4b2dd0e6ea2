#pragma once

// The Cards page's account read: one background read at a time on a named
// thread, its payload and message handed back on the page's event loop.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/event_loop.h"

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
};

class AccountCollectionRefresh {
public:
    AccountCollectionRefresh(AccountCollectionReader& reader, std::shared_ptr<runtime::EventLoop> loop,
                             CollectionRefreshPort& port);
    ~AccountCollectionRefresh();
    AccountCollectionRefresh(const AccountCollectionRefresh&) = delete;
    AccountCollectionRefresh& operator=(const AccountCollectionRefresh&) = delete;

    // Starts a read; false when the page is closed or a read runs.
    bool request(const std::string& install_dir = {});
    [[nodiscard]] bool running() const;

private:
    struct State {
        CollectionRefreshPort* port;
        bool running = false;
    };
    AccountCollectionReader& reader_;
    std::shared_ptr<runtime::EventLoop> loop_;
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::tracking
