/*
 * Formats a fraction as percent text and clamps the decimals to 0 to 3, so 0.5234 with 7 gives
 * "52.340%".
 */
#include "features/tournament/tournament_texts.h"

#include <algorithm>
#include <cstdio>

namespace lorvane::tournament {

std::string percent_text(double value, int decimals, bool signed_text) {
    const int places = std::clamp(decimals, 0, 3);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, signed_text ? "%+.*f%%" : "%.*f%%", places, value * 100.0);
    return buffer;
}

}  // namespace lorvane::tournament
