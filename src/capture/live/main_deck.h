#pragma once

// The main deck of the game's version-1 deck code, for the live deck count,
// and the sideboards that follow it.

#include <compare>
#include <cstddef>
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

// One sideboard card: the main-deck card it belongs to, the card and its copies.
struct SideboardRow {
    std::int64_t parent_dbf = 0;
    std::int64_t card_dbf = 0;
    std::int64_t copies = 0;
    friend auto operator<=>(const SideboardRow&, const SideboardRow&) = default;
};

// The sideboard extension after the main deck, sorted. No main deck, or data
// that ends with the main deck, gives no rows. Otherwise a marker 1 must
// follow, then the single, double and n-copy sections of at most 100 entries
// each (card dbf id above 0, for the n-copy section its copies from 1 to 60,
// then a parent dbf id that is in the main deck), at most 60 copies in all,
// and nothing after them. Any fault gives no rows at all.
[[nodiscard]] std::vector<SideboardRow> decode_sideboards(std::string_view code);

}  // namespace lorvane::capture
