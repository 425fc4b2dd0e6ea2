#pragma once

// The text of a signed percentage-point edge: "+2.5%", "-1.2%", "+3%".

#include <string>

#include "base/value.h"

namespace lorvane::shell {

// The number with its sign ("+" unless it is below zero) and one decimal,
// rounded from the exact double with exact ties to the even digit; trailing
// zeros and then the point removed, "%" appended. 2.5 is "+2.5%", not "+250%".
[[nodiscard]] std::string advantage_text(double value);

// Null, "" and zero are "+0%"; a number, or a text holding one (surrounding
// spaces allowed), as above. Anything else is a ValueError.
[[nodiscard]] std::string advantage_text(const Value& value);

}  // namespace lorvane::shell
