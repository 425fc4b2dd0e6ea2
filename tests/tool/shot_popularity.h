#pragma once

// The real card registry with a published popularity report over its
// universe, for the Cards page pictures: card i of the universe falls in
// category (i * stride + shift) % 4 + 1, with shift 0 for Bronze–Platinum and
// 1 for Diamond–Legend, in the last three days and since the expansion began.
// Each card's copies and presence agree with its category (a card of
// category 1 is in about two decks of five, one of category 4 in one of a
// hundred), so the pages show usage shares, not dashes.

#include <cstdint>

#include "base/value.h"

namespace lorvane::tool {

[[nodiscard]] Value real_registry_with_popularity(std::int64_t stride);

}  // namespace lorvane::tool
