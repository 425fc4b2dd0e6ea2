#pragma once

// A side's class from the hero and hero power it started with: an entry of
// the hero class table (card id to class key), else the class of a standard
// hero card id's family ("HERO_08c" is a MAGE), else "Unknown". Cards
// generated during play never reach these ids.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::capture {

inline constexpr std::string_view UNKNOWN_CLASS = "Unknown";

// The class of each hero family number, 01 to 11.
inline constexpr std::array<std::string_view, 11> HERO_FAMILY_CLASSES{
    "WARRIOR", "SHAMAN", "ROGUE", "PALADIN", "HUNTER", "DRUID", "WARLOCK", "MAGE", "PRIEST", "DEMONHUNTER", "DEATHKNIGHT",
};

// The family class of a card id "HERO_" + 01..11 + optional ASCII letters,
// digits and underscores; nothing for any other id.
[[nodiscard]] std::optional<std::string_view> hero_family_class(std::string_view card_id) noexcept;

// One side: the hero power first, then the hero. For each, a class key that
// the table gives wins (a value that is not one of the class keys is passed
// over), then the id's family. "Unknown" when neither gives a class.
[[nodiscard]] std::string starting_class(std::string_view hero_power_id, std::string_view hero_id, const Value& table);

// The same over a game map with "own_hero_power_id", "own_hero_id",
// "opponent_hero_power_id" and "opponent_hero_id" (a stored record or capture
// data); a missing field, or one that is not text, counts as empty.
[[nodiscard]] std::string starting_class(const Value& game, const Value& table, bool opponent = false);

}  // namespace lorvane::capture
