#pragma once

// Card pictures of this project's own drawing, made from a card's data alone:
// a frame in the class colours, an art window shaped by the card type that
// holds an emblem of the name's initials over a pattern seeded by the card
// id, the mana cost, the name on a banner, the rarity gem, a type line and
// the minion, weapon or hero numbers. They stand in for the card-data
// service's 256-pixel renders wherever that service cannot be reached: the
// art caches of the screenshot tool and the development server's card-data
// route. Drawn with cairo, so they need no Qt application and can be made on
// any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::test {

// The size of the card-data service's 256x renders.
inline constexpr int CARD_PICTURE_WIDTH = 256;
inline constexpr int CARD_PICTURE_HEIGHT = 388;

struct CardFace {
    std::string id;
    std::string name;
    std::optional<std::int64_t> cost;
    // A class key ("MAGE", "DEATHKNIGHT"); anything else draws neutral.
    std::string card_class;
    // "COMMON", "RARE", "EPIC", "LEGENDARY"; "FREE" or empty shows no gem.
    std::string rarity;
    // "MINION", "SPELL", "WEAPON", "HERO", "LOCATION".
    std::string type;
    std::optional<std::int64_t> attack;
    // Health of a minion or location, durability of a weapon, armor of a hero.
    std::optional<std::int64_t> health;

    friend bool operator==(const CardFace&, const CardFace&) = default;
};

// The face of a row of the card-data service's card list (its "id", "name",
// "cost", "cardClass", "rarity", "type", "attack", "health", "durability" and
// "armor"); absent fields stay empty.
[[nodiscard]] CardFace card_face(const Value& row);

// The face of a card of the build-240397 card list; a card id the list does
// not hold gets the name "Unknown card", no cost and the neutral frame.
[[nodiscard]] CardFace real_card_face(std::string_view card_id);

// A CARD_PICTURE_WIDTH x CARD_PICTURE_HEIGHT PNG of the face, transparent
// around the card. The same face always gives the same bytes.
[[nodiscard]] std::string card_picture_png(const CardFace& face);

// Writes the picture of real_card_face(card_id) to the path (its folders
// made first).
void write_card_picture(const std::filesystem::path& path, std::string_view card_id);

}  // namespace lorvane::test
