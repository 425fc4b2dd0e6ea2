#pragma once

// Deck ownership: the copies of each card of a concrete deck list that the
// player owns and lacks in one captured owned-collection snapshot. Dbf
// identity takes precedence over a required card's text id, every quality
// (normal, golden, diamond, signature, and unknown ones) counts, and companion
// cards supplied with a parent inherit the parent's availability without a
// requirement of their own. Missing account data stays undetermined
// (nothing), never zero.
//
// Card rows are Value maps with "card_id" (else "id"), "dbf_id", "copies" and
// optionally "collectible", "rarity", "set" and "craftable"; the metadata is
// a Value map card id → card record ("dbfId", "rarity", "set", "craftable",
// "collectible"); the snapshot is the owned-collection payload ("captured_at",
// "cards" rows, "dust").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

struct CardOwnership {
    // Nothing when not determined.
    std::optional<std::int64_t> owned;
    std::int64_t required = 0;
    std::optional<std::int64_t> missing;
    // The parent's card id of a companion.
    std::optional<std::string> provided_by;
    friend bool operator==(const CardOwnership&, const CardOwnership&) = default;
};

struct DeckOwnershipStatus {
    // The snapshot holds a capture.
    bool known = false;
    // Required cards in list order, then companions.
    std::vector<std::pair<std::string, CardOwnership>> cards;
    // Required card id → its row merged with its metadata (metadata fields
    // winning), frozen.
    Value definitions = Value::map({});
    // All missing copies; nothing when unknown or when one card's is.
    std::optional<std::int64_t> missing;
    // Required copies, companions excluded.
    std::int64_t required = 0;
    // The caller's statement that the list is the whole deck.
    bool complete_list = true;
    // The snapshot's capture time; empty when absent.
    std::string captured_at;

    // The entry of a card, null when the status has none.
    [[nodiscard]] const CardOwnership* card(std::string_view card_id) const noexcept;

    friend bool operator==(const DeckOwnershipStatus&, const DeckOwnershipStatus&) = default;
};

// The copies a row asks for: "copies" read as an integer, an empty value
// counting as 1 and a negative one as 0. A value that cannot be read is a
// ValueError INVALID_COPY_COUNT (cards/decks/deck_codes.h).
[[nodiscard]] std::int64_t row_copies(const Value& row);

// a + b and a × b of copy counts and dust; past the integer range a
// ValueError INVALID_COPY_COUNT, never a wrapped number.
[[nodiscard]] std::int64_t checked_copy_sum(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t checked_copy_product(std::int64_t a, std::int64_t b);

// The row with the fields of its metadata record laid over it.
[[nodiscard]] Value merged_card_row(const Value& row, const Value& metadata);

// Required against owned copies for the deck-building rows of `rows`. Copy
// counts that cannot be read, and totals beyond the integer range, are
// ValueErrors INVALID_COPY_COUNT; nothing else fails.
[[nodiscard]] DeckOwnershipStatus calculate_deck_ownership(const Value& rows, const Value& snapshot,
                                                           const Value& metadata, bool complete = true);

}  // namespace lorvane::cards
