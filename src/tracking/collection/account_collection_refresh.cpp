#include "tracking/collection/account_collection_refresh.h"

#include <exception>
#include <utility>

#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "tracking/collection/account_collection_reader.h"

namespace lorvane::tracking {

AccountCollectionRefresh::AccountCollectionRefresh(AccountCollectionReader& reader,
                                                   std::shared_ptr<runtime::EventLoop> loop,
                                                   CollectionRefreshPort& port)
    : reader_(reader), loop_(std::move(loop)), state_(std::make_shared<State>(State{&port})) {}

AccountCollectionRefresh::~AccountCollectionRefresh() = default;

bool AccountCollectionRefresh::running() const { return state_->running; }

bool AccountCollectionRefresh::request(const std::string& install_dir) {
    if (state_->running || state_->port->closed()) return false;
    state_->running = true;
    state_->port->read_started();
    std::weak_ptr<State> weak = state_;
    std::shared_ptr<runtime::EventLoop> loop = loop_;
    AccountCollectionReader* reader = &reader_;
    try {
        runtime::start_named_thread(std::string(ACCOUNT_COLLECTION_THREAD), [weak, loop, reader, install_dir] {
            Value payload;
            std::string message;
            try {
                CollectionCaptureResult result = reader->refresh(install_dir);
                payload = std::move(result.payload);
                message = std::move(result.message);
            } catch (...) {
                payload = Value();
                message = runtime::error_text(std::current_exception());
            }
            loop->post([weak, payload = std::move(payload), message = std::move(message)]() mutable {
                const std::shared_ptr<State> state = weak.lock();
                if (!state) return;
                state->running = false;
                if (state->port->closed()) return;
                state->port->deliver(std::move(payload), std::move(message));
            });
        });
    } catch (...) {
        state_->running = false;
        throw;
    }
    return true;
}

}  // namespace lorvane::tracking
