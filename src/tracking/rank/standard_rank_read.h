#pragma once

// One blocking Standard rank read through the reader helper: a rank
// observation with its "source" and "region", a region-only answer while the
// rank is not ready, or an error carrying one of the texts below. Runs on the
// rank job lane, never on the owner's thread.

#include <string_view>

#include "base/value.h"
#include "tracking/reader/native_reader.h"

namespace lorvane::tracking {

inline constexpr std::string_view RANK_READER_MISSING = "Lorvane native rank reader is missing";
inline constexpr std::string_view RANK_READER_UNAVAILABLE = "Hearthstone rank reader unavailable";
inline constexpr std::string_view RANK_READER_INVALID = "Lorvane rank reader returned invalid or missing data";
inline constexpr std::string_view RANK_SOURCE_FALLBACK = "native";
inline constexpr std::string_view RANK_READ_COMMAND = "rank";

// {"rank", "rank_level" (absent for Legend), "legend_rank", "label", "source",
// "region"} when the helper has a rank; {"region": R, "region_only": true}
// when it has only a known region. Fails with an Error carrying
// RANK_READER_MISSING, RANK_READER_UNAVAILABLE, RANK_READER_INVALID or the
// helper's own error text; the locator's StateError and the rank decoder's
// ValueErrors pass as they are.
[[nodiscard]] Value read_standard_rank(NativeReaderGateway& gateway = native_reader(),
                                       const NativeReaderExecutableLocator& locator = NativeReaderExecutableLocator(),
                                       double limit_seconds = NATIVE_READ_DEFAULT_LIMIT);

}  // namespace lorvane::tracking
