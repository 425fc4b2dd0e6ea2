#pragma once

// HeldCacheWriter: cache values that every read through the store answers at
// once and that reach the account file later, on a thread of its own. Each
// write is held by the store (PersistentDataManager::hold_cache) and its
// ticket handed to an OrderedCacheWriter, made with the first write. The last
// value of a key wins; after a kill the file holds the old value or the new
// one. The destructor writes what still waits.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

class OrderedCacheWriter;
class PersistentDataManager;

class HeldCacheWriter {
public:
    explicit HeldCacheWriter(std::shared_ptr<PersistentDataManager> store, std::string thread_name);
    ~HeldCacheWriter();
    HeldCacheWriter(const HeldCacheWriter&) = delete;
    HeldCacheWriter& operator=(const HeldCacheWriter&) = delete;

    // Any thread: reads of the key answer the value from now on; the file
    // gets it after every value written here before it.
    void write(std::string_view key, const Value& value);
    // Any thread but the writer's: waits until every value written so far is
    // in the file (or failed).
    void flush();

    // Nothing waits and nothing is being written.
    [[nodiscard]] bool idle() const;
    // The error texts of the writes that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;
    [[nodiscard]] const std::shared_ptr<PersistentDataManager>& store() const noexcept { return store_; }

private:
    const std::shared_ptr<PersistentDataManager> store_;
    const std::string thread_name_;
    // Holding and handing over happen under it, so the tickets of one key
    // reach the writer in the order they were taken.
    mutable std::mutex lock_;
    // None before the first write.
    std::shared_ptr<OrderedCacheWriter> writer_;
};

}  // namespace lorvane::store
