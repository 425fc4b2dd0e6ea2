#pragma once

// The text of a stored field as the history views show it.

#include <string>

#include "base/text.h"
#include "base/value.h"

namespace lorvane::history {

// Text as it is, another non-empty value in its text form, empty for an empty
// value.
[[nodiscard]] inline std::string field_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (is_empty_value(value)) return {};
    return text_form(value);
}

}  // namespace lorvane::history
