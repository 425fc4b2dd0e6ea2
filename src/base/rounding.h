#pragma once

// Rounding to whole numbers with exact halves going to the even neighbour
// (60.5 gives 60, 61.5 gives 62, -1.5 gives -2). Every rounding of a painted
// size, a scroll delta or a window measure goes through this one helper.

#include <cmath>
#include <cstdint>

namespace lorvane {

// std::nearbyint in the default rounding mode (to nearest, ties to even).
[[nodiscard]] inline std::int64_t round_half_even(double value) noexcept {
    return static_cast<std::int64_t>(std::nearbyint(value));
}

}  // namespace lorvane
