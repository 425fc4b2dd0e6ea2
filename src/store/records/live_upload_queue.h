#pragma once

// The RAM-only queue of admitted live captures: record id → the record's
// stored body text (the very text written to its records and outbox rows),
// in admission order. Nothing here is persisted, and nothing is ever loaded
// back from the outbox table: after a restart an unsent capture stays in
// local history and is not sent live.
//
// One recursive mutex guards every access; no operation calls out while it
// holds it. Written by the capture thread (after the store's commit) and the
// account lane, read by the lane and the window's pending check.

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::int64_t DEFAULT_PENDING_LIMIT = 100;

class LiveUploadQueue {
public:
    LiveUploadQueue() = default;
    LiveUploadQueue(const LiveUploadQueue&) = delete;
    LiveUploadQueue& operator=(const LiveUploadQueue&) = delete;

    // Queues the body under the id; an id already queued keeps its place and
    // takes the new body.
    void admit(const std::string& id, std::string body);
    // Up to max(0, limit) queued records, oldest admission first (only those
    // of the given ids when given), each decoded into a fresh value outside
    // the lock. A body that does not decode is the record codec's error.
    [[nodiscard]] std::vector<Value> pending(std::int64_t limit = DEFAULT_PENDING_LIMIT,
                                             const std::optional<std::set<std::string>>& ids = std::nullopt) const;
    // Removes the id when it is queued.
    void discard(std::string_view id);
    // Removes each id that is queued.
    void acknowledge(std::span<const std::string> ids);
    void clear();
    [[nodiscard]] bool contains(std::string_view id) const;
    [[nodiscard]] std::size_t size() const;

private:
    using Entries = std::list<std::pair<std::string, std::string>>;

    void remove_locked(std::string_view id);

    mutable std::recursive_mutex mutex_;
    Entries entries_;
    std::unordered_map<std::string, Entries::iterator> by_id_;
};

}  // namespace lorvane::store
