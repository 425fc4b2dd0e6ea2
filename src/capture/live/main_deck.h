#pragma once

// The main deck of the game's version-1 deck code, for the live deck count.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::capture {

// Longest deck code read, in characters.
inline constexpr std::size_t MAIN_DECK_CODE_MAX_LENGTH = 8192;

// (dbf id, copies) in the order first seen; the copies of a repeated dbf id
// are summed at its first place. Strict base64; numbers are unsigned varints
// of at most 5 bytes; a reserved 0, version 1, format 1, 2 or 3 (Twist is
// refused), at most 4 heroes, then the single, double and n-copy sections of
// at most 100 entries each, copy counts from 1 to 60 and at most 60 cards in
// all. Anything after the three sections (the sideboards) is not read. Any
// fault gives the empty list.
[[nodiscard]] std::vector<std::pair<std::int64_t, std::int64_t>> decode_main_deck(std::string_view code);

}  // namespace lorvane::capture
