#pragma once

// The current constructed ban list of the game, dated, and the banned cards a
// concrete deck list holds. A deck-building restriction for recommendations
// only: historical records and classification never read it. Change the table
// and its date together when the game adds or lifts a ban.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

// The day the table was last compared with the game maker's published list.
inline constexpr std::string_view BAN_POLICY_VERIFIED_AT = "2026-11-02";
// Where the game maker publishes its ban-list notices. Kept for whoever
// updates the table; nothing reads it.
inline constexpr std::string_view BAN_POLICY_SOURCE = "https://hearthstone.blizzard.com/en-us/news";

struct CardBan {
    std::string_view format_key;
    std::string_view name;
    std::array<std::string_view, 2> card_ids;  // unused slots are empty
    std::array<std::int64_t, 2> dbf_ids;       // unused slots are 0
};

// A card listed only under STANDARD is legal in Wild; other formats have no
// bans.
inline constexpr std::array<CardBan, 5> BAN_TABLE{{
    {"STANDARD", "Bat Mask", {"DINO_402", ""}, {118406, 0}},
    {"STANDARD", "Divergence", {"TIME_030", ""}, {120489, 0}},
    {"STANDARD", "Reach Equilibrium", {"TLC_817", ""}, {117544, 0}},
    {"WILD", "Godfrey the Betrayer", {"JAIL_509", ""}, {126125, 0}},
    {"WILD", "Reincarnate", {"FP1_025", "WON_335"}, {1809, 103238}},
}};

// The names of the bans of `format_name` that the card rows ("card_id" or
// "id", "dbf_id" or "dbfId", "copies") hit, each once, in code-point order.
// The format key is the name in upper case without a leading "FT_" (empty
// means Standard). A row hits by card id or dbf id; a row whose copies read as
// an integer ≤ 0 is skipped (absent copies count as 1, unreadable ones do not
// skip the row).
[[nodiscard]] std::vector<std::string> banned_cards(const Value& rows, std::string_view format_name = "Standard");

}  // namespace lorvane::cards
