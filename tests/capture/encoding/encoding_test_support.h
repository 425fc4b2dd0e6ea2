#pragma once

// Games and deck codes of the encoding tests: the real card list of build
// 240397 as the active universe, real deck codes of the deck-code fixture,
// and codes written here in the game's varint form.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/value.h"
#include "capture/session/detected_match.h"
#include "support/fixtures.h"

namespace lorvane::capture::test_support {

// The first deck code of the fixture's real codes named `name` whose code
// starts with `prefix`.
inline std::string real_deck_code(const std::string& name, const std::string& prefix) {
    static const Value fixture =
        parse_json(lorvane::test::read_file(lorvane::test::shared_fixture("deckstrings/deckstrings.json")));
    for (const Value& entry : fixture["real_deck_codes"].items()) {
        const std::string& code = entry["deckstring"].as_string();
        if (entry["deck_name"].as_string() == name && code.rfind(prefix, 0) == 0) return code;
    }
    throw std::runtime_error("no real deck code " + name + " " + prefix);
}

inline std::string dragon_warrior_code() { return real_deck_code("龙战", "AAECAYwWAougBNCyBw7j"); }
inline std::string rogue_code() { return real_deck_code("兆灌贼", "AAECAfahBwzD"); }
inline std::string wild_paladin_code() { return real_deck_code("圣契骑", "AAEBA"); }

inline void put_varint(std::string& out, std::uint64_t value) {
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value != 0);
}

// A code of the game's form: 0, 1, format, one hero, the single-copy
// section, the two-copy section and an empty counted section.
inline std::string write_deck_code(std::int64_t format, std::int64_t hero_dbf,
                                   const std::vector<std::pair<std::int64_t, int>>& cards) {
    std::vector<std::int64_t> singles;
    std::vector<std::int64_t> doubles;
    for (const auto& [dbf, copies] : cards) (copies == 1 ? singles : doubles).push_back(dbf);
    std::string bytes;
    put_varint(bytes, 0);
    put_varint(bytes, 1);
    put_varint(bytes, static_cast<std::uint64_t>(format));
    put_varint(bytes, 1);
    put_varint(bytes, static_cast<std::uint64_t>(hero_dbf));
    put_varint(bytes, singles.size());
    for (const std::int64_t dbf : singles) put_varint(bytes, static_cast<std::uint64_t>(dbf));
    put_varint(bytes, doubles.size());
    for (const std::int64_t dbf : doubles) put_varint(bytes, static_cast<std::uint64_t>(dbf));
    put_varint(bytes, 0);
    return base64_encode(bytes);
}

// The well-formed ranked Standard game the tables change one field of.
inline DetectedMatchSnapshot good_game() {
    DetectedMatchSnapshot game;
    game.key = "Hearthstone_2025_03_01_19_00_00|01:30:00";
    game.started_at = "01:30:00";
    game.result = "LOST";
    game.game_type = "GT_RANKED";
    game.format_type = "FT_STANDARD";
    game.deck_code = dragon_warrior_code();
    // Three entities of one card, one card outside every real list, one more card.
    game.opponent_card_ids = {"CORE_CS2_029", "CORE_CS2_029", "JAIL_430", "CORE_CS2_029", "EX1_116"};
    game.opponent_hero_id = "HERO_08";
    game.own_hero_id = "HERO_01a";
    game.own_hero_power_id = "HERO_01abp";
    game.opponent_hero_power_id = "HERO_08bp";
    game.played_at_utc = "2025-03-02T01:30:00+00:00";
    game.patch = "35.2.0.0";
    return game;
}

}  // namespace lorvane::capture::test_support
