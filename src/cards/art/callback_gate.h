#pragma once

// CallbackGate: callbacks of background work that stop for good when their
// write lifecycle closes. A delivery runs only while the lifecycle is open;
// drain(), called after the lifecycle was closed, waits for the deliveries
// already running, so once it returns no callback runs any more. Deliveries
// run side by side; a callback that itself closes and drains on its own
// thread does not wait for itself.

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "runtime/write_lifecycle.h"

namespace lorvane::cards {

class CallbackGate {
public:
    explicit CallbackGate(std::shared_ptr<runtime::WriteLifecycle> writes) : writes_(std::move(writes)) {}
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    // Runs fn() unless the lifecycle is closed; answers whether it ran.
    template <class F>
    bool deliver(F&& fn) {
        std::shared_lock guard(lock_);
        if (writes_->closed()) return false;
        Delivering mark(this);
        std::forward<F>(fn)();
        return true;
    }

    // Waits until no delivery of another thread is running.
    void drain() {
        if (delivering_here()) return;
        std::unique_lock guard(lock_);
    }

private:
    // The gates whose callback the current thread is running.
    static std::vector<const CallbackGate*>& current() {
        thread_local std::vector<const CallbackGate*> gates;
        return gates;
    }
    [[nodiscard]] bool delivering_here() const {
        const auto& gates = current();
        return std::find(gates.begin(), gates.end(), this) != gates.end();
    }
    struct Delivering {
        explicit Delivering(const CallbackGate* gate) { current().push_back(gate); }
        ~Delivering() { current().pop_back(); }
        Delivering(const Delivering&) = delete;
        Delivering& operator=(const Delivering&) = delete;
    };

    const std::shared_ptr<runtime::WriteLifecycle> writes_;
    std::shared_mutex lock_;
};

}  // namespace lorvane::cards
