#pragma once

// Builders of Fealt player entries (the rows of the Fealt directory) from
// server documents: the Orsendi account, legacy follows and leaderboard
// players. None fails on content.

#include <optional>

#include "base/value.h"

namespace lorvane::fealt {

// The Orsendi entry, or nothing when the payload's target has no id. Fealted
// when the payload says "following" and the choice under the target id is not
// false (an absent choice counts as true); only then with published decks.
[[nodiscard]] std::optional<Value> orsendi_friend(const Value& payload, const Value& choices);

// The legacy entries, one per follow whose target_id converts to an integer
// (booleans never do), in follow order.
[[nodiscard]] Value friends_from_response(const Value& catalog);

// A leaderboard entry as a player entry: "cached" with the held version when
// the versions hold its id, else "not_downloaded" and null.
[[nodiscard]] Value network_friend(const Value& entry, bool fealted, const Value& versions);

}  // namespace lorvane::fealt
