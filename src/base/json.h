#pragma once

// JSON in and out. The reader builds frozen Values (maps keep the order of the
// text); the writer is the one place whose output bytes the formats rely on.

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane {

// Nesting deeper than this is refused, so outside input never exhausts the stack.
inline constexpr int JSON_MAX_DEPTH = 512;
inline constexpr std::string_view JSON_TOO_DEEP = "JSON nesting is deeper than 512 levels";
inline constexpr std::string_view TEXT_NOT_UTF8 = "Text is not valid UTF-8";
inline constexpr std::string_view FLOAT_NOT_JSON = "Out of range float values are not JSON compliant";
// Followed by "<line>, column <column>: " and what was wrong there.
inline constexpr std::string_view JSON_PARSE_ERROR_PREFIX = "JSON parse error at line ";

// Parses one JSON text. Anything that does not parse is a ValueError naming
// the fault and its line and column, never quoting the text (it may hold a
// token). Integers beyond the int64 range become doubles.
[[nodiscard]] Value parse_json(std::string_view text);

namespace detail {
// The general reader parse_json hands every text to that its quick pass does
// not take on itself; kept callable so tests can hold the two side by side.
[[nodiscard]] Value parse_json_events(std::string_view text);
}  // namespace detail

struct JsonFormat {
    std::string item_separator = ", ";
    std::string key_separator = ": ";
    bool sort_keys = false;
    // Everything outside ASCII as \uXXXX escapes (surrogate pairs above U+FFFF).
    bool ensure_ascii = true;
    // Pretty printing: a newline and this many blanks per level. Set the item
    // separator to "," with it, or lines end in a blank.
    std::optional<int> indent;

    // No blanks after "," and ":"; text kept as UTF-8.
    static JsonFormat compact() { return {",", ":", false, false, std::nullopt}; }
    // Request bodies: no blanks, ASCII only, members in insertion order.
    static JsonFormat compact_ascii() { return {",", ":", false, true, std::nullopt}; }
    // Digests: no blanks, keys sorted, ASCII only.
    static JsonFormat canonical() { return {",", ":", true, true, std::nullopt}; }
};

// Writes a tree. Maps are objects, lists and tuples arrays. Sets and objects
// have no JSON form (TypeError); text that is not UTF-8 and non-finite floats
// are refused (ValueError).
[[nodiscard]] std::string write_json(const Value& value, const JsonFormat& format = {});

}  // namespace lorvane
