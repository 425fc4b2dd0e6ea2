#pragma once

// The deck collection answers that pages and view models use: ownership and
// crafting of a deck in one plain record, the short crafting text of a deck
// row, whether a dust reserve covers the craft, and the price of a whole list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/decks/deck_crafting.h"

namespace lorvane::cards {

inline constexpr std::string_view LABEL_DECK_UNAVAILABLE = "Deck unavailable";
inline constexpr std::string_view LABEL_SYNC_COLLECTION = "Sync collection";
inline constexpr std::string_view LABEL_OWNERSHIP_UNRESOLVED = "Ownership unresolved";
inline constexpr std::string_view LABEL_CARDS_OWNED = "Available cards owned";
inline constexpr std::string_view LABEL_DUST_AND_UNLOCKS = " dust + unlocks";
inline constexpr std::string_view LABEL_ESTIMATE_PREFIX = "\u2265";
inline constexpr std::string_view LABEL_ESTIMATE = " dust \u00b7 estimate";
inline constexpr std::string_view LABEL_DUST_TO_CRAFT = " dust to craft";

struct DeckCollectionCard {
    std::optional<std::int64_t> owned;
    std::int64_t required = 0;
    std::optional<std::int64_t> missing;
    // The dust of the card's missing copies.
    std::optional<std::int64_t> dust;
    // Set for companions only.
    std::optional<std::string> provided_by;
    friend bool operator==(const DeckCollectionCard&, const DeckCollectionCard&) = default;
};

struct DeckCollectionStatus {
    bool known = false;
    // Required cards in list order, then companions.
    std::vector<std::pair<std::string, DeckCollectionCard>> cards;
    std::optional<std::int64_t> missing;
    std::optional<std::int64_t> dust;
    bool exact = false;
    std::int64_t unknown = 0;
    std::int64_t unlocks = 0;
    std::optional<std::int64_t> shortfall;
    bool complete_list = true;
    std::int64_t required = 0;
    std::string captured_at;
    friend bool operator==(const DeckCollectionStatus&, const DeckCollectionStatus&) = default;
};

// Ownership of the rows in `snapshot`, funded from the snapshot's "dust" (a
// value that does not read as an integer is no balance). Only a copy count
// that cannot be read, or totals beyond the integer range, fail: ValueError
// INVALID_COPY_COUNT.
[[nodiscard]] DeckCollectionStatus deck_collection_status(const Value& rows, const Value& snapshot,
                                                          const Value& metadata, bool complete = true);

// The short text of a deck row: "Deck unavailable", "Sync collection",
// "Ownership unresolved", "Available cards owned", "<dust> dust + unlocks",
// "≥<dust> dust · estimate" or "<dust> dust to craft", the dust written with
// thousands separators.
[[nodiscard]] std::string crafting_label(const DeckCollectionStatus& status);

// True when the status is exact, copies are missing, and the reserve covers
// the shortfall (the dust when there is none) which is above 0.
[[nodiscard]] bool reserve_crafting_available(const DeckCollectionStatus& status, std::int64_t reserve);

// The price of every deck-building row, owned or not.
[[nodiscard]] FullDeckCraftingCost deck_crafting_cost(const Value& rows, const Value& metadata);

}  // namespace lorvane::cards
