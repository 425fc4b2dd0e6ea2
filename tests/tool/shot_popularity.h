#pragma once

// The real card registry with a published popularity report over its
// universe, for the Cards page pictures: card i of the universe falls in
// category (i * stride + shift) % 4 + 1, with shift 0 for Bronze–Platinum and
// 1 for Diamond–Legend, and no evidence.

#include <cstdint>

#include "base/value.h"

namespace lorvane::tool {

[[nodiscard]] Value real_registry_with_popularity(std::int64_t stride);

}  // namespace lorvane::tool
