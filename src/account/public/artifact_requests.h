#pragma once

// Joins concurrent reads of the same public artifact: the first caller of a
// key (the leader) runs the fetch, every caller that arrives while it runs
// waits for it and receives the same result object or the same error object.
// Nothing is kept once a read has finished.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace lorvane::account {

inline constexpr std::string_view RECURSIVE_ARTIFACT_REQUEST = "Recursive artifact request for the same key";

namespace detail {
// StateError RECURSIVE_ARTIFACT_REQUEST.
[[noreturn]] void fail_recursive_artifact_request();
}  // namespace detail

template <class Key, class Result, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class ArtifactRequestCoalescer {
public:
    // The fetch's result for this call and every call that joined it, or its
    // error (the same object for all). A fetch that asks for its own key
    // again gets StateError RECURSIVE_ARTIFACT_REQUEST.
    template <class Fetch>
    Result run(const Key& key, Fetch&& fetch) {
        std::promise<Result> promise;
        std::shared_future<Result> outcome;
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(mutex_);
            const auto found = pending_.find(key);
            if (found != pending_.end()) {
                if (found->second.leader == std::this_thread::get_id()) detail::fail_recursive_artifact_request();
                outcome = found->second.outcome;
            } else {
                serial = ++serial_;
                outcome = promise.get_future().share();
                pending_.emplace(key, Pending{outcome, std::this_thread::get_id(), serial});
            }
        }
        // A follower waits outside the lock for as long as the leader's transfer takes.
        if (serial == 0) return outcome.get();

        try {
            Result result = std::forward<Fetch>(fetch)();
            promise.set_value(result);
            finish(key, serial);
            return result;
        } catch (...) {
            promise.set_exception(std::current_exception());
            finish(key, serial);
            throw;
        }
    }

    // Keys whose fetch is running.
    [[nodiscard]] std::size_t pending_count() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

private:
    struct Pending {
        std::shared_future<Result> outcome;
        std::thread::id leader;
        std::uint64_t serial;
    };

    // Removes the key's entry, only while it is still the leader's own.
    void finish(const Key& key, std::uint64_t serial) {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(key);
        if (found != pending_.end() && found->second.serial == serial) pending_.erase(found);
    }

    mutable std::mutex mutex_;
    std::unordered_map<Key, Pending, Hash, KeyEqual> pending_;
    std::uint64_t serial_ = 0;
};

}  // namespace lorvane::account
