#pragma once

// PublishedValue<T>: an owner's current immutable value, read by anyone
// without a lock. The owner installs a new value only inside its publish's
// apply step, so the value and its registry stamp change in one commit.

#include <atomic>
#include <memory>
#include <utility>

namespace lorvane::runtime {

template <class T>
class PublishedValue {
public:
    PublishedValue() = default;
    explicit PublishedValue(std::shared_ptr<const T> initial) : value_(std::move(initial)) {}
    PublishedValue(const PublishedValue&) = delete;
    PublishedValue& operator=(const PublishedValue&) = delete;

    [[nodiscard]] std::shared_ptr<const T> load() const noexcept { return value_.load(std::memory_order_acquire); }
    void install(std::shared_ptr<const T> value) noexcept { value_.store(std::move(value), std::memory_order_release); }

private:
    std::atomic<std::shared_ptr<const T>> value_;
};

}  // namespace lorvane::runtime
