#pragma once

// The disk half of the public cache: one folder per server origin below the
// profile's "http_cache", one JSON file per cache key. Reads never fail (any
// damage is a miss); writes replace a file atomically and then keep the
// folder under its byte cap by deleting the oldest files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::account {

// Sum of the entry file sizes of one origin folder.
inline constexpr std::int64_t PUBLIC_CACHE_DISK_CAP = 268435456;

// One cached answer. Entries are shared, never copied or changed.
struct CacheEntry {
    std::shared_ptr<const std::string> body;
    // Lower-case hex SHA-256 of the body.
    std::string sha256;
    std::string etag;
    double checked_at = 0;
    // 0 for entries that never go stale (immutable artifacts).
    double expires_at = 0;
    // Any further members the entry's file held, as a frozen map.
    Value extras;
};
using CacheEntryPtr = std::shared_ptr<const CacheEntry>;

class PublicCacheRepository {
public:
    using WallClock = std::function<double()>;

    // The folder ProfilePaths(profile_root).public_cache(origin) is created
    // with its parents here (a failure is a FileError). `clock` defaults to
    // the system wall clock.
    PublicCacheRepository(const std::filesystem::path& profile_root, std::string_view origin,
                          std::int64_t disk_cap = PUBLIC_CACHE_DISK_CAP, WallClock clock = {});

    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    // The entry file of a key: the hex SHA-256 of the key and ".json".
    [[nodiscard]] std::filesystem::path path(std::string_view key) const;

    // The key's entry, or null when the file is missing or damaged in any way.
    [[nodiscard]] CacheEntryPtr read(std::string_view key) const;

    // Replaces the key's file and returns the entry written (with the given
    // body). checked_at defaults to now. Failures (FileError, or ValueError for
    // an etag that is not UTF-8 or a time that is not finite) reach the caller
    // and leave the old file in place.
    CacheEntryPtr write(std::string_view key, std::shared_ptr<const std::string> body, std::string_view etag = {},
                        std::optional<double> checked_at = std::nullopt, double expires_at = 0);

    // Deletes the key's file when present.
    void invalidate(std::string_view key);
    // Deletes every ".json" and ".tmp" file of the folder.
    void clear();

private:
    void evict(const std::filesystem::path& written);

    std::filesystem::path root_;
    std::int64_t disk_cap_;
    WallClock clock_;
    std::mutex mutex_;
};

}  // namespace lorvane::account
