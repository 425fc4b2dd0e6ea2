#pragma once

// The small card world of the import tests: a validated registry over the
// 30-card universe extract (version 7, mask width 60), the verified timeline
// extract of that universe with its size rules, history copy masks and deck
// codes written from positions.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/value.h"
#include "store/imports/historical_eligibility.h"
#include "support/fixtures.h"

namespace lorvane::store::import_kit {

inline constexpr const char* HASH = "d800aad01efe88a81bcd9485cc2fa6ab442bd7fa847710dc28f7ffa52064e209";

inline const Value& universe() {
    static const Value value = parse_json(test::read_file(test::test_fixture("cards/universe_extract.json")));
    return value;
}

inline Value registry(bool validated = true) {
    return Value::map({{"validated", validated},
                       {"universe_id", 7},
                       {"universe_uid", "u-7"},
                       {"card_universe_version", 7},
                       {"patch_id", "36.0"},
                       {"collection_hash", HASH},
                       {"mapping_sha256", HASH},
                       {"mask_bits", 60},
                       {"universe", universe()}});
}

// The timeline extract as the public answer carries it.
inline Value timeline_answer() {
    return Value::map(
        {{"ok", true}, {"timeline", parse_json(test::read_file(test::test_fixture("store/timeline_extract.json")))}});
}

// The checked timeline: the extract with the size rules of the universe.
inline const Value& timeline() {
    static const Value value = checked_import_timeline(registry(), timeline_answer());
    return value;
}

// A history copy mask of width 60: position → copies.
inline std::string mask(const std::map<std::int64_t, int>& copies) {
    std::string bytes(8, '\0');
    for (const auto& [position, count] : copies) {
        auto& byte = bytes[static_cast<std::size_t>(position / 4)];
        const int shift = static_cast<int>(2 * (position % 4));
        byte = static_cast<char>(static_cast<unsigned char>(byte) | ((count >= 2 ? 3 : 1) << shift));
    }
    return base64_encode(bytes);
}

// Two copies of each position.
inline std::map<std::int64_t, int> pairs(const std::vector<std::int64_t>& positions) {
    std::map<std::int64_t, int> copies;
    for (const std::int64_t position : positions) copies[position] = 2;
    return copies;
}

// The deck of the base payload: fifteen positions, two copies each.
inline const std::vector<std::int64_t> DECK{0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 13, 14, 16, 17, 18};

// The deck with one position replaced.
inline std::vector<std::int64_t> deck_with(std::int64_t out, std::int64_t in) {
    std::vector<std::int64_t> deck;
    for (const std::int64_t position : DECK) deck.push_back(position == out ? in : position);
    return deck;
}

// A deck code: format, hero dbf id, single-copy and two-copy dbf ids.
inline std::string deck_code(std::int64_t format, std::int64_t hero, const std::vector<std::int64_t>& singles,
                             const std::vector<std::int64_t>& doubles) {
    std::string bytes;
    const auto varint = [&bytes](std::int64_t value) {
        auto rest = static_cast<std::uint64_t>(value);
        do {
            unsigned char byte = rest & 0x7F;
            rest >>= 7;
            if (rest != 0) byte |= 0x80;
            bytes.push_back(static_cast<char>(byte));
        } while (rest != 0);
    };
    for (const std::int64_t v : {std::int64_t{0}, std::int64_t{1}, format, std::int64_t{1}, hero}) varint(v);
    varint(static_cast<std::int64_t>(singles.size()));
    for (const std::int64_t dbf : singles) varint(dbf);
    varint(static_cast<std::int64_t>(doubles.size()));
    for (const std::int64_t dbf : doubles) varint(dbf);
    varint(0);
    return base64_encode(bytes);
}

}  // namespace lorvane::store::import_kit

namespace lorvane::store::import_kit {

// The /match payload of the validator tables: a Mage win at
// 2026-04-10T12:00:00Z with DECK, no observed mask, with the changes laid over.
inline Value payload(std::vector<Value::Entry> changes = {}) {
    MutableValue base = thaw(Value::map({{"played_at", "2026-04-10T12:00:00+00:00"},
                                         {"player_class", "MAGE"},
                                         {"result", "win"},
                                         {"universe_id", 7},
                                         {"mask_bits", 60},
                                         {"collection_hash", HASH},
                                         {"player_deck_mask", mask(pairs(DECK))}}));
    for (auto& [key, value] : changes) base[key] = std::move(value);
    return freeze(std::move(base));
}

inline std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace lorvane::store::import_kit
