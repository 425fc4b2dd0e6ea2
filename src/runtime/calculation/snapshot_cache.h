#pragma once

// SnapshotCache: one kept copy per source slot, with a counter per slot that
// rises whenever a caller hands a different source object than last time.
// Values are frozen already, so keeping the value is its frozen copy.
// Identity decides: the very same container or object is a hit; any other
// value, an equal one too, is a miss that replaces the kept copy and raises
// the slot's counter (from 0, never reset). Producers key their derived
// results on the counters.
//
// Thread safety: every operation takes the cache's own mutex; callers may hold
// their own lock around it (the collection engine does), never the reverse.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

class PerformanceRecorder;

class SnapshotCache {
public:
    explicit SnapshotCache(std::shared_ptr<PerformanceRecorder> recorder = {});
    SnapshotCache(const SnapshotCache&) = delete;
    SnapshotCache& operator=(const SnapshotCache&) = delete;

    // The kept copy of the value. Records a "snapshot" cache hit or miss and
    // the size "snapshot.items" of the value.
    Value get(std::string_view slot, const Value& value);

    // The (slot, counter) pairs, sorted by slot.
    [[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> versions() const;

private:
    struct Slot {
        Value value;
        std::int64_t counter = 0;
    };

    std::shared_ptr<PerformanceRecorder> recorder_;
    mutable std::mutex mutex_;
    std::map<std::string, Slot, std::less<>> slots_;  // guarded by mutex_
};

}  // namespace lorvane::runtime
