#pragma once

// The fixed texts and colours of the Cards page's card tiles: the rarity
// colour pairs, the owned-count seal, the copy badge, the missing pill, the
// ownership line and the two-line card name.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::collection {

struct RarityColors {
    std::string_view bright;
    std::string_view deep;
};

// Rarity (upper case) → bright and deep colour.
inline constexpr std::array<std::pair<std::string_view, RarityColors>, 4> RARITY_THEME{{
    {"COMMON", {"#dce5ef", "#75849a"}},
    {"RARE", {"#71b7ff", "#225a9c"}},
    {"EPIC", {"#cf91ff", "#6d35a4"}},
    {"LEGENDARY", {"#ffc86a", "#9f591d"}},
}};

// The rarity's pair, looked up upper-cased; FREE, empty and any other
// rarity take COMMON's.
[[nodiscard]] RarityColors rarity_colors(std::string_view rarity);

// The atlas seal: "×N" (known, owned), "—" (known, none), "≥N" (unknown,
// some), "?" (unknown, none).
[[nodiscard]] std::string seal_text(bool known, std::int64_t owned);
// The inventory copy badge (drawn only when owned > 0): "×N" or "≥N".
[[nodiscard]] std::string badge_text(bool known, std::int64_t owned);
// The pill over an unowned tile's art: "NOT OWNED" or "UNRESOLVED".
[[nodiscard]] std::string pill_text(bool known);
// The line under the name.
[[nodiscard]] std::string ownership_line(bool known, std::int64_t owned, std::int64_t extras);

// The tile's ownership as read from a tile-state map: `owned` (0 when missing,
// negative or not an integer), `ownership_known` (true when missing or not a
// bool), `extra_copies` (0 likewise). Anything that is no map reads as empty.
struct TileOwnership {
    std::int64_t owned = 0;
    bool known = true;
    std::int64_t extras = 0;
};
[[nodiscard]] TileOwnership tile_ownership(const Value& state);

// The card's `name` without a set tag (cards::card_name_shown), else
// "Unknown card" (a card id is never shown for a name).
[[nodiscard]] std::string tile_name(const Value& metadata);
// The card's upper-cased rarity, COMMON when it has none.
[[nodiscard]] std::string tile_rarity(const Value& metadata);

// Splits the name at blanks into at most two lines: words join the first
// line until one would make that (non-empty) line fail `fits`; from then on
// every word goes to the second line. `fits` tells whether a line fits the
// content width.
[[nodiscard]] std::vector<std::string> wrap_tile_name(const std::vector<std::string>& words,
                                                      const std::function<bool(std::string_view)>& fits);
// The name's words (split at blanks, empty pieces dropped).
[[nodiscard]] std::vector<std::string> tile_name_words(std::string_view name);

}  // namespace lorvane::collection
