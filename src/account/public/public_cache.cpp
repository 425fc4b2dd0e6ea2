/*
 * Serves cached entries from memory first and from disk second. One mutex is held across both
 * stores in each lookup or change, so no other thread can slip in between the disk step and the
 * memory step. Expiry times are stored but not judged here: an expired entry is returned like any
 * other.
 */
#include "account/public/public_cache.h"

namespace lorvane::account {

PublicCache::PublicCache(const std::filesystem::path& profile_root, std::string_view origin, std::int64_t disk_cap,
                         PublicCacheRepository::WallClock clock)
    : repository_(profile_root, origin, disk_cap, std::move(clock)) {}

CacheEntryPtr PublicCache::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (CacheEntryPtr entry = memory_.get(key)) return entry;
    CacheEntryPtr entry = repository_.read(key);
    if (!entry) return nullptr;
    return memory_.remember(key, std::move(entry));
}

CacheEntryPtr PublicCache::put(std::string_view key, std::shared_ptr<const std::string> body, std::string_view etag,
                               std::optional<double> checked_at, double expires_at) {
    std::lock_guard lock(mutex_);
    CacheEntryPtr entry = repository_.write(key, std::move(body), etag, checked_at, expires_at);
    return memory_.remember(key, std::move(entry));
}

CacheEntryPtr PublicCache::put(std::string_view key, std::string body, std::string_view etag,
                               std::optional<double> checked_at, double expires_at) {
    // Takes no lock itself: the other overload locks mutex_, which is not recursive.
    return put(key, std::make_shared<const std::string>(std::move(body)), etag, checked_at, expires_at);
}

void PublicCache::invalidate(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Memory goes first, so a disk removal that throws still leaves no copy in memory.
    memory_.discard(key);
    repository_.invalidate(key);
}

void PublicCache::clear() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    repository_.clear();
}

std::vector<std::pair<std::string, CacheEntryPtr>> PublicCache::memory() const {
    std::lock_guard lock(mutex_);
    return memory_.snapshot();
}

}  // namespace lorvane::account
