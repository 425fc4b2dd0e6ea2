#pragma once

// Small readers shared by the Advisor view-model builders: engine rows arrive
// as values whose members may be missing or of another type, and a member of
// the wrong type reads as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::advisor::detail {

// A number member (a Boolean or a text is none).
[[nodiscard]] std::optional<double> number(const Value& value);
[[nodiscard]] double number_or(const Value& value, double fallback);
// A whole number (a real is truncated toward zero; non-finite is none).
[[nodiscard]] std::optional<std::int64_t> whole(const Value& value);
// The text of a string member, else "".
[[nodiscard]] std::string text(const Value& value);
// True only for a true Boolean, or a number other than 0.
[[nodiscard]] bool flag(const Value& value);
// The items of a list or tuple, else none.
[[nodiscard]] std::vector<Value> items(const Value& value);
// "52.3%": value x 100 with one decimal.
[[nodiscard]] std::string percent_text(double value);
// "40%": value x 100 rounded to a whole number, halves to even.
[[nodiscard]] std::string whole_percent(double value);
// The map with one member set (added at the end, or replaced in place); a
// value that is no map counts as the empty map.
[[nodiscard]] Value with_member(const Value& map, std::string_view key, Value member);
// A map or the empty map.
[[nodiscard]] Value map_or_empty(const Value& value);
// Removes every occurrence of `what`.
[[nodiscard]] std::string erase_all(std::string text, std::string_view what);

}  // namespace lorvane::advisor::detail
