#pragma once

// The owned-collection payload: what a collection read stores per region and
// the Cards page shows. Keys in their fixed order: "version", "region",
// "captured_at", "source", "dust", "gold", "cards", "checked_at"; card rows
// "dbf_id", "count", "premium_type", "trial_count" and "id" when the text id
// is known.

#include <string>
#include <string_view>

#include "base/iso_time.h"
#include "base/value.h"

namespace lorvane::tracking {

inline constexpr std::int64_t OWNED_COLLECTION_VERSION = 2;
inline constexpr std::string_view NATIVE_READER_SOURCE = "Lorvane native local reader";
inline constexpr std::string_view LEGACY_SOURCE = "Legacy local snapshot";
inline constexpr std::string_view EMPTY_SOURCE = "No account snapshot";

// Version 2, empty "captured_at", EMPTY_SOURCE, null dust and gold, no cards,
// and neither "region" nor "checked_at".
[[nodiscard]] Value empty_collection_payload();

// The instant as "2026-04-23T08:44:04Z" (".ffffff" before the "Z" when the
// instant has a fraction of a second).
[[nodiscard]] std::string captured_at_text(UtcTime instant);

// The map with one member replaced (or appended when absent), order kept.
[[nodiscard]] Value with_member(const Value& map, std::string_view key, Value value);

}  // namespace lorvane::tracking
