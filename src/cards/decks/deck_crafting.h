#pragma once

// Deck crafting: what the missing copies of a deck cost in dust at normal
// quality, whether the dust balance covers it, and the price of a whole list
// regardless of ownership.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/decks/deck_ownership.h"

namespace lorvane::cards {

struct CraftingPrice {
    std::string_view rarity;
    std::int64_t normal;
    std::int64_t golden;
};

// Crafting cost by rarity; only the normal column prices a deck.
inline constexpr std::array<CraftingPrice, 4> DUST_CRAFT{{
    {"COMMON", 40, 400},
    {"RARE", 100, 800},
    {"EPIC", 400, 1600},
    {"LEGENDARY", 1600, 3200},
}};

inline constexpr std::array<std::string_view, 3> UNCRAFTABLE_SETS{"CORE", "BASIC", "EVENT"};
inline constexpr std::string_view FREE_RARITY = "FREE";

// The normal crafting price of a rarity (any case), nothing outside the table.
[[nodiscard]] std::optional<std::int64_t> normal_craft_price(std::string_view rarity);

// A card (its row merged with its metadata) is craftable when neither
// "craftable" nor "collectible" is exactly false, its "set" in upper case is
// not one of UNCRAFTABLE_SETS and its "rarity" in upper case is not "FREE".
[[nodiscard]] bool is_craftable(const Value& definition);

struct DeckCraftingStatus {
    // Card id → the dust of its missing copies, in the ownership's order;
    // nothing when undetermined.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> card_dust;
    // Dust to craft the missing copies; nothing when the snapshot holds no
    // capture.
    std::optional<std::int64_t> dust;
    bool exact = false;
    // Missing copies of craftable cards whose rarity has no price.
    std::int64_t unknown = 0;
    // Missing copies of cards that cannot be crafted.
    std::int64_t unlocks = 0;
    // Dust beyond the balance; nothing unless exact and a balance is given.
    std::optional<std::int64_t> shortfall;
    friend bool operator==(const DeckCraftingStatus&, const DeckCraftingStatus&) = default;
};

struct FullDeckCraftingCost {
    std::int64_t dust = 0;
    // Copies of craftable cards of a rarity without price.
    std::int64_t unknown = 0;
    // Copies of cards that cannot be crafted.
    std::int64_t free = 0;
    friend bool operator==(const FullDeckCraftingCost&, const FullDeckCraftingCost&) = default;
};

// Funds the missing copies of `ownership` from `balance` (nothing when the
// balance is unknown). Totals beyond the integer range are ValueErrors
// INVALID_COPY_COUNT.
[[nodiscard]] DeckCraftingStatus calculate_deck_crafting(const DeckOwnershipStatus& ownership,
                                                         std::optional<std::int64_t> balance);

// The price of every deck-building row of `rows`, owned or not. Copy counts
// that cannot be read are ValueErrors INVALID_COPY_COUNT.
[[nodiscard]] FullDeckCraftingCost calculate_full_deck_cost(const Value& rows, const Value& metadata);

}  // namespace lorvane::cards
