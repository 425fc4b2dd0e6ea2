#pragma once

// Best-against badges: when several exact lists of an archetype are shown
// together, each opponent of the field goes to the one list with the best
// winning vote against it, provided that list has real recorded games there.

#include <span>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::engine {

// An exact-list recommendation (its "deck", optional "archetype" and
// "matchups") and the visual part shown with it, passed through untouched.
using Choice = std::pair<Value, Value>;

// At most this many badges per list.
inline constexpr std::size_t MAX_BEST_AGAINST = 3;

// The choices in the given order, each data map gaining "display_name" (its
// "archetype", else its "deck") and "best_against" (its badges by importance
// descending, at most 3). The distribution rows are visited in opponent
// order, passing over weights that are missing, not finite or not above 0;
// among every choice's matchup rows for the opponent (archetype keys
// compared) with a finite win rate in (0.5, 1] and observed exact games above
// 0, the highest rate wins (ties: the earlier choice, then the earlier row).
// A badge is {"opponent", "class_name", "winrate", "games", "wins",
// "losses", "weight", "importance" = winrate x weight}.
[[nodiscard]] std::vector<Choice> best_against_choices(std::span<const Choice> choices,
                                                       std::span<const Value> distribution);

}  // namespace lorvane::engine
