#pragma once

// Real decks as the Advisor hands them around: card rows of a real deck code,
// a deck visual, and owned-collection payloads derived from the real triple
// collection.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/real_card_data.h"
#include "engine/catalog/edition_test_kit.h"

namespace lorvane::engine::advisor_kit {

using cards::test_support::RealDeck;

// One row {card_id, dbf_id, name, copies} per distinct card, in first order.
inline Value deck_rows(const RealDeck& deck) {
    std::vector<std::string> order;
    std::map<std::string, std::int64_t> copies;
    for (const std::string& card : deck.cards) {
        if (copies[card]++ == 0) order.push_back(card);
    }
    Value::Items rows;
    for (const std::string& card : order) {
        const Value& record = test_kit::real_metadata()[card];
        rows.push_back(Value::map(
            {{"card_id", card}, {"dbf_id", record["dbfId"]}, {"name", record["name"]}, {"copies", copies[card]}}));
    }
    return Value::list(std::move(rows));
}

inline Value deck_visual(const RealDeck& deck) {
    return Value::map({{"cards", deck_rows(deck)}, {"deck_code", deck.code}});
}

// The triple collection without any copy of the given cards.
inline Value collection_without(const std::set<std::string>& cards) {
    const Value& full = cards::test_support::real_triple_collection();
    Value::Items rows;
    for (const Value& row : full["cards"].items()) {
        if (!cards.contains(row["id"].as_string())) rows.push_back(row);
    }
    return test_kit::with_members(full, {{"cards", Value::list(std::move(rows))}});
}

// A collection read that owns nothing and has no dust.
inline Value empty_collection() {
    return test_kit::with_members(cards::test_support::real_triple_collection(),
                                  {{"cards", Value::list({})}, {"dust", 0}});
}

// The real metadata with members of one card replaced.
inline Value metadata_with(const std::string& card, std::initializer_list<Value::Entry> members) {
    MutableValue copy = thaw(test_kit::real_metadata());
    for (const auto& [key, value] : members) copy[card][key] = MutableValue(value);
    return freeze(std::move(copy));
}

// The real decks with distinct card lists, first of each kept.
inline const std::vector<RealDeck>& distinct_decks() {
    static const std::vector<RealDeck> decks = [] {
        std::vector<RealDeck> kept;
        std::set<std::vector<std::string>> seen;
        for (const RealDeck& deck : cards::test_support::real_decks()) {
            std::vector<std::string> cards = deck.cards;
            std::sort(cards.begin(), cards.end());
            if (seen.insert(cards).second) kept.push_back(deck);
        }
        return kept;
    }();
    return decks;
}

// A card of `deck` that none of `others` holds, of the given rarity.
inline std::string card_only_in(const RealDeck& deck, std::initializer_list<const RealDeck*> others,
                                std::string_view rarity) {
    std::set<std::string> held;
    for (const RealDeck* other : others) held.insert(other->cards.begin(), other->cards.end());
    for (const std::string& card : deck.cards) {
        if (!held.contains(card) && test_kit::real_metadata()[card]["rarity"] == Value(rarity)) return card;
    }
    return {};
}

}  // namespace lorvane::engine::advisor_kit
