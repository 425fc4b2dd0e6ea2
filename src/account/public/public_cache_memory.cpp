/*
 * Keeps entries in a list ordered by use, with a hash index from key to list position and a
 * running total of body bytes. The three change together under one mutex. Callers hold shared
 * pointers, so an evicted entry lives on while someone still uses it.
 */
#include "account/public/public_cache_memory.h"

namespace lorvane::account {

namespace {

std::uint64_t body_size(const CacheEntryPtr& entry) noexcept {
    return entry && entry->body ? entry->body->size() : 0;
}

}  // namespace

PublicCacheMemoryStore::PublicCacheMemoryStore(std::size_t max_entries, std::uint64_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes) {}

CacheEntryPtr PublicCacheMemoryStore::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(std::string(key));
    if (found == index_.end()) return nullptr;
    // Splicing moves the node without invalidating iterators, so the index needs no update.
    order_.splice(order_.end(), order_, found->second);
    return found->second->second;
}

CacheEntryPtr PublicCacheMemoryStore::remember(std::string_view key, CacheEntryPtr entry) {
    std::lock_guard lock(mutex_);
    // The old slot goes first, so a key has one slot and its bytes are not counted twice.
    if (const auto found = index_.find(std::string(key)); found != index_.end()) drop(found->second);
    bytes_ += body_size(entry);
    order_.emplace_back(std::string(key), entry);
    index_.emplace(order_.back().first, std::prev(order_.end()));
    while (order_.size() > max_entries_ || (order_.size() > 1 && bytes_ > max_bytes_)) drop(order_.begin());
    return entry;
}

void PublicCacheMemoryStore::discard(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(std::string(key)); found != index_.end()) drop(found->second);
}

void PublicCacheMemoryStore::clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

std::vector<std::pair<std::string, CacheEntryPtr>> PublicCacheMemoryStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return {order_.begin(), order_.end()};
}

void PublicCacheMemoryStore::drop(std::list<Slot>::iterator slot) {
    bytes_ -= body_size(slot->second);
    // The key lives inside the list node, so the index entry must be erased before the node.
    index_.erase(slot->first);
    order_.erase(slot);
}

}  // namespace lorvane::account
