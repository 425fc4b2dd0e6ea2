/*
 * Adapts the account collection refresh to the page's read port: start hands the job to the
 * refresh, and Relay passes what comes back to the deliver callback.
 */
#include "features/collection/account_read_port.h"

#include <utility>

#include "base/error.h"

namespace lorvane::collection {

class AccountReadPort::Relay final : public tracking::CollectionRefreshPort {
public:
    Relay(Deliver deliver, std::function<bool()> closed) : deliver_(std::move(deliver)), closed_(std::move(closed)) {}
    void read_started() override {}
    void deliver(Value payload, std::string message) override {
        // A null payload becomes an empty optional, so the receiver can tell a read without a
        // result from one with data. The token is left at its default here.
        deliver_outcome({{}, payload.is_null() ? std::nullopt : std::optional<Value>(std::move(payload))},
                        std::move(message));
    }
    void deliver_outcome(cards::CollectionReadOutcome outcome, std::string message) override {
        if (deliver_) deliver_(outcome, message);
    }
    bool closed() override { return closed_ && closed_(); }

private:
    Deliver deliver_;
    std::function<bool()> closed_;
};

// relay_ is declared before refresh_, so it exists when the refresh is given a reference to it and
// is destroyed after the refresh. Reordering the members would break both.
AccountReadPort::AccountReadPort(std::shared_ptr<tracking::AccountCollectionReader> reader, std::shared_ptr<runtime::EventLoop> loop,
                                 Deliver deliver, std::function<bool()> closed)
    : relay_(std::make_unique<Relay>(std::move(deliver), std::move(closed))),
      refresh_(std::make_unique<tracking::AccountCollectionRefresh>(std::move(reader), std::move(loop), *relay_)) {}

AccountReadPort::~AccountReadPort() = default;

void AccountReadPort::start(CollectionReadJob job) {
    if (!refresh_->request(job.install_dir, job.token, std::move(job.ticket))) {
        throw StateError("A collection read is already running");
    }
}

bool AccountReadPort::running() const { return refresh_->running(); }

}  // namespace lorvane::collection
