#pragma once

// Which window of a card's popularity models the usage panel shows.

#include <optional>
#include <string>
#include <string_view>

#include "cards/collection/collection_view_models.h"

namespace lorvane::collection {

inline constexpr std::string_view RECENT_POPULARITY_WINDOW = "last_3_days";
inline constexpr std::string_view EXPANSION_POPULARITY_WINDOW = "expansion";

// The selected key when the models hold it, else "last_3_days" when they
// hold that, else nothing (the panel hides).
[[nodiscard]] std::optional<std::string> rendered_window(const cards::PopularityModels& models,
                                                         std::string_view selected);

}  // namespace lorvane::collection
