#pragma once

// One game of the logs as the capture reports it: the finished game's
// identity, result, the queued deck, the opponent's starting-deck evidence
// and the heroes. The capture fills it while the game is reduced and hands it
// on as a shared constant value; recovery rebuilds it from stored capture
// data.

#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "capture/logs/session_locator.h"

namespace lorvane::capture {

inline constexpr std::string_view ROUTE_STANDARD = "standard";
inline constexpr std::string_view ROUTE_FRIENDLY = "friendly";
inline constexpr std::string_view ROUTE_IGNORE = "ignore";

struct DetectedMatchSnapshot {
    std::string key;         // "<session folder name>|HH:MM:SS" of the creation line
    std::string started_at;  // HH:MM:SS of the creation line
    std::string deck;        // the queued deck's name
    std::string result;      // "WON", "LOST" or "TIED"
    std::vector<std::string> opponent_cards;  // names on the opponent's starting-deck cards, sorted, each once
    std::string opponent_name;
    std::string opponent_class;  // never filled from the logs
    std::string game_type;       // "GT_…"
    std::string format_type;     // "FT_…"
    std::string deck_code;       // the queued deck's code, or empty
    std::vector<std::string> opponent_card_ids;  // one per starting-deck entity that became known, first seen first
    std::string opponent_hero_id;
    std::string played_at_utc;  // "2025-03-01T19:16:40+00:00", or empty without a usable time
    std::string patch = std::string(UNKNOWN_PATCH);
    std::string own_hero_id;
    std::string own_hero_power_id;
    std::string opponent_hero_power_id;

    friend bool operator==(const DetectedMatchSnapshot&, const DetectedMatchSnapshot&) = default;
};

// A game from a map that has the fields by name (stored capture data, for
// one): a missing field, a text field that is not text and a list that is not
// a sequence of texts take their defaults. Never fails.
[[nodiscard]] DetectedMatchSnapshot detected_match_from_value(const Value& game);

// "standard" for GT_RANKED with FT_STANDARD, "friendly" for GT_VS_FRIEND in
// any format, "ignore" for everything else.
[[nodiscard]] std::string_view game_route(std::string_view game_type, std::string_view format_type) noexcept;

// A side's starting class from the game's hero and hero power ids (the rule
// of starting_class.h): the local player's side, or the opponent's.
[[nodiscard]] std::string starting_class(const DetectedMatchSnapshot& game, const Value& table, bool opponent = false);

}  // namespace lorvane::capture
