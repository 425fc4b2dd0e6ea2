#pragma once

// Start-up decisions of the main window over cached account values.

#include <optional>

#include "base/value.h"

namespace lorvane::shell {

// The longest age, in seconds, of a cached Global snapshot restored at start.
inline constexpr double GLOBAL_SNAPSHOT_MAX_AGE = 3600.0;

// The cached Global snapshot when its "history" is "relevant" and it was
// fetched between 0 and GLOBAL_SNAPSHOT_MAX_AGE seconds before now (a missing
// "fetched_at" counts as 0); otherwise the empty map.
[[nodiscard]] Value restored_global_snapshot(const Value& cached, double now);

// The participation stamp to write back for the stored one at now, or nothing
// when the stamp comes out unchanged (so nothing is written).
[[nodiscard]] std::optional<Value> refreshed_participation(const Value& stored, double now);

}  // namespace lorvane::shell
