/*
 * Builds classifier models from bit ranges and ids, and turns results back into text that tests
 * can compare. A test writes masks with bits(), wraps them in leader or seed rows and passes the
 * rows to model(), whose map is what ClassifierModelIndex reads. Optional keys are left out of a
 * row when their argument is blank or null, which is how untagged rows are made.
 */
#pragma once

// Hand-made classifier models at width 200 for the classifier tests.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/value.h"

namespace lorvane::cards::test_support {

inline constexpr int TEST_WIDTH = 200;

// A 0/1 text of TEST_WIDTH characters with the bits of the ranges [from, to)
// set.
inline std::string bits(std::initializer_list<std::pair<int, int>> ranges, int width = TEST_WIDTH) {
    // Ranges must lie within the width, as the writes below are not bounds-checked. For example,
    // the ranges {0, 2} and {4, 5} at width 6 give "110010".
    std::string text(static_cast<std::size_t>(width), '0');
    for (const auto& [from, to] : ranges) {
        for (int bit = from; bit < to; ++bit) text[static_cast<std::size_t>(bit)] = '1';
    }
    return text;
}

// Serves for member rows as well, since both kinds have the same keys. A blank class name makes
// the row untagged.
inline Value leader(Value archetype_id, std::string mask, std::string class_name = "MAGE") {
    std::vector<Value::Entry> entries{{"archetype_id", std::move(archetype_id)}, {"deck_mask", Value(std::move(mask))}};
    if (!class_name.empty()) entries.emplace_back("class_name", Value(std::move(class_name)));
    return Value::map(std::move(entries));
}

inline Value seed(std::string seed_id, std::string name, std::string mask, std::string class_name = "MAGE",
                  Value cold_id = Value()) {
    std::vector<Value::Entry> entries{{"seed_id", Value(std::move(seed_id))},
                                      {"name", Value(std::move(name))},
                                      {"deck_mask", Value(std::move(mask))}};
    if (!class_name.empty()) entries.emplace_back("class_name", Value(std::move(class_name)));
    // Without a cold_id the key is absent, and the observed classifier then orders the seed by its
    // seed_id.
    if (!cold_id.is_null()) entries.emplace_back("cold_id", std::move(cold_id));
    return Value::map(std::move(entries));
}

inline Value model(Value::Items leaders, Value::Items seeds = {}, Value::Items members = {},
                   std::vector<Value::Entry> extra = {}) {
    std::vector<Value::Entry> entries{{"classifier_version", Value("test-1")},
                                      {"mask_bits", Value(TEST_WIDTH)},
                                      {"leaders", Value::list(std::move(leaders))},
                                      {"members", Value::list(std::move(members))},
                                      {"provisional_seeds", Value::list(std::move(seeds))}};
    // The extra entries are appended and not merged with the fixed ones, so they should use other
    // keys, such as the thresholds.
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return Value::map(std::move(entries));
}

// A result as compact JSON (keys in their order), or "none".
inline std::string result_text(const std::optional<Value>& result) {
    // "none" is not JSON, so it cannot be mistaken for a result, not even for a null value.
    return result ? write_json(*result, JsonFormat::compact()) : "none";
}

inline std::string compact(const Value& value) { return write_json(value, JsonFormat::compact()); }

}  // namespace lorvane::cards::test_support
