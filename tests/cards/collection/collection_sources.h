#pragma once

// The sources of a collection dataset made from one card list in the
// card-data service's form, as the collection tool, its tests and the
// collection benchmark use them: the rows sorted by dbfId make a validated
// registry of that universe (every card active, no classifier, no popularity
// report), and the rows keyed by "id" serve as both the shipped and the
// display catalog. Header only.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "cards/universe/universe_validation.h"

namespace lorvane::cards::test_support {

struct CollectionSources {
    Value registry;
    Value catalog;  // card id → row
};

inline CollectionSources collection_sources(const Value& card_list) {
    if (!card_list.is_sequence()) throw ValueError("Expected a card list");
    Value::Items rows;
    for (const Value& row : card_list.items()) {
        if (row.is_map() && row["id"].is_string() && row["dbfId"].is_int()) rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Value& a, const Value& b) { return a["dbfId"].as_int() < b["dbfId"].as_int(); });
    std::vector<std::string> ids;
    Value::Items table;
    std::vector<Value::Entry> catalog;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Value& card = rows[i];
        ids.push_back(card["id"].as_string());
        table.push_back(Value::list({Value(static_cast<std::int64_t>(i)), card["id"], card["dbfId"],
                                     card["name"].is_string() ? card["name"] : Value(""), Value(true)}));
        catalog.emplace_back(card["id"].as_string(), card);
    }
    const auto count = static_cast<std::int64_t>(rows.size());
    const std::string hash = collection_hash(ids);
    Value::Items columns;
    for (const std::string_view column : UNIVERSE_COLUMNS) columns.emplace_back(column);
    const Value universe = validate_universe(Value::map({
        {"schema_version", 3},
        {"type", "card_universe"},
        {"version", 1},
        {"card_count", count},
        {"mask_bits", 2 * count},
        {"mapping_sha256", hash},
        {"columns", Value::list(std::move(columns))},
        {"cards", Value::list(std::move(table))},
    }));
    CollectionSources sources;
    sources.registry = Value::map({
        {"validated", true},
        {"universe_id", 1},
        {"collection_hash", hash},
        {"mapping_sha256", hash},
        {"card_count", count},
        {"mask_bits", 2 * count},
        {"universe", universe},
    });
    sources.catalog = Value::map(std::move(catalog));
    return sources;
}

}  // namespace lorvane::cards::test_support
