#pragma once

// Fixtures and helpers shared by the card tests.

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "base/value.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::cards::test_support {

inline Value load_json(const std::string& relative) {
    return parse_json(lorvane::test::read_file(lorvane::test::test_fixture(relative)));
}

// The 30-row universe of the card-list extract (FP1_025 inactive).
inline const Value& extract_universe() {
    static const Value universe = load_json("cards/universe_extract.json");
    return universe;
}

// The extract's card rows by card id, as card metadata.
inline const Value& extract_metadata() {
    static const Value metadata = [] {
        const Value rows = load_json("cards/cards_extract.json");
        std::vector<Value::Entry> entries;
        for (const Value& row : rows.items()) {
            entries.emplace_back(row["id"].as_string(), row);
        }
        return Value::map(std::move(entries));
    }();
    return metadata;
}

// A changed copy of a tree.
inline Value edited(const Value& value, const std::function<void(MutableValue&)>& edit) {
    MutableValue copy = thaw(value);
    edit(copy);
    return freeze(std::move(copy));
}

}  // namespace lorvane::cards::test_support
