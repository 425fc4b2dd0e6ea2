/*
 * Keeps the last value seen in each slot and counts replacements, all under one mutex, so a value
 * and its counter change together.
 */
#include "runtime/calculation/snapshot_cache.h"

#include "runtime/calculation/performance_recorder.h"

namespace lorvane::runtime {

SnapshotCache::SnapshotCache(std::shared_ptr<PerformanceRecorder> recorder) : recorder_(std::move(recorder)) {}

Value SnapshotCache::get(std::string_view slot, const Value& value) {
    bool hit = false;
    Value kept;
    {
        std::lock_guard lock(mutex_);
        auto found = slots_.find(slot);
        // A first sight is reported to the recorder as a miss, since hit stays false.
        if (found == slots_.end()) {
            // A first sight keeps the value under counter 0.
            slots_.emplace(std::string(slot), Slot{value, 0});
        } else if (found->second.value.same(value)) {
            hit = true;
        } else {
            // Handing in A, A and then an equal but separate B leaves the counter at 0, 0 and 1.
            found->second.value = value;
            found->second.counter += 1;
        }
        kept = slots_.find(slot)->second.value;
        // The recorder runs under mutex_, which is not recursive, so it must not call back into
        // this cache.
        if (recorder_) {
            recorder_->cache("snapshot", hit);
            recorder_->shape("snapshot.items", kept);
        }
    }
    return kept;
}

std::vector<std::pair<std::string, std::int64_t>> SnapshotCache::versions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::int64_t>> out;
    out.reserve(slots_.size());
    for (const auto& [name, slot] : slots_) out.emplace_back(name, slot.counter);
    return out;
}

}  // namespace lorvane::runtime
