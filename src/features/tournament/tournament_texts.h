#pragma once

// Number texts shared by the Tournament Lab's views: percentages with a
// fixed number of decimals, optionally signed.

#include <string>

namespace lorvane::tournament {

// The value × 100 with `decimals` decimals (0 to 3) and "%": 0.5234 with 1
// gives "52.3%"; signed adds "+" before a value that is not negative.
[[nodiscard]] std::string percent_text(double value, int decimals, bool signed_text = false);

}  // namespace lorvane::tournament
