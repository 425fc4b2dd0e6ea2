#pragma once

// Deck preferences: the Advisor's ranked archetypes filtered by what the
// player's collection affords, with one recommendation per archetype chosen
// among its representative deck and its affordable exact published lists,
// and the tracked deck's own row.

#include <functional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cards/decks/deck_collection.h"

namespace lorvane::engine {

class AdvisorCalculator;

// Affordability modes: every deck, decks whose cards are all owned, and
// decks the owned cards plus the dust on hand complete.
inline constexpr std::string_view BUDGET_ALL = "all";
inline constexpr std::string_view BUDGET_OWNED = "owned";
inline constexpr std::string_view BUDGET_DUST = "dust";

[[nodiscard]] bool is_budget_mode(std::string_view mode) noexcept;

// Whether a deck of this collection status passes the mode: "all" always;
// otherwise only a known status of a complete list with required cards, and
// then one missing no copy, or in "dust" one whose crafting cost is exact and
// leaves no shortfall.
[[nodiscard]] bool affordable(const cards::DeckCollectionStatus& status, std::string_view mode);

struct DeckPreferenceInputs {
    // The caller's cache key, echoed in the result.
    Value context;
    // The ranked archetype rows ("deck", "winrate", ...).
    Value rankings = Value::list({});
    // Archetype name → representative deck ("cards", "deck_code").
    Value visuals = Value::map({});
    // The exact entries of the edition of the published catalog's classifier.
    Value entries = Value::list({});
    // The owned-collection snapshot of the region (null without one).
    Value owned;
    // Card id → card metadata, for ownership.
    Value metadata = Value::map({});
    std::string mode{BUDGET_ALL};
    // The tracked deck, or null.
    Value current;
    // The opponent distribution.
    Value distribution;
    // The calculator's exact-query id, or null.
    Value ticket;
    // The risk acceptance in percent.
    int risk = 0;
};

// Scores exact entries for a ticket, distribution and risk: (data, visual)
// pairs whose data carries at least "archetype", "winrate" and
// "passes_risk". In the window, the calculator's variation choices.
using Score = std::function<Value(Value ticket, const Value& entries, const Value& distribution, int risk)>;
// The calculator's variation choices as a Score: the ticket read as an
// integer, the entries and the distribution rows as lists (anything else as
// no rows). `calculator` must outlive the answer.
[[nodiscard]] Score calculator_score(AdvisorCalculator& calculator);

// Scores exact entries with everything else bound.
using ExactScorer = std::function<Value(const Value& entries)>;

// One (data, visual) pair (a two-item list) per archetype that has an
// affordable candidate, by win rate descending (missing as -1), ties in
// ranking order. Mode "all" gives every ranking row with its representative
// (an empty map when it has none) in ranking order and scores nothing.
// Otherwise the eligible exact entries (of a ranked archetype, affordable)
// are scored at once when there is a scorer, and each archetype keeps the
// best of its affordable representative and its scored choices that do not
// fail the risk acceptance ("deck" set to the archetype name); ties keep the
// earliest, the representative first. Names compare by name key.
[[nodiscard]] Value budget_choices(const Value& rankings, const Value& visuals, const Value& entries,
                                   const Value& owned, const Value& metadata, std::string_view mode,
                                   const ExactScorer* scorer);

// The frozen map {"context", "choices", "current_data"}: the budget choices
// (scored through `score` only when a ticket is given), those of the tracked
// deck's archetype moved to the front, and the tracked deck's row (null
// without a tracked deck). Errors of `score` pass through.
[[nodiscard]] Value calculate_deck_preferences(const DeckPreferenceInputs& inputs, const Score& score);

}  // namespace lorvane::engine
