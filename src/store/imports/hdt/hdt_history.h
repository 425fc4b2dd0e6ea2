#pragma once

// read_hdt_history: the games of HDT history files as normalised local
// records, with one error line per failed game or file (the source report).
// It never writes to the files and never contacts a server. A game that
// started before the Bootstrap-0 cutoff costs only the reading of its start
// time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::store {

inline constexpr std::string_view HDT_HISTORY_NOT_FOUND =
    "HDT history not found. Expected DeckStats.xml / DefaultDeckStats.xml.";
inline constexpr std::string_view HDT_UNKNOWN_GAME = "unknown";

struct HdtSourceReport {
    // The kept records, newest first by played_at_utc (ties in reading order).
    std::vector<Value> records;
    // "<file> / <game id>: <text>" per failed game, "<file>: <text>" per
    // failed file, in the order met.
    std::vector<std::string> errors;
    // The XML files read.
    std::vector<std::string> files;
    std::int64_t scanned_games = 0;
    std::int64_t skipped_before_bootstrap = 0;

    // {"records", "errors", "files", "scanned_games", "skipped_before_bootstrap"}.
    [[nodiscard]] Value to_value() const;
};

// The history files of a file or folder ("~" expanded). min_played_at is the
// Bootstrap-0 start (ISO text with an offset) or nothing for no cutoff; naive
// game times are read in the zone (the local zone when none). Only a missing
// history fails the whole read (ValueError HDT_HISTORY_NOT_FOUND); a damaged
// file yields its games before the damage and one error line. Games are read
// and decoded on a second thread as well: the clock must be safe to read from
// any thread.
[[nodiscard]] HdtSourceReport read_hdt_history(std::string_view path,
                                               const std::optional<std::string>& min_played_at = std::nullopt,
                                               const date::time_zone* zone = nullptr,
                                               const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

}  // namespace lorvane::store
