#pragma once

// The memory half of the public cache: the most recently used entries, bounded
// in number and in body bytes.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "account/public/public_cache_repository.h"

namespace lorvane::account {

inline constexpr std::size_t PUBLIC_CACHE_MEMORY_ENTRIES = 12;
inline constexpr std::uint64_t PUBLIC_CACHE_MEMORY_BYTES = 16777216;

class PublicCacheMemoryStore {
public:
    explicit PublicCacheMemoryStore(std::size_t max_entries = PUBLIC_CACHE_MEMORY_ENTRIES,
                                    std::uint64_t max_bytes = PUBLIC_CACHE_MEMORY_BYTES);

    // The entry, now the most recently used, or null.
    [[nodiscard]] CacheEntryPtr get(std::string_view key);
    // Stores the entry as the most recently used and evicts: while there are
    // more entries than allowed, or more than one and their bodies exceed the
    // byte bound, the least recently used goes. The newest always stays.
    CacheEntryPtr remember(std::string_view key, CacheEntryPtr entry);
    void discard(std::string_view key);
    void clear();
    // The entries from the least to the most recently used.
    [[nodiscard]] std::vector<std::pair<std::string, CacheEntryPtr>> snapshot() const;

private:
    using Slot = std::pair<std::string, CacheEntryPtr>;
    void drop(std::list<Slot>::iterator slot);

    std::size_t max_entries_;
    std::uint64_t max_bytes_;
    mutable std::mutex mutex_;
    // Least recently used first.
    std::list<Slot> order_;
    std::unordered_map<std::string, std::list<Slot>::iterator> index_;
    std::uint64_t bytes_ = 0;
};

}  // namespace lorvane::account
