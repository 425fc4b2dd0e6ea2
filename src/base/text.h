#pragma once

// The text rules every subsystem shares: integer reading, empty values, the
// text form of a value, float text, and Unicode white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane {

// Reads a value as an integer: an int as it is; a bool as 0 or 1; a finite
// double truncated toward zero when it fits int64; text of ASCII digits with an
// optional sign and white space around it, overflow-checked. Anything else
// cannot be read.
[[nodiscard]] std::optional<std::int64_t> read_int(const Value& value);

// Missing, null, false, 0, empty text and empty containers are empty.
[[nodiscard]] bool is_empty_value(const Value* value) noexcept;
[[nodiscard]] bool is_empty_value(const Value& value) noexcept;

// The shortest text that reads back as the same double; a whole number keeps
// ".0" and the exponent form is used outside [1e-4, 1e16): 1e15 is
// "1000000000000000.0", 1e16 "1e+16", 1e-05 "1e-05". Infinities and NaN are
// "inf", "-inf" and "nan".
[[nodiscard]] std::string float_text(double value);

// A value converted to its text: text as it is, integers in decimal, doubles in
// float_text form, true and false as "True" and "False", null as "None";
// containers as compact JSON.
[[nodiscard]] std::string text_form(const Value& value);

// A whole number in decimal with "," between groups of three digits:
// "1,600", "-1,600", "0".
[[nodiscard]] std::string thousands(std::int64_t value);

// Text safe inside rich text: "&", "<", ">", '"' and "'" as the entities
// "&amp;", "&lt;", "&gt;", "&quot;" and "&#x27;".
[[nodiscard]] std::string html_escape(std::string_view text);

// Display names: every run of ASCII letters starts upper case and goes on
// lower case; anything else (digits, blanks, apostrophes, other bytes) ends
// the run, so "priest's" gives "Priest'S" and "DEATH_KNIGHT" "Death_Knight".
[[nodiscard]] std::string title_case(std::string_view text);

// Unicode white space: tab, LF, VT, FF, CR, U+001C..U+001F, blank, U+0085 and
// the separators (category Z).
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// UTF-8 text without white space at both ends. Bytes that are not UTF-8 are
// never white space.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// ASCII upper and lower case; other bytes unchanged.
[[nodiscard]] std::string ascii_upper(std::string_view text);
[[nodiscard]] std::string ascii_lower(std::string_view text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace lorvane
