#pragma once

// Inputs of catalog editions for the engine tests: the real card registry
// with a classifier version, the real cards as metadata and the heroes of the
// basic hero cards, and a small universe of twelve cards for hand-made
// registries.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/real_card_data.h"
#include "engine/catalog/catalog_editions.h"

namespace lorvane::engine::test_kit {

inline constexpr std::int64_t REAL_EDITION_CLASSIFIER = 12;

// A copy of the map with the members set (replaced in place or appended).
inline Value with_members(const Value& map, std::initializer_list<Value::Entry> members) {
    MutableValue copy = thaw(map);
    for (const auto& [key, value] : members) copy[key] = MutableValue(value);
    return freeze(std::move(copy));
}

inline const Value& real_edition_registry() {
    static const Value registry = with_members(cards::test_support::real_registry(),
                                               {{"direct_classifier_version", REAL_EDITION_CLASSIFIER}});
    return registry;
}

// The real cards by id.
inline const Value& real_metadata() {
    static const Value metadata = [] {
        std::vector<Value::Entry> by_id;
        for (const Value& card : cards::test_support::real_cards().items()) by_id.emplace_back(card["id"].as_string(), card);
        return Value::map(std::move(by_id));
    }();
    return metadata;
}

// Class key → dbf id of the basic hero cards HERO_01 … HERO_11.
inline const std::map<std::string, std::int64_t>& real_heroes() {
    static const std::map<std::string, std::int64_t> heroes = [] {
        std::map<std::string, std::int64_t> map;
        for (const Value& card : cards::test_support::real_cards().items()) {
            const std::string& id = card["id"].as_string();
            if (id.size() == 7 && id.starts_with("HERO_") && id >= "HERO_01" && id <= "HERO_11") {
                map.emplace(card["cardClass"].as_string(), card["dbfId"].as_int());
            }
        }
        return map;
    }();
    return heroes;
}

inline EditionDecks real_decks_source() {
    return EditionDecks{.metadata = real_metadata(), .heroes_by_class = real_heroes(), .resolve = {}};
}

// A universe of twelve cards "C0" … "C11" (dbf ids 100 …, names "Card 0" …),
// 24 mask bits; `names` replaces card names by position.
inline Value small_universe(const std::map<int, std::string>& names = {}, std::int64_t dbf_base = 100) {
    Value::Items rows;
    for (int i = 0; i < 12; ++i) {
        const auto renamed = names.find(i);
        rows.push_back(Value::list({i, "C" + std::to_string(i), dbf_base + i,
                                    renamed != names.end() ? renamed->second : "Card " + std::to_string(i), true}));
    }
    return Value::map({{"columns", Value::list({"index_id", "card_id", "dbf_id", "name", "active"})},
                       {"cards", Value::list(std::move(rows))},
                       {"mask_bits", 24}});
}

// Metadata of the small universe: C0 … C5 neutral, C6 … C8 MAGE, C9 … C11
// PRIEST.
inline Value small_metadata() {
    std::vector<Value::Entry> cards;
    for (int i = 0; i < 12; ++i) {
        const char* cls = i < 6 ? "NEUTRAL" : i < 9 ? "MAGE" : "PRIEST";
        cards.emplace_back("C" + std::to_string(i),
                           Value::map({{"name", "Card " + std::to_string(i)}, {"cost", i}, {"cardClass", cls}}));
    }
    return Value::map(std::move(cards));
}

// A 0/1 mask with one copy of each listed position (two copies for a
// position listed twice).
inline std::string bits(std::initializer_list<int> positions) {
    std::string mask(24, '0');
    for (const int position : positions) {
        const std::size_t first = static_cast<std::size_t>(2 * position);
        mask[mask[first] == '1' ? first + 1 : first] = '1';
    }
    return mask;
}

}  // namespace lorvane::engine::test_kit
