#pragma once

// Applied page and calculation queries hold only immutable selector values.

#include <string_view>

#include "base/value.h"

namespace lorvane {

inline constexpr std::string_view QUERY_NUMBERS_FINITE = "Query numbers must be finite";
inline constexpr std::string_view CYCLIC_QUERY = "Cyclic query";
inline constexpr std::string_view IMMUTABLE_SELECTORS_ONLY =
    "Applied queries accept only immutable selectors, not datasets or controls";

// Accepts null, text, booleans, integers, finite doubles, tuples of selector
// values and immutable records (objects that answer record_fields) whose
// fields are selector values. A non-finite double is a ValueError, a container
// that holds itself along its own path a ValueError "Cyclic query", anything
// else (maps, lists, sets, other objects) a TypeError.
void validate_selector(const Value& value);

}  // namespace lorvane
