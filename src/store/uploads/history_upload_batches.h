#pragma once

// Cutting the stream of match objects into upload parts: each part stays
// under the byte target (with the envelope's fixed allowance) and under the
// most matches a part may hold, in the stream's order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "store/uploads/history_upload_plan.h"

namespace lorvane::store {

inline constexpr std::string_view MATCH_EXCEEDS_BATCH_LIMIT = "One match exceeds the history batch limit";
inline constexpr std::int64_t DEFAULT_HISTORY_TARGET_BYTES = 80000;
inline constexpr std::int64_t DEFAULT_HISTORY_PART_MATCHES = 200;
// What one object adds to a part beyond its own JSON.
inline constexpr std::int64_t HISTORY_OBJECT_OVERHEAD = 181;
inline constexpr std::int64_t HISTORY_ENVELOPE_MARGIN = 1024;

// The next match object; none at the end.
using HistoryObjectSource = std::function<std::optional<Value>()>;

// The fixed allowance of a part of this import: the reference envelope's
// compact JSON length plus the margin.
[[nodiscard]] std::int64_t history_batch_allowance(std::string_view import_id);

// A pull source of parts over the objects. Pulling fails with ValueError
// MATCH_EXCEEDS_BATCH_LIMIT when one object cannot fit a part of its own.
[[nodiscard]] HistoryPartSource build_history_upload_batches(HistoryObjectSource objects, std::string import_id,
                                                             std::int64_t target_bytes = DEFAULT_HISTORY_TARGET_BYTES,
                                                             std::int64_t max_matches = DEFAULT_HISTORY_PART_MATCHES);

}  // namespace lorvane::store
