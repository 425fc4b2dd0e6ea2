#pragma once

// The record wheel of one deck's recorded opponents: segments with games,
// wins and losses, the recorded-results selection of the wheel's centre, the
// legend rows and the accessible texts.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::advisor {

struct PlayerLegendRow {
    std::string class_key;
    std::string opponent;
    std::string numbers;
    friend bool operator==(const PlayerLegendRow&, const PlayerLegendRow&) = default;
};

struct PlayerWheelModel {
    Value record = Value::map({});
    // The drawn segments (after the share filter).
    Value segments = Value::list({});
    // The wheel centre's deck; null without a deck.
    Value selected;
    bool apply_selection = true;
    std::string description;
    std::vector<PlayerLegendRow> legend;
    std::string note;
    friend bool operator==(const PlayerWheelModel&, const PlayerWheelModel&) = default;
};

// (record, segments) of a deck record; an absent deck counts as empty.
[[nodiscard]] std::pair<Value, Value> opponent_record(const Value& deck);

// Segments below `min_share` of all segment games are left off the wheel and
// the legend (0: every opponent shows).
[[nodiscard]] PlayerWheelModel player_opponents_model(const Value& deck, double min_share = 0.0);

}  // namespace lorvane::advisor
