/*
 * Prices cards at normal quality, either the missing copies of a deck or a whole list. Both
 * calculations get a unit cost per card and sort its copies into three groups: not craftable,
 * craftable without a known price, and priced in dust. The deck calculation also compares the dust
 * with a balance and states whether the result is exact. Sums and products go through the checked
 * helpers, so that overflow is reported rather than wrapped.
 */
#include "cards/decks/deck_crafting.h"

#include <algorithm>

#include "base/case_fold.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

bool exactly_false(const Value* value) { return value != nullptr && value->is_bool() && !value->as_bool(); }

std::string upper_field(const Value& definition, std::string_view key) {
    return upper_case(field_text(definition.find(key)));
}

// The normal price of a card: nothing when it cannot be crafted or its rarity
// has no price.
struct UnitCost {
    bool craftable = false;
    std::optional<std::int64_t> price;
};

// Keeps two cases apart that both lack a price: `craftable` false means the card cannot be
// crafted, `craftable` true without a price means that its rarity is not in the table.
UnitCost unit_cost(const Value& definition) {
    UnitCost cost;
    cost.craftable = is_craftable(definition);
    if (cost.craftable) cost.price = normal_craft_price(upper_field(definition, "rarity"));
    return cost;
}

}  // namespace

std::optional<std::int64_t> normal_craft_price(std::string_view rarity) {
    const std::string key = upper_case(rarity);
    for (const CraftingPrice& price : DUST_CRAFT) {
        if (price.rarity == key) return price.normal;
    }
    return std::nullopt;
}

// A missing flag does not forbid crafting; just a boolean false does.
bool is_craftable(const Value& definition) {
    if (exactly_false(definition.find("craftable")) || exactly_false(definition.find("collectible"))) return false;
    const std::string set = upper_field(definition, "set");
    if (std::find(UNCRAFTABLE_SETS.begin(), UNCRAFTABLE_SETS.end(), set) != UNCRAFTABLE_SETS.end()) return false;
    return upper_field(definition, "rarity") != FREE_RARITY;
}

DeckCraftingStatus calculate_deck_crafting(const DeckOwnershipStatus& ownership,
                                           std::optional<std::int64_t> balance) {
    DeckCraftingStatus status;
    std::int64_t dust = 0;
    for (const auto& [card_id, card] : ownership.cards) {
        // Companions come with another card, so they cost 0 dust when their missing count is known
        // and never add to the unlocks or unknown copies.
        if (card.provided_by) {
            status.card_dust.emplace_back(card_id,
                                          card.missing ? std::optional<std::int64_t>(0) : std::nullopt);
            continue;
        }
        const Value* definition = ownership.definitions.find(card_id);
        // Never destroyed: the Advisor's calculation may still read it while
        // the process ends through exit() (Qt calls it when the display breaks).
        static const Value& NO_DEFINITION = *new Value(Value::map({}));
        const UnitCost cost = unit_cost(definition != nullptr ? *definition : NO_DEFINITION);
        // Two missing commons and one missing legendary add 2 * 40 + 1 * 1600 = 1680 dust.
        if (card.missing && *card.missing > 0) {
            if (!cost.craftable) {
                status.unlocks = checked_copy_sum(status.unlocks, *card.missing);
            } else if (!cost.price) {
                status.unknown = checked_copy_sum(status.unknown, *card.missing);
            } else {
                dust = checked_copy_sum(dust, checked_copy_product(*card.missing, *cost.price));
            }
        }
        std::optional<std::int64_t> card_dust;
        // A craftable card with no copies missing costs 0 even when its rarity has no price. A
        // card that cannot be crafted stays undetermined, also when none is missing.
        if (card.missing && cost.price) {
            card_dust = checked_copy_product(*card.missing, *cost.price);
        } else if (card.missing && *card.missing == 0 && cost.craftable) {
            card_dust = 0;
        }
        status.card_dust.emplace_back(card_id, card_dust);
    }
    status.exact = ownership.known && ownership.missing.has_value() && ownership.complete_list &&
                   ownership.definitions.size() > 0 && status.unknown == 0 && status.unlocks == 0;
    // A negative balance counts as 0, and a surplus does not go below 0: 1680 dust leaves a
    // shortfall of 680 with a balance of 1000, and 0 with 2000.
    if (status.exact && balance) status.shortfall = std::max<std::int64_t>(0, dust - std::max<std::int64_t>(0, *balance));
    // Set even when the result is not exact; the sum then leaves out the copies counted as unknown
    // or unlocks.
    if (ownership.known) status.dust = dust;
    return status;
}

FullDeckCraftingCost calculate_full_deck_cost(const Value& rows, const Value& metadata) {
    FullDeckCraftingCost cost;
    const Value building = deck_building_cards(rows, &metadata);
    for (const Value& row : building.items()) {
        // Without a metadata record the row is merged with an empty Value and so priced from its
        // own fields.
        const Value* record = metadata.is_map() ? metadata.find(card_row_id(row)) : nullptr;
        const Value definition = merged_card_row(row, record != nullptr ? *record : Value());
        const std::int64_t copies = row_copies(row);
        const UnitCost unit = unit_cost(definition);
        if (!unit.craftable) {
            cost.free = checked_copy_sum(cost.free, copies);
        } else if (!unit.price) {
            cost.unknown = checked_copy_sum(cost.unknown, copies);
        } else {
            cost.dust = checked_copy_sum(cost.dust, checked_copy_product(copies, *unit.price));
        }
    }
    return cost;
}

}  // namespace lorvane::cards
