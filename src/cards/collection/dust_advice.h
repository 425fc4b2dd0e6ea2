#pragma once

// The dust finder: the owned copies a player can disenchant when a deck is
// short of dust (copies beyond the playable limit, or every copy of a card the
// published popularity report calls rarely played), best first; and the dust
// queue that shows them three at a time. Nothing here changes the collection:
// the advice is a list for the player to act on in the game.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view REASON_RARELY_PLAYED = "Rarely played";
inline constexpr std::string_view REASON_EXTRA_COPIES = "Extra copies";
// The popularity category whose cards are offered whole.
inline constexpr std::int64_t RARELY_PLAYED_CATEGORY = 4;
// How many candidates a dust queue shows at once.
inline constexpr std::size_t VISIBLE_CANDIDATES = 3;

// The dust candidates of the owned-collection payload `snapshot`, sorted by
// candidate_order. Each is a map with "id", "name", "dust" (value of the
// copies offered), "copies", "qualities" ("normal" and "golden" → copies
// offered), "category" (the card's popularity category 1 to 4, or null),
// "reason" (REASON_RARELY_PLAYED or REASON_EXTRA_COPIES) and "rarity" (upper
// case).
//
// Owned copies are aggregated by text id with the dbf index of `metadata`
// (card id → card) alone; cards whose ownership is not exact are never
// offered, nor the cards of `deck_cards` (rows with "card_id") and the cards
// sharing a case-folded metadata name with one of them. The registry's
// "card_popularity" counts only when it validates against the registry's
// universe; otherwise no card has a category. Unless a card is rarely played
// its cheapest copies up to the playable limit (1 for a Legendary, 2 else)
// are kept, counting copies without value as kept.
[[nodiscard]] Value dust_candidates(const Value& registry, const Value& snapshot, const Value& metadata,
                                    const Value& deck_cards = Value());

// The sort key of a candidate: more dust first, then the higher category
// (null as 0), then the case-folded name, then the id.
struct CandidateOrder {
    std::int64_t dust = 0;
    std::int64_t category = 0;
    std::string name;
    std::string id;

    friend std::strong_ordering operator<=>(const CandidateOrder& a, const CandidateOrder& b) {
        if (a.dust != b.dust) return b.dust <=> a.dust;
        if (a.category != b.category) return b.category <=> a.category;
        if (const auto by_name = a.name <=> b.name; by_name != 0) return by_name;
        return a.id <=> b.id;
    }
    friend bool operator==(const CandidateOrder&, const CandidateOrder&) = default;
};

[[nodiscard]] CandidateOrder candidate_order(const Value& candidate);

// The candidates of one open dust popup, sorted by candidate_order, shown
// three at a time. A popup that rebuilds its queue from fresh candidates
// hands over the previous queue's skipped ids.
class DustQueue {
public:
    using Skipped = std::set<std::string, std::less<>>;

    explicit DustQueue(const Value& candidates, Skipped skipped = {});

    // A list, sorted.
    [[nodiscard]] const Value& candidates() const noexcept { return candidates_; }
    [[nodiscard]] const Skipped& skipped() const noexcept { return skipped_; }
    // A list: the first VISIBLE_CANDIDATES candidates not skipped.
    [[nodiscard]] const Value& visible() const noexcept { return visible_; }

    // Skips a visible card; a card that is not visible changes nothing.
    void skip(std::string_view card_id);

private:
    void refresh_visible();

    Value candidates_;
    Skipped skipped_;
    Value visible_;
};

}  // namespace lorvane::cards
