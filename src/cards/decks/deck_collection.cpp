/*
 * Combines ownership and crafting into one record and answers short questions about it. Ownership
 * is calculated first, since crafting prices its missing copies, and the two results are then
 * merged card by card. The label and the reserve check work from that finished record alone.
 */
#include "cards/decks/deck_collection.h"

#include "base/text.h"

namespace lorvane::cards {

DeckCollectionStatus deck_collection_status(const Value& rows, const Value& snapshot, const Value& metadata,
                                            bool complete) {
    const DeckOwnershipStatus ownership = calculate_deck_ownership(rows, snapshot, metadata, complete);
    const DeckCraftingStatus crafting = calculate_deck_crafting(ownership, read_int(snapshot["dust"]));

    DeckCollectionStatus status;
    status.known = ownership.known;
    status.cards.reserve(ownership.cards.size());
    for (std::size_t i = 0; i < ownership.cards.size(); ++i) {
        const auto& [card_id, card] = ownership.cards[i];
        // Indexing by `i` relies on calculate_deck_crafting adding exactly one card_dust entry per
        // ownership card, in the same order.
        status.cards.emplace_back(card_id, DeckCollectionCard{card.owned, card.required, card.missing,
                                                              crafting.card_dust[i].second, card.provided_by});
    }
    status.missing = ownership.missing;
    status.dust = crafting.dust;
    status.exact = crafting.exact;
    status.unknown = crafting.unknown;
    status.unlocks = crafting.unlocks;
    status.shortfall = crafting.shortfall;
    status.complete_list = ownership.complete_list;
    status.required = ownership.required;
    status.captured_at = ownership.captured_at;
    return status;
}

// The order of the checks decides the text. Unlocks come before the estimate because unlocks also
// make a calculated status inexact: 400 dust with one unlock reads "400 dust + unlocks", not as an
// estimate.
std::string crafting_label(const DeckCollectionStatus& status) {
    if (status.required == 0) return std::string(LABEL_DECK_UNAVAILABLE);
    if (!status.known) return std::string(LABEL_SYNC_COLLECTION);
    if (!status.missing) return std::string(LABEL_OWNERSHIP_UNRESOLVED);
    if (*status.missing == 0) return std::string(LABEL_CARDS_OWNED);
    const std::string dust = thousands(status.dust.value_or(0));
    if (status.unlocks > 0) return dust + std::string(LABEL_DUST_AND_UNLOCKS);
    if (!status.exact) return std::string(LABEL_ESTIMATE_PREFIX) + dust + std::string(LABEL_ESTIMATE);
    return dust + std::string(LABEL_DUST_TO_CRAFT);
}

bool reserve_crafting_available(const DeckCollectionStatus& status, std::int64_t reserve) {
    if (!status.exact || status.missing.value_or(0) <= 0) return false;
    // With a known balance just the gap has to be covered: 1600 dust against a balance of 1000
    // needs a reserve of 600. A shortfall of 0 gives false, as nothing is left to pay.
    const std::int64_t needed = status.shortfall ? *status.shortfall : status.dust.value_or(0);
    return needed > 0 && reserve >= needed;
}

FullDeckCraftingCost deck_crafting_cost(const Value& rows, const Value& metadata) {
    return calculate_full_deck_cost(rows, metadata);
}

}  // namespace lorvane::cards
