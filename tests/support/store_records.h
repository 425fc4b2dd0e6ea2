#pragma once

// The records that the store's crash and round-trip tests write, shared by the
// tests and by lorvane-test-tool (which writes them in a child process), so
// both sides know exactly what index i stored. Header-only: it needs the
// store library, which only those two link.

#include <chrono>
#include <cstdint>
#include <string>

#include "base/value.h"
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
        static_cast<double>(duration_cast<seconds>(sys_days{year{2026} / 12 / 18}.time_since_epoch()).count()),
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

}  // namespace lorvane::test
