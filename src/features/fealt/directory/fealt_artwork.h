#pragma once

// The artwork kind of a Fealt class name.

#include <array>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::fealt {

struct FealtArtwork {
    // "class" for one of the eleven class keys, "neutral" otherwise.
    std::string kind;
    // The name in upper case without blanks.
    std::string class_name;

    friend bool operator==(const FealtArtwork&, const FealtArtwork&) = default;
};

[[nodiscard]] FealtArtwork select_fealt_artwork(std::string_view class_name);

// The art keys of the player book: the eleven class keys and PANDAREN. Any
// other value stands for the neutral book ("NEUTRAL").
inline constexpr std::array<std::string_view, 12> BOOK_ART_CLASSES = {
    "DEATHKNIGHT", "DEMONHUNTER", "DRUID",  "HUNTER",  "MAGE",    "PALADIN",
    "PRIEST",      "ROGUE",       "SHAMAN", "WARLOCK", "WARRIOR", "PANDAREN"};
inline constexpr std::string_view BOOK_ART_NEUTRAL = "NEUTRAL";

// The art key of any value: its text upper-cased without blanks, "-" and "_";
// "MONK" and "PANDA" are PANDAREN; anything else, empty or null is NEUTRAL.
[[nodiscard]] std::string book_art_class(const Value& value);

// Exactly three art keys (hero, desk props, compass) from the first three of
// the qualified decks in ranking order (each deck's "class_name", else its
// "class"), padded with NEUTRAL.
[[nodiscard]] std::array<std::string, 3> book_art_signature(const Value& qualified_decks);

}  // namespace lorvane::fealt
