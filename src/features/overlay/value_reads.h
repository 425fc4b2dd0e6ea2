#pragma once

// Reads of loosely typed card and game fields shared by the overlay's rules.

#include <cstdint>
#include <optional>

#include "base/value.h"

namespace lorvane::overlay {

// A whole number (an int, or a double that is whole); anything else is absent.
[[nodiscard]] inline std::optional<std::int64_t> whole_number(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace lorvane::overlay
