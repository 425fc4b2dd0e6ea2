#pragma once

// A real Advisor result and what the page hands its builders with it: the
// result of the real-size meta, a real deck visual per ranking, and the
// opponents' classes read from their names. A visual's card rows carry the
// cards' classes, as resolved representative lists do.

#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/value.h"
#include "cards/classes/class_colors.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"

namespace lorvane::advisor::samples {

// deck_visual of the deck with each row's "card_class" and "classes" from the
// real card metadata.
inline Value class_visual(const engine::advisor_kit::RealDeck& deck) {
    const Value visual = engine::advisor_kit::deck_visual(deck);
    Value::Items rows;
    for (const Value& row : visual["cards"].items()) {
        const Value& record = engine::test_kit::real_metadata()[row["card_id"].as_string()];
        const std::string card_class =
            record["cardClass"].is_string() ? ascii_upper(record["cardClass"].as_string()) : std::string();
        Value::Items classes;
        if (record["classes"].is_sequence()) {
            for (const Value& item : record["classes"].items()) {
                if (item.is_string()) classes.emplace_back(ascii_upper(item.as_string()));
            }
        }
        std::vector<Value::Entry> entries(row.as_map().begin(), row.as_map().end());
        entries.emplace_back("card_class", card_class);
        entries.emplace_back("classes", Value::list(std::move(classes)));
        rows.push_back(Value::map(std::move(entries)));
    }
    return Value::map({{"cards", Value::list(std::move(rows))}, {"deck_code", visual["deck_code"]}});
}

inline const Value& sample_result() {
    static const Value result = test::run_advisor(test::real_meta_inputs()).result;
    return result;
}

// Each ranking's "deck" to the class visual of a real deck of the class its
// name carries, the class's decks in turn (every real deck in turn for a
// class without one), so a row's cards, icon and stripe match its name.
inline Value sample_visuals(const Value& result) {
    const auto& decks = engine::advisor_kit::distinct_decks();
    std::vector<Value::Entry> entries;
    std::map<std::string, std::size_t> next_of_class;
    std::size_t next_any = 0;
    for (const Value& row : result["rankings"].items()) {
        const std::string deck = row["deck"].is_string() ? row["deck"].as_string() : std::string();
        bool seen = false;
        for (const auto& entry : entries) seen = seen || entry.first == deck;
        if (seen) continue;
        const std::string card_class = cards::class_from_label(deck);
        std::vector<const engine::advisor_kit::RealDeck*> own;
        for (const auto& candidate : decks) {
            if (!card_class.empty() && ascii_upper(candidate.class_name) == card_class) own.push_back(&candidate);
        }
        const auto* chosen = own.empty() ? &decks[next_any++ % decks.size()]
                                         : own[next_of_class[card_class]++ % own.size()];
        entries.emplace_back(deck, class_visual(*chosen));
    }
    return Value::map(std::move(entries));
}

// Each opponent of the distribution to the class its name carries.
inline Value sample_classes(const Value& result) {
    std::vector<Value::Entry> entries;
    for (const Value& row : result["distribution"].items()) {
        const std::string name = row["opponent"].is_string() ? row["opponent"].as_string() : std::string();
        bool seen = false;
        for (const auto& entry : entries) seen = seen || entry.first == name;
        if (!seen) entries.emplace_back(name, cards::class_from_label(name));
    }
    return Value::map(std::move(entries));
}

}  // namespace lorvane::advisor::samples
