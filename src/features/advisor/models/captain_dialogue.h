#pragma once

// Captain Mira's short lines about the chosen deck.

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::advisor {

// The ordered lines for a ranking row or exact-list choice (absent or empty:
// no choice); `blocked` (no deck meets the risk threshold) matters only
// without a choice. Never empty.
[[nodiscard]] std::vector<std::string> captain_lines(const std::optional<Value>& choice, bool blocked = false);

}  // namespace lorvane::advisor
