#pragma once

// Imported history for the upload tests: HDT records over the 30-card
// universe extract (Ranked Standard wins with a complete deck), saved into a
// real account file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/value.h"
#include "store/imports/import_test_kit.h"
#include "store/persistent_data.h"

namespace lorvane::store::upload_kit {

using namespace import_kit;

// 2026-04-20T00:00:00Z.
inline constexpr double NOW = 1776643200.0;

inline std::string record_id(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "6f1c2d3e-4b5a-5c6d-8e7f-%012d", i);
    return text;
}

inline std::vector<std::string> ids_at(const std::vector<std::int64_t>& positions) {
    std::vector<std::string> ids;
    for (const std::int64_t position : positions) ids.push_back(universe()["cards"].at(position).at(1).as_string());
    return ids;
}

// Record i: a Ranked Standard HDT game played on the day (2026-04-10 unless
// given), i seconds after noon, with two copies of each position.
inline Value hdt_record(int i, const std::string& day = "2026-04-10",
                        const std::vector<std::int64_t>& positions = DECK) {
    Value::Items cards;
    for (const std::string& id : ids_at(positions)) cards.push_back(Value::map({{"id", id}, {"count", 2}}));
    char clock[16];
    std::snprintf(clock, sizeof clock, "T12:%02d:%02d", (i / 60) % 60, i % 60);
    return Value::map({
        {"id", record_id(i)},
        {"game_key", "hdt|game-" + std::to_string(i)},
        {"deck", "Tempo Mage"},
        {"opponent", "Control Warrior"},
        {"wins", 1},
        {"losses", 0},
        {"played_at", day},
        {"played_at_utc", day + clock + "+00:00"},
        {"patch", "36.0"},
        {"format", "Standard"},
        {"rank", "Legend"},
        {"legend_rank", 250},
        {"source", "hdt"},
        {"import_provider", "hdt"},
        {"history_eligible", true},
        {"own_class", "MAGE"},
        {"opponent_class", "WARRIOR"},
        {"result", i % 2 == 0 ? "WON" : "LOST"},
        {"import_data", Value::map({{"game_mode", "Ranked"},
                                    {"player_cards", Value::list(std::move(cards))},
                                    {"opponent_cards", Value::list({})}})},
    });
}

// Saves records from..to-1 and returns their count.
inline std::int64_t save_records(PersistentDataManager& store, int from, int to) {
    std::vector<Value> rows;
    for (int i = from; i < to; ++i) rows.push_back(hdt_record(i));
    return store.save_imported_many(rows);
}

}  // namespace lorvane::store::upload_kit
