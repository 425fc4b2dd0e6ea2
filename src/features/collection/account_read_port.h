#pragma once

// The Cards page's collection read on its named thread: the reader's refresh
// runs there, and the outcome with the store token comes back on the loop.

#include <functional>
#include <memory>
#include <string>

#include "features/collection/collection_ports.h"
#include "runtime/event_loop.h"
#include "tracking/collection/account_collection_refresh.h"

namespace lorvane::collection {

class AccountReadPort final : public CollectionReadPort {
public:
    using Deliver = std::function<void(const cards::CollectionReadOutcome&, const std::string&)>;

    // `deliver` runs on the loop's thread unless `closed` answers true there.
    AccountReadPort(std::shared_ptr<tracking::AccountCollectionReader> reader, std::shared_ptr<runtime::EventLoop> loop,
                    Deliver deliver, std::function<bool()> closed);
    ~AccountReadPort() override;
    AccountReadPort(const AccountReadPort&) = delete;
    AccountReadPort& operator=(const AccountReadPort&) = delete;

    // A refused start (a read still running, or closed) is a StateError.
    void start(CollectionReadJob job) override;
    [[nodiscard]] bool running() const;

private:
    class Relay;
    std::unique_ptr<Relay> relay_;
    std::unique_ptr<tracking::AccountCollectionRefresh> refresh_;
};

}  // namespace lorvane::collection
