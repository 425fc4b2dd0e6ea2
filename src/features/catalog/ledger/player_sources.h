#pragma once

// The players whose recorded games the Global Stats page can show beside the
// Global publication: the signed-in player ("You") and every accepted
// fealted player, each with the records that are theirs.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::catalog {

// The source key of the Global publication.
inline constexpr std::string_view GLOBAL_SOURCE_KEY = "global";
// A player's source key is this prefix and the player's id as text.
inline constexpr std::string_view PLAYER_SOURCE_PREFIX = "player:";
inline constexpr std::string_view OWN_SOURCE_NAME = "You";
inline constexpr std::string_view FRIEND_FALLBACK_NAME = "Friend";

struct PlayerSource {
    std::string key;
    std::string name;
    std::vector<Value> records;
};

// An id as text: integers in decimal, text as it is, anything else "".
[[nodiscard]] std::string player_id_text(const Value& id);

// "You" with every personal record first, then each fealted entry whose
// status is "accepted" and whose id is not the user's, with the shared
// records whose author_id (as text) is its id, named by its battle_tag, else
// its username, else "Friend". A later entry of the same id replaces the
// earlier one's name and records and keeps its place.
[[nodiscard]] std::vector<PlayerSource> player_sources(const Value& user, std::span<const Value> personal,
                                                       std::span<const Value> shared,
                                                       std::span<const Value> fealted);

// The key to select after a refill: the remembered key when the keys still
// hold it, else "global".
[[nodiscard]] std::string reselect(std::span<const std::string> keys, std::string_view remembered);

}  // namespace lorvane::catalog
