#pragma once

// The records that the store's crash and round-trip tests write, shared by the
// tests and by lorvane-test-tool (which writes them in a child process), so
// both sides know exactly what index i stored. Header-only: it needs the
// store library, which only those two link.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/value.h"
#include "cards/masks/masks.h"
#include "store/records/match_record.h"
#include "store/records/record_identity.h"

namespace lorvane::test {

// The game key of write-loop record i.
inline std::string write_loop_game_key(std::int64_t index) { return "write-loop|" + std::to_string(index); }

// A normalised match record of index i: id of the game key "write-loop|i",
// deck "Deck i", and capture_data {"index": i, "pad": 3000 × "x"}, so that
// one record spans several database pages. Always the same record for the
// same index (a fixed normalisation context, no clock).
inline Value write_loop_record(std::int64_t index) {
    using namespace std::chrono;
    static const store::MatchNormalizationContext context{
        year_month_day{year{2026}, month{12}, day{17}},
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(sys_days{year{2026} / 12 / 18}.time_since_epoch()).count()),
        {}};
    const std::string game_key = write_loop_game_key(index);
    const Value row = Value::map({
        {"id", store::MatchIdentityResolver::hearthstone(game_key).record_id},
        {"game_key", game_key},
        {"deck", "Deck " + std::to_string(index)},
        {"opponent", "Write Loop"},
        {"opponent_class", "MAGE"},
        {"wins", 1},
        {"losses", 0},
        {"played_at", "2026-12-17"},
        {"played_at_utc", "2026-12-17T12:00:00+00:00"},
        {"patch", "34.2.0"},
        {"format", "Standard"},
        {"rank", "Gold"},
        {"capture_data", Value::map({{"index", index}, {"pad", std::string(3000, 'x')}})},
    });
    return store::normalize_match(row, context).payload;
}

// The card-universe width of write-loop captures, and the own deck of one: 30
// card copies, both copies of the positions 0 to 14.
inline constexpr std::int64_t WRITE_LOOP_MASK_BITS = 64;
inline std::string write_loop_deck_mask(std::int64_t copies = 30) {
    std::vector<std::int64_t> bits;
    for (std::int64_t i = 0; i < copies; ++i) bits.push_back(i);
    return cards::mask_hex(bits, Value(WRITE_LOOP_MASK_BITS));
}

// The raw row of live capture i, as the capture hands it to the store: a
// ranked Standard win of a legal 30-card deck at WRITE_LOOP_MASK_BITS in
// card universe 7 against two seen cards (positions 28 and 29), id of the
// game key "write-loop-capture|i", capture_data {"index": i, "pad": 3000 ×
// "x"}. The store normalises it with its clock and stamps its consent.
inline Value write_loop_capture(std::int64_t index) {
    const std::string game_key = "write-loop-capture|" + std::to_string(index);
    return Value::map({
        {"id", store::MatchIdentityResolver::hearthstone(game_key).record_id},
        {"game_key", game_key},
        {"deck", "Deck " + std::to_string(index)},
        {"opponent", "Write Loop"},
        {"opponent_class", "MAGE"},
        {"own_class", "PALADIN"},
        {"wins", 1},
        {"losses", 0},
        {"result", "WON"},
        {"played_at", "2026-12-10"},
        {"played_at_utc", "2026-12-10T12:00:00+00:00"},
        {"patch", "34.2.0"},
        {"format", "Standard"},
        {"rank", "Gold"},
        {"source", "mask-v2"},
        {"mask_bits", WRITE_LOOP_MASK_BITS},
        {"card_universe_version", 7},
        {"own_mask", write_loop_deck_mask()},
        {"opponent_mask", cards::mask_hex(std::vector<std::int64_t>{56, 58}, Value(WRITE_LOOP_MASK_BITS))},
        {"capture_data", Value::map({{"index", index}, {"pad", std::string(3000, 'x')}})},
    });
}

// The import audit row of index i: id "write-loop-audit|i", an invalid
// row of a reader error whose reason carries the index and a pad of 3000 ×
// "é" (escaped in the stored body), so that one row spans database pages.
inline Value write_loop_audit_row(std::int64_t index) {
    std::string pad;
    for (int i = 0; i < 3000; ++i) pad += "\u00e9";
    return Value::map({
        {"id", "write-loop-audit|" + std::to_string(index)},
        {"provider", "hdt"},
        {"played_at", ""},
        {"played_at_utc", ""},
        {"own_class", "Unknown"},
        {"opponent_class", "Unknown"},
        {"result", "\u2014"},
        {"rank", "Unknown"},
        {"valid", false},
        {"reason_code", "parser_error"},
        {"reason", "row " + std::to_string(index) + " " + pad},
        {"patch", ""},
    });
}

// The cache value of index i that the ordered cache writer's loop writes:
// {"index": i, "rows": 400 rows that each carry i}, so that one value spans
// many database pages and a cut value would show.
inline Value write_loop_snapshot(std::int64_t index) {
    std::vector<Value> rows;
    rows.reserve(400);
    for (std::int64_t row = 0; row < 400; ++row) {
        rows.push_back(Value::map({{"index", index},
                                   {"row", row},
                                   {"text", "snapshot " + std::to_string(index) + " row " + std::to_string(row)}}));
    }
    return Value::map({{"index", index}, {"rows", Value::list(std::move(rows))}});
}

}  // namespace lorvane::test
