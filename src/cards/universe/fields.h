#pragma once

// Reading the members of published card records.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

// A member read as text: text as it is, an integer in decimal, an empty value
// (missing, null, false, 0, "", [] or {}) as empty text; anything else in its
// text form.
[[nodiscard]] std::string field_text(const Value* value);

// A member of `record` read as an integer, `fallback` when it is empty. A
// value that cannot be read is a ValueError: `error_prefix` followed by `key`.
[[nodiscard]] std::int64_t field_int(const Value& record, std::string_view key, std::int64_t fallback,
                                     std::string_view error_prefix);

}  // namespace lorvane::cards
