#pragma once

// The deck-preferences step's decisions that need no widget: the key a
// finished value is cached under, the filter's reset rule, the provisional
// rows of a pinned deck while every deck is shown, and the texts of the
// budget notice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/versions/versions.h"

namespace lorvane::advisor {

inline constexpr std::string_view DECK_PREFERENCES_CHECKING = "Checking which decks match your collection…";
inline constexpr std::string_view DECK_PREFERENCES_SYNC = "Sync your collection in Cards to check which decks you can afford.";
inline constexpr std::string_view DECK_PREFERENCES_NONE =
    "No additional decks match this filter yet. Try All decks, or refresh your collection after crafting cards.";
inline constexpr std::string_view DECK_PREFERENCES_FAILED =
    "Could not verify these decks. Refresh your collection or choose All decks.";
// Followed by the engine's error text.
inline constexpr std::string_view DECK_FILTERS_FAILED = "Unable to update deck filters: ";
inline constexpr std::string_view CURRENT_SCORE_UNAVAILABLE =
    "Recommendations ready; current deck exact score is unavailable: ";
inline constexpr std::string_view VARIATIONS_FAILED = "Unable to update deck variations: ";

// What one deck-preferences view was made for. The result is compared as the
// very same value (never by address alone: a freed result's address may be
// taken again while the key holds the value).
struct DeckViewKey {
    Value result;
    std::string mode;
    std::int64_t revision = 0;
    std::string captured_at;
    std::string dust;
    std::vector<std::pair<std::string, std::int64_t>> versions;

    friend bool operator==(const DeckViewKey& a, const DeckViewKey& b) {
        return a.result.same(b.result) && a.mode == b.mode && a.revision == b.revision &&
               a.captured_at == b.captured_at && a.dust == b.dust && a.versions == b.versions;
    }
};

// The key of a view: `snapshot` is the owned-collection payload, `versions`
// the request's input versions (none: no pairs).
[[nodiscard]] DeckViewKey deck_view_key(const Value& result, std::string_view mode, std::int64_t revision,
                                        const Value& snapshot, const std::optional<runtime::DataVersionVector>& versions);

// Whether the payload describes a known collection ("captured_at" or "cards")
// and whether it has a dust balance.
[[nodiscard]] bool collection_known(const Value& snapshot);
[[nodiscard]] bool collection_has_dust(const Value& snapshot);

// The mode the filter keeps: "all" for a filter mode over an unknown
// collection, and for "dust" without a balance.
[[nodiscard]] std::string effective_budget_mode(std::string_view mode, const Value& snapshot);

// The provisional value while every deck is shown with a pinned deck: the
// base rows with their representatives, those of the pinned deck's
// archetype first (stable), and as current data the row whose representative
// has the pinned deck's code (named by the pinned deck) or a bare record.
// {"context": null, "choices": [(row, visual)…], "current_data"}.
[[nodiscard]] Value provisional_deck_preferences(const Value& rows, const Value& visuals, const Value& current);

// The budget notice over rows that left no choice (none while choices exist
// or there are no base rows).
[[nodiscard]] std::optional<std::string> budget_notice(std::size_t base_rows, std::size_t choices,
                                                       const Value& snapshot);

}  // namespace lorvane::advisor
