#pragma once

// The one table of class colours, and the rule that turns an archetype label
// into a class key. Pure and Qt-free; usable from any thread.
//
// Colours are "#" and six upper-case hexadecimal digits (red, green, blue);
// each class has a "base" colour and a lighter "accent".

#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

// Class key → {"base", "accent"}, frozen and built once.
extern const Value HEARTHSTONE_CLASS_THEME;
// {"base": "#4B4A48", "accent": "#A9A49B"}, for anything that is no class.
extern const Value NEUTRAL_CLASS_THEME;

// The colours of a class: the value as text (empty for an empty value) without
// "_" and in upper case, looked up in HEARTHSTONE_CLASS_THEME; anything else
// gives NEUTRAL_CLASS_THEME. Answers the table's own frozen maps.
[[nodiscard]] const Value& class_theme(const Value& value);
[[nodiscard]] const Value& class_theme(std::string_view text);
[[nodiscard]] inline const Value& class_theme(const std::string& text) { return class_theme(std::string_view(text)); }
[[nodiscard]] inline const Value& class_theme(const char* text) { return class_theme(std::string_view(text)); }

// The class key a label names, or empty text. The label is case-folded, every
// run of characters other than a-z and 0-9 becomes one blank, and the first
// class (in table order) with an alias as a whole word wins: Death Knight
// ("death knight", "deathknight", "dk"), Demon Hunter ("demon hunter",
// "demonhunter", "dh"), then each other class by its name.
[[nodiscard]] std::string class_from_label(const Value& value);
[[nodiscard]] std::string class_from_label(std::string_view label);
[[nodiscard]] inline std::string class_from_label(const std::string& label) {
    return class_from_label(std::string_view(label));
}
[[nodiscard]] inline std::string class_from_label(const char* label) {
    return class_from_label(std::string_view(label));
}

}  // namespace lorvane::cards
