#pragma once

// The Observer classification: only named, identified archetypes belong in
// the published prevalence statistics.

#include <string_view>

#include "base/value.h"

namespace lorvane::publications {

inline constexpr std::string_view OBSERVER_ARTIFACT_INVALID = "Invalid Observer artifact";
inline constexpr std::string_view OBSERVER_COUNTS_OVERFLOW = "Observer counts overflow";

// A new artifact that keeps the rows (lists of 6 or 7 values) of "active" and
// "cold" archetypes with a non-empty name other than "unknown" and a positive
// id and count. An active row with an automatic name, or named
// "Archetype #<id>", takes its "Uncharted <Class> #<id>" alias first (and is
// dropped when it has none). "series" (when present) keeps the samples of
// kept rows, re-pointed to their new positions; "total" becomes the sum of
// the kept counts and "unknown" 0. Every other field is shared unchanged, and
// malformed rows and samples are dropped, never reported. Applying it to its
// own result changes nothing. A null artifact counts as an empty map; any
// other value that is not a map is a ValueError OBSERVER_ARTIFACT_INVALID, and
// a total beyond int64 a ValueError OBSERVER_COUNTS_OVERFLOW.
[[nodiscard]] Value classified_observer(const Value& artifact);

}  // namespace lorvane::publications
