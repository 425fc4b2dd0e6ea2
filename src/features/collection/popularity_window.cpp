/*
 * Picks the popularity window to show, trying the selected key first and the recent window second.
 */
#include "features/collection/popularity_window.h"

namespace lorvane::collection {

std::optional<std::string> rendered_window(const cards::PopularityModels& models, std::string_view selected) {
    const auto held = [&](std::string_view key) {
        const auto found = models.find(key);
        // A key mapped to a null model counts as not held.
        return found != models.end() && found->second != nullptr;
    };
    if (held(selected)) return std::string(selected);
    if (held(RECENT_POPULARITY_WINDOW)) return std::string(RECENT_POPULARITY_WINDOW);
    return std::nullopt;
}

}  // namespace lorvane::collection
