/*
 * Turns stored interface settings into usable values, falling back to the default panel sizes when
 * the stored pair is unusable and leaving layout names to the shell's normalizer.
 */
#include "features/advisor/controller/advisor_ui_settings.h"

#include <cstdint>
#include <limits>

#include "base/text.h"
#include "base/value.h"
#include "features/shell/deck_strip_layout.h"

namespace lorvane::advisor {

std::array<int, 2> panel_sizes(const std::optional<std::vector<std::string>>& stored) {
    if (!stored || stored->size() != 2) return DEFAULT_PANEL_SIZES;
    std::array<int, 2> sizes{};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::optional<std::int64_t> number = read_int(Value((*stored)[i]));
        // One bad entry rejects the pair: "640" with "0" gives both defaults, not a mix. The upper
        // bound keeps the cast to int from changing the number.
        if (!number || *number <= 0 || *number > std::numeric_limits<int>::max()) return DEFAULT_PANEL_SIZES;
        sizes[i] = static_cast<int>(*number);
    }
    return sizes;
}

std::string card_layout_or_auto(std::string_view text) {
    return shell::normalized_layout_mode(text);
}

}  // namespace lorvane::advisor
