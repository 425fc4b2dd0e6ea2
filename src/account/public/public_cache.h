#pragma once

// The public cache of one server origin: the disk repository with the memory
// store in front, joined under one lock. Only token-free public data (the
// manifest and immutable artifacts) is ever put here.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/public/public_cache_memory.h"
#include "account/public/public_cache_repository.h"

namespace lorvane::account {

class PublicCache {
public:
    // Makes the origin's folder (see PublicCacheRepository).
    PublicCache(const std::filesystem::path& profile_root, std::string_view origin,
                std::int64_t disk_cap = PUBLIC_CACHE_DISK_CAP, PublicCacheRepository::WallClock clock = {});

    // The memory entry, else the disk entry (then remembered), else null.
    [[nodiscard]] CacheEntryPtr get(std::string_view key);
    // Writes the disk entry, then remembers it. A failed write reaches the
    // caller and leaves memory as it was.
    CacheEntryPtr put(std::string_view key, std::shared_ptr<const std::string> body, std::string_view etag = {},
                      std::optional<double> checked_at = std::nullopt, double expires_at = 0);
    CacheEntryPtr put(std::string_view key, std::string body, std::string_view etag = {},
                      std::optional<double> checked_at = std::nullopt, double expires_at = 0);
    // Drops the key from memory and from disk.
    void invalidate(std::string_view key);
    // Empties memory and deletes every entry and temporary file of the folder.
    void clear();

    // The memory entries, least recently used first.
    [[nodiscard]] std::vector<std::pair<std::string, CacheEntryPtr>> memory() const;
    // The origin folder.
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return repository_.root(); }
    // The entry file of a key.
    [[nodiscard]] std::filesystem::path path(std::string_view key) const { return repository_.path(key); }

private:
    // Taken before the repository's and the memory store's own locks.
    mutable std::mutex mutex_;
    PublicCacheRepository repository_;
    PublicCacheMemoryStore memory_;
};

}  // namespace lorvane::account
