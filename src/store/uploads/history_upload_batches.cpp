/*
 * Groups a pulled stream of match objects into parts by estimated size and count. Each call of the
 * returned source runs the cutter until the next object would not fit; that object is carried over
 * to open the following part. Nothing is read ahead beyond this one object, so the order is kept
 * and memory holds about one part.
 */
#include "store/uploads/history_upload_batches.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace lorvane::store {
namespace {

struct PartCutter {
    HistoryObjectSource objects;
    std::int64_t allowance = 0;
    std::int64_t target = 0;
    std::int64_t max_matches = 0;
    // An object pulled but left for the next part, with its size.
    std::optional<std::pair<Value, std::int64_t>> carried;
    // Set once the source has returned none, so that it is not called again after its end.
    bool ended = false;

    std::optional<std::pair<Value, std::int64_t>> pull() {
        if (carried) return std::exchange(carried, std::nullopt);
        if (ended) return std::nullopt;
        std::optional<Value> object = objects();
        if (!object) {
            ended = true;
            return std::nullopt;
        }
        const auto size = static_cast<std::int64_t>(write_json(*object, JsonFormat::compact()).size()) +
                          HISTORY_OBJECT_OVERHEAD;
        // An object that fits no part of its own is refused here, so next() can take the first
        // object of a part without a check.
        if (size + allowance > target) throw ValueError(std::string(MATCH_EXCEEDS_BATCH_LIMIT));
        return std::make_pair(std::move(*object), size);
    }

    std::optional<std::vector<Value>> next() {
        std::vector<Value> part;
        std::int64_t estimate = allowance;
        while (auto item = pull()) {
            // With a target of 80000, an allowance of 1300 and objects of 30181 each, the estimate
            // goes 31481, 61662, and the third would make 91843, so it is carried. The empty check
            // lets a part hold one object even if max_matches is 0.
            if (!part.empty() && (static_cast<std::int64_t>(part.size()) >= max_matches ||
                                  estimate + item->second > target)) {
                carried = std::move(item);
                return part;
            }
            estimate += item->second;
            part.push_back(std::move(item->first));
        }
        if (part.empty()) return std::nullopt;
        return part;
    }
};

}  // namespace

std::int64_t history_batch_allowance(std::string_view import_id) {
    // The six-digit index and the 128-character user id reserve room for values up to that length.
    // The match list is empty because pull() measures the objects one by one.
    const Value envelope = Value::map({{"type", "hdt_import_batch"},
                                       {"schema_version", 1},
                                       {"import_id", std::string(import_id)},
                                       {"batch_index", 999999},
                                       {"user_id", std::string(128, '0')},
                                       {"matches", Value::list({})}});
    return static_cast<std::int64_t>(write_json(envelope, JsonFormat::compact()).size()) + HISTORY_ENVELOPE_MARGIN;
}

HistoryPartSource build_history_upload_batches(HistoryObjectSource objects, std::string import_id,
                                               std::int64_t target_bytes, std::int64_t max_matches) {
    // Shared, so that copies of the returned function advance the same stream and see the same
    // carried object.
    auto cutter = std::make_shared<PartCutter>();
    cutter->objects = std::move(objects);
    cutter->allowance = history_batch_allowance(import_id);
    cutter->target = target_bytes;
    cutter->max_matches = max_matches;
    return [cutter] { return cutter->next(); };
}

}  // namespace lorvane::store
