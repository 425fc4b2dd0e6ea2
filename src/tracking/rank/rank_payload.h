#pragma once

// The helper's "current" rank object turned into a rank observation: either
// the league-and-level layout or the star-level layout the helper writes.

#include <array>
#include <string_view>

#include "base/value.h"

namespace lorvane::tracking {

inline constexpr std::array<std::string_view, 6> RANK_NAMES = {"Bronze", "Silver", "Gold",
                                                               "Platinum", "Diamond", "Legend"};
inline constexpr std::string_view LEGEND_RANK_NAME = "Legend";

inline constexpr std::string_view RANK_PAYLOAD_NOT_OBJECT = "Standard rank payload must be an object";
inline constexpr std::string_view RANK_NOT_AVAILABLE_YET = "Standard rank is not available yet";
// Followed by the field name.
inline constexpr std::string_view RANK_FIELD_NOT_INTEGER = "Standard rank field must be a whole number: ";

// {"rank", "rank_level" (absent for Legend), "legend_rank" (null when none),
// "label"}; a ValueError with the texts above when the object breaks the rules.
[[nodiscard]] Value decode_rank(const Value& current);

}  // namespace lorvane::tracking
