#pragma once

// The games and win rate a deck or matchup record stands for.

#include <cstdint>
#include <optional>
#include <utility>

#include "base/value.h"

namespace lorvane::fealt {

// A number, or a text that reads whole as one (white space around it
// allowed); none for anything else (a boolean is no number).
[[nodiscard]] std::optional<double> fealt_real(const Value& value);

// (games, win rate): the recorded "games" and "winrate" when games were
// recorded (games not 0), else "published_games" (0 when missing) and
// "published_winrate". A member that is no number counts as missing; never
// fails.
[[nodiscard]] std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& record);
// The same reading of a record's four members given one by one (a member
// the record lacks passed as null).
[[nodiscard]] std::pair<std::int64_t, std::optional<double>> ranking_values(const Value& games, const Value& winrate,
                                                                            const Value& published_games,
                                                                            const Value& published_winrate);

// The values the ranking score, key and qualification read: ranking_values
// with text numbers converted (fealt_real), games truncated toward zero.
// Never fails.
[[nodiscard]] std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& record);
[[nodiscard]] std::pair<std::int64_t, std::optional<double>> ranking_numbers(const Value& games, const Value& winrate,
                                                                             const Value& published_games,
                                                                             const Value& published_winrate);

}  // namespace lorvane::fealt
