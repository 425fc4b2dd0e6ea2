#pragma once

// Display names of the class keys. Callers choose their own text for other
// keys (for example "Unknown class" in a tool tip, or the key in title case).

#include <optional>
#include <string_view>

#include "contract/timeline.h"

namespace lorvane::cards {

using contract::CLASS_DISPLAY_NAMES;

// The display name of a class key, or nothing for any other text.
[[nodiscard]] constexpr std::optional<std::string_view> class_display_name(std::string_view key) noexcept {
    for (const auto& [class_key, name] : CLASS_DISPLAY_NAMES) {
        if (class_key == key) return name;
    }
    return std::nullopt;
}

}  // namespace lorvane::cards
