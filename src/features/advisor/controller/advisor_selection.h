#pragma once

// The Advisor's selection rules that need no widget: the status lines of a
// copied deck code, whether a click on the current row opens or closes its
// group, a row's deck anchor key, the hero's collection line and the
// collection filter applied to exact lists.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/decks/deck_collection.h"

namespace lorvane::advisor {

inline constexpr std::string_view CURRENT_CODE_COPIED = "Current deck code copied.";
inline constexpr std::string_view EXACT_CODE_COPIED = "Exact deck code copied to clipboard.";
// Follows the deck name.
inline constexpr std::string_view DECK_CODE_COPIED = " deck code copied to clipboard.";
// Precedes the deck name, which a full stop ends.
inline constexpr std::string_view DECK_CODE_UNAVAILABLE = "Deck code unavailable for ";
inline constexpr std::string_view HERO_SYNC_COLLECTION = "Sync collection to check missing cards.";

// A row's own copy: "current", "exact", and any other kind names the deck.
[[nodiscard]] std::string code_copied_status(std::string_view kind, std::string_view name);

// The hero's copy of `deck`: copied, or unavailable without a code.
[[nodiscard]] std::string copy_status(std::string_view deck, bool has_code);

// A click on main row `row` while `current_row` is the list's current row:
// the expand flag to open it again with (the group's state inverted; a row
// without a group counts as closed), or nothing when the click moves the
// current row instead.
[[nodiscard]] std::optional<bool> inverted_expand(int current_row, int row, std::optional<bool> group_expanded);

// The deck anchor key of a row: the class key, ":" and the recommendation's
// deck_identity; without an identity the anchor key of the visual's bit mask.
[[nodiscard]] std::string row_anchor_key(std::string_view class_key, const Value& recommendation, const Value& visual);

// The hero's collection line for the selected row's status (none when the
// row is out of range or has no status yet).
[[nodiscard]] std::string hero_collection_summary(const cards::DeckCollectionStatus* status, bool index_valid);

// (recommendation, visual) pairs of exact lists.
using AdvisorChoices = std::vector<std::pair<Value, Value>>;
using CollectionStatusOf = std::function<cards::DeckCollectionStatus(const Value& visual)>;

// With mode "all" the choices unchanged; otherwise those whose visual's
// status is affordable in the mode, in their order.
[[nodiscard]] AdvisorChoices budget_variations(const AdvisorChoices& choices, std::string_view mode,
                                               const CollectionStatusOf& status_of);

}  // namespace lorvane::advisor
