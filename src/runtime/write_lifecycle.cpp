/*
 * Counts accepted writes in a core shared by the lifecycle and its tickets. accept() raises the
 * count, finishing a ticket lowers it, and the last one out wakes wait_idle(). To drain for good,
 * call close() before wait_idle(), or a new write may be accepted after the wait returns.
 */
#include "runtime/write_lifecycle.h"

#include <utility>

namespace lorvane::runtime {

WriteTicket& WriteTicket::operator=(WriteTicket&& other) noexcept {
    // Without this test, self-assignment would finish the ticket's own write.
    if (this != &other) {
        (void)finish();
        core_ = std::move(other.core_);
    }
    return *this;
}

WriteTicket::~WriteTicket() { (void)finish(); }

bool WriteTicket::finish(std::string_view error) {
    if (!core_) return false;
    // Emptying the member first makes later calls return false; the local reference keeps the core
    // alive through notify_all() even if the lifecycle is gone.
    const std::shared_ptr<detail::WriteCore> core = std::move(core_);
    core_.reset();
    bool now_idle = false;
    {
        std::lock_guard guard(core->lock);
        if (!error.empty()) {
            // Recording must not stop the count from falling; a text that
            // cannot be stored is dropped.
            try {
                core->errors.emplace_back(error);
                if (core->errors.size() > KEPT_WRITE_ERRORS) core->errors.pop_front();
            } catch (...) {
            }
        }
        now_idle = --core->active == 0;
        if (now_idle) core->idle = true;
    }
    if (now_idle) core->became_idle.notify_all();
    return true;
}

bool WriteTicket::finished() const { return !core_; }

WriteLifecycle::WriteLifecycle() : core_(std::make_shared<detail::WriteCore>()) {}

std::optional<WriteTicket> WriteLifecycle::accept() {
    std::lock_guard guard(core_->lock);
    if (core_->closed) return std::nullopt;
    ++core_->active;
    core_->idle = false;
    return WriteTicket(core_);
}

void WriteLifecycle::close() {
    std::lock_guard guard(core_->lock);
    core_->closed = true;
}

bool WriteLifecycle::closed() const {
    std::lock_guard guard(core_->lock);
    return core_->closed;
}

std::vector<std::string> WriteLifecycle::errors() const {
    std::lock_guard guard(core_->lock);
    return {core_->errors.begin(), core_->errors.end()};
}

bool WriteLifecycle::idle() const {
    std::lock_guard guard(core_->lock);
    return core_->idle;
}

bool WriteLifecycle::wait_idle(std::chrono::nanoseconds timeout) const {
    std::unique_lock guard(core_->lock);
    // The predicate is checked under the lock, so an already idle core returns at once and a
    // spurious wake-up keeps waiting.
    return core_->became_idle.wait_for(guard, timeout, [&] { return core_->idle; });
}

}  // namespace lorvane::runtime
