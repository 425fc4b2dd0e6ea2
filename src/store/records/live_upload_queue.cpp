/*
 * Keeps record bodies in a list in admission order, with a map from id to list position for direct
 * lookup. Both containers change together under the mutex, so a queued id has one list entry and
 * one map entry.
 */
#include "store/records/live_upload_queue.h"

#include "store/records/record_codec.h"

namespace lorvane::store {

void LiveUploadQueue::admit(const std::string& id, std::string body) {
    const std::lock_guard lock(mutex_);
    if (const auto found = by_id_.find(id); found != by_id_.end()) {
        found->second->second = std::move(body);
        return;
    }
    entries_.emplace_back(id, std::move(body));
    // List iterators stay valid while other entries come and go, so the stored position holds
    // until this entry is erased.
    by_id_.emplace(id, std::prev(entries_.end()));
}

std::vector<Value> LiveUploadQueue::pending(std::int64_t limit, const std::optional<std::set<std::string>>& ids) const {
    std::vector<std::string> bodies;
    // Bodies are copied under the lock and decoded after it is released, so a slow or failing
    // decode does not hold up other threads.
    if (limit > 0) {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, body] : entries_) {
            if (static_cast<std::int64_t>(bodies.size()) >= limit) break;
            if (ids && !ids->contains(id)) continue;
            bodies.push_back(body);
        }
    }
    std::vector<Value> out;
    out.reserve(bodies.size());
    for (const std::string& body : bodies) out.push_back(HistoryRecordCodec::decode(body));
    return out;
}

void LiveUploadQueue::remove_locked(std::string_view id) {
    const auto found = by_id_.find(std::string(id));
    if (found == by_id_.end()) return;
    // The list entry goes first, because its position is read from the map entry.
    entries_.erase(found->second);
    by_id_.erase(found);
}

void LiveUploadQueue::discard(std::string_view id) {
    const std::lock_guard lock(mutex_);
    remove_locked(id);
}

void LiveUploadQueue::acknowledge(std::span<const std::string> ids) {
    const std::lock_guard lock(mutex_);
    for (const std::string& id : ids) remove_locked(id);
}

void LiveUploadQueue::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    by_id_.clear();
}

bool LiveUploadQueue::contains(std::string_view id) const {
    const std::lock_guard lock(mutex_);
    return by_id_.contains(std::string(id));
}

std::size_t LiveUploadQueue::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace lorvane::store
