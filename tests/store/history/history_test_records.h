/*
 * Turns a TestRecord, whose members a test sets by name where they matter, into the Value map that
 * the stores and filters take, and reads the ids back from a result so that expectations compare
 * order as well as content.
 */
#pragma once

// Small match records for the history tests: only the fields the history
// code reads, every other field left out.

#include <string>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::store::testing {

struct TestRecord {
    std::string id;
    std::string played_at = "2026-03-07";
    std::string played_at_utc;
    std::string region = "EU";
    std::string deck = "Deck";
    bool deleted = false;
    int wins = 1;
    int losses = 0;
    std::vector<Value::Entry> extra = {};
};

inline Value history_record(const TestRecord& r) {
    std::vector<Value::Entry> entries{
        {"id", r.id},     {"played_at", r.played_at}, {"played_at_utc", r.played_at_utc},
        {"region", r.region}, {"deck", r.deck},      {"deleted", r.deleted},
        {"wins", r.wins}, {"losses", r.losses},
    };
    // Extras follow the eight fixed fields, which is how a test adds keys such as game_type.
    for (const auto& entry : r.extra) entries.push_back(entry);
    return Value::map(std::move(entries));
}

inline std::vector<std::string> ids_of(const std::vector<Value>& records) {
    std::vector<std::string> out;
    for (const Value& record : records) out.push_back(record["id"].as_string());
    return out;
}

}  // namespace lorvane::store::testing
