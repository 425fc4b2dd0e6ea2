#pragma once

// The canonical matchmaking regions and the one rule that turns any outside
// form of a region into one of them.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/value.h"

namespace lorvane::contract {

inline constexpr std::array<std::string_view, 5> REGIONS{"EU", "US", "ASIA", "CN", "UNKNOWN"};
inline constexpr std::string_view UNKNOWN_REGION = "UNKNOWN";

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> REGION_LABELS{{
    {"EU", "Europe"},
    {"US", "Americas"},
    {"ASIA", "Asia"},
    {"CN", "China"},
    {"UNKNOWN", "Unknown"},
}};

// The label of a canonical region ("Unknown" for anything else).
[[nodiscard]] std::string_view region_label(std::string_view region) noexcept;

// Any value (text, number or nothing) to one of REGIONS. Never fails.
[[nodiscard]] std::string normalize_region(const Value& value);
[[nodiscard]] std::string normalize_region(std::string_view text);
[[nodiscard]] inline std::string normalize_region(const std::string& text) {
    return normalize_region(std::string_view(text));
}
[[nodiscard]] inline std::string normalize_region(const char* text) { return normalize_region(std::string_view(text)); }

// A match record's region: its "region" field, or when that is empty the
// "region" field of its "import_data" record.
[[nodiscard]] std::string record_region(const Value& record);

}  // namespace lorvane::contract
