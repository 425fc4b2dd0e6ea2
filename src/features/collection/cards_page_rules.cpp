/*
 * Small decisions on loosely typed values for the Cards page, each checking the shape of its input
 * and falling back to a default instead of failing.
 */
#include "features/collection/cards_page_rules.h"

#include <map>
#include <utility>
#include <vector>

namespace lorvane::collection {

Value owned_card_metadata(const Value* catalog_advisor, const Value& resolver_metadata, const Value& bundled,
                          const Value& fetched) {
    // A catalog view that is not a map gives an empty map; the other three sources are not
    // consulted as a substitute.
    if (catalog_advisor != nullptr) return catalog_advisor->is_map() ? *catalog_advisor : Value::map({});
    std::vector<Value::Entry> entries;
    std::map<std::string, std::size_t, std::less<>> positions;
    for (const Value* source : {&resolver_metadata, &bundled, &fetched}) {
        if (!source->is_map()) continue;
        for (const auto& [id, card] : source->as_map()) {
            // positions remembers where an id was first added. A later source replaces the card in
            // that place, so the order stays that of first appearance while the value is the
            // latest.
            const auto [found, inserted] = positions.try_emplace(id, entries.size());
            if (inserted) {
                entries.emplace_back(id, card);
            } else {
                entries[found->second].second = card;
            }
        }
    }
    return Value::map(std::move(entries));
}

std::string dust_deck_name(const Value& recommendation) {
    if (recommendation.is_map()) {
        const Value* deck = recommendation.find("deck");
        if (deck != nullptr && deck->is_string() && !deck->as_string().empty()) return deck->as_string();
    }
    return std::string(DUST_DEFAULT_DECK_NAME);
}

Value deck_cards(const Value& deck_visual) {
    if (!deck_visual.is_map()) return Value();
    const Value* cards = deck_visual.find("cards");
    if (cards == nullptr || !cards->is_sequence()) return Value();
    // Entries that are not maps are dropped. A list without any maps therefore gives an empty
    // list, which differs from the null returned when there is no list.
    Value::Items rows;
    for (const Value& card : cards->items()) {
        if (card.is_map()) rows.push_back(card);
    }
    return Value::list(std::move(rows));
}

bool should_retry_capture(const Value& registry) {
    if (!registry.is_map()) return false;
    const Value* validated = registry.find("validated");
    return validated != nullptr && validated->is_bool() && validated->as_bool();
}

}  // namespace lorvane::collection
