#pragma once

// The stable record id of a game of the game's own logs: a name-based UUID of
// its game key, so that one game recorded live, by capture recovery or by a
// saved-log import is one record.

#include <string>
#include <string_view>

namespace lorvane::capture {

// The name hashed into the id, followed by the game key.
inline constexpr std::string_view HEARTHSTONE_ID_PREFIX = "hearthstone-real-history:";

// The version 5 UUID (URL name space) of HEARTHSTONE_ID_PREFIX + game key, in
// canonical lower-case text.
[[nodiscard]] std::string hearthstone_record_id(std::string_view game_key);

}  // namespace lorvane::capture
