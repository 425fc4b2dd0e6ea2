#pragma once

// AtomicSharedPtr<T>: a shared pointer that one thread replaces whole while
// others read it. A load copies the pointer (one reference count increment)
// under a spin flag that is held for nothing else, so a reader waits at most
// for another pointer copy or swap, never for the work around it.
//
// std::atomic<std::shared_ptr<T>> of libstdc++ 12 is not used: its load
// releases the internal lock with relaxed order, so the load's read of the
// stored pointer is not ordered before a following store's write. That is a
// data race (ThreadSanitizer reports it), and on weakly ordered CPUs a load
// may pair a new pointer with the old control block.

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace lorvane::runtime {

template <class T>
class AtomicSharedPtr {
public:
    AtomicSharedPtr() = default;
    explicit AtomicSharedPtr(std::shared_ptr<T> value) : value_(std::move(value)) {}
    AtomicSharedPtr(const AtomicSharedPtr&) = delete;
    AtomicSharedPtr& operator=(const AtomicSharedPtr&) = delete;

    [[nodiscard]] std::shared_ptr<T> load() const noexcept {
        const Hold hold(busy_);
        return value_;
    }

    // The value as the writer sees it. Only for a caller that serializes every
    // store by a lock of its own and holds that lock: stores cannot run
    // meanwhile, and concurrent loads only read. It touches no shared state.
    [[nodiscard]] const std::shared_ptr<T>& writer_view() const noexcept { return value_; }

    void store(std::shared_ptr<T> value) noexcept {
        {
            const Hold hold(busy_);
            value_.swap(value);
        }
        // The previous value is released here, outside the flag.
    }

private:
    class Hold {
    public:
        explicit Hold(std::atomic_flag& flag) noexcept : flag_(flag) {
            int spins = 0;
            while (flag_.test_and_set(std::memory_order_acquire)) {
                while (flag_.test(std::memory_order_relaxed)) {
                    if (++spins > 64) std::this_thread::yield();
                }
            }
        }
        ~Hold() { flag_.clear(std::memory_order_release); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    mutable std::atomic_flag busy_;
    std::shared_ptr<T> value_;
};

}  // namespace lorvane::runtime
