#pragma once

// PublishedValue<T>: an owner's current immutable value, read by anyone
// without taking the owner's or the registry's lock. The owner installs a new value only inside its publish's
// apply step, so the value and its registry stamp change in one commit.

#include <memory>
#include <utility>

#include "runtime/atomic_shared_ptr.h"

namespace lorvane::runtime {

template <class T>
class PublishedValue {
public:
    PublishedValue() = default;
    explicit PublishedValue(std::shared_ptr<const T> initial) : value_(std::move(initial)) {}
    PublishedValue(const PublishedValue&) = delete;
    PublishedValue& operator=(const PublishedValue&) = delete;

    [[nodiscard]] std::shared_ptr<const T> load() const noexcept { return value_.load(); }
    void install(std::shared_ptr<const T> value) noexcept { value_.store(std::move(value)); }

private:
    AtomicSharedPtr<const T> value_;
};

}  // namespace lorvane::runtime
