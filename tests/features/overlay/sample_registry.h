// The real card registry (tests/cards/real_card_data.h) with its first real
// warlock deck (else its first deck) named "Zoo Warlock", so that a deck resolver over it offers the
// settings preview a reference deck; and the real card list as a card map.
#pragma once

#include <string>
#include <vector>

#include "base/value.h"
#include "cards/real_card_data.h"

namespace lorvane::overlay {

inline Value renamed_archetypes(const Value& names, const std::string& id, const std::string& name) {
  std::vector<Value::Entry> entries;
  for (const auto& [key, value] : names.as_map()) entries.emplace_back(key, key == id ? Value(name) : value);
  return Value::map(std::move(entries));
}

inline const Value& zoo_registry() {
  static const Value registry = [] {
    const Value& real = cards::test_support::real_registry();
    std::int64_t chosen = cards::test_support::REAL_FIRST_ARCHETYPE_ID;
    for (const auto& deck : cards::test_support::real_decks()) {
      if (deck.class_name == "WARLOCK") {
        chosen = deck.archetype_id;
        break;
      }
    }
    const std::string id = std::to_string(chosen);
    const std::string name = "Zoo Warlock";
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : real.as_map()) {
      if (key == "archetype_names") {
        entries.emplace_back(key, renamed_archetypes(value, id, name));
      } else if (key == "archetype_names_by_class") {
        std::vector<Value::Entry> classes;
        for (const auto& [class_name, names] : value.as_map()) {
          classes.emplace_back(class_name, renamed_archetypes(names, id, name));
        }
        entries.emplace_back(key, Value::map(std::move(classes)));
      } else {
        entries.emplace_back(key, value);
      }
    }
    return Value::map(std::move(entries));
  }();
  return registry;
}

// Card id to card row, in the list's dbf id order.
inline const Value& real_card_map() {
  static const Value cards = [] {
    std::vector<Value::Entry> entries;
    for (const Value& row : cards::test_support::real_cards().items()) entries.emplace_back(row["id"].as_string(), row);
    return Value::map(std::move(entries));
  }();
  return cards;
}

}  // namespace lorvane::overlay
