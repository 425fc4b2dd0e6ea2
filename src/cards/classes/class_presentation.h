#pragma once

// Display names of the class keys. Callers choose their own text for other
// keys (for example "Unknown class" in a tool tip, or the key in title case).

#include <optional>
#include <string>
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

// The text as a player reads it: a text that names a class by its key in any
// case, with or without blanks or "_" ("DEATHKNIGHT", "Deathknight",
// "death_knight", "MAGE") gives the class's display name; any other text
// (an archetype name, "Unknown") is returned unchanged.
[[nodiscard]] inline std::string class_text_shown(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c == ' ' || c == '_') continue;
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (const auto name = class_display_name(key)) return std::string(*name);
    return std::string(text);
}

}  // namespace lorvane::cards
