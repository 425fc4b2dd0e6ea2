#pragma once

// Small voting payloads written out in tests.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::engine::test {

using Row = std::array<std::int64_t, 4>;

inline Value rows(std::initializer_list<Row> list) {
    Value::Items items;
    for (const Row& row : list) items.push_back(Value::list({row[0], row[1], row[2], row[3]}));
    return Value::list(std::move(items));
}

inline Value block(Value a_rows) { return Value::map({{"a", std::move(a_rows)}, {"d", Value::list({})}}); }

// A payload of the layout (null or "five-v1") with the names and the counts
// (window key to rank key to block).
inline Value payload(Value names, Value counts, Value cohorts = {}) {
    return Value::map({{"rank_cohorts", std::move(cohorts)},
                       {"names", std::move(names)},
                       {"counts", std::move(counts)},
                       {"decks", Value::list({})},
                       {"archetypes", Value::list({})},
                       {"universe_id", 7},
                       {"classifier_version", 12},
                       {"stats_version", 41}});
}

// Names "1" to "n": "Archetype 1" ...
inline Value numbered_names(int n) {
    std::vector<Value::Entry> names;
    for (int i = 1; i <= n; ++i) names.emplace_back(std::to_string(i), "Archetype " + std::to_string(i));
    return Value::map(std::move(names));
}

}  // namespace lorvane::engine::test
