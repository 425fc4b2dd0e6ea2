#pragma once

// Links the recorded Orsendi matches to the broadcast that was running when
// each started, and the offset inside it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"

namespace lorvane::history {

struct ReplayMatchRow {
    // The match record and the VOD record it was played in.
    Value record;
    Value vod;
    // The match's start.
    UtcTime played;
    // Whole seconds from the VOD's start to the match, correction included:
    // 0 <= offset < duration.
    std::int64_t offset = 0;
    // The VOD's watch address with "?t=HHhMMmSSs".
    std::string url;
    friend bool operator==(const ReplayMatchRow&, const ReplayMatchRow&) = default;
};

// "?t=01h02m03s": hours, minutes and seconds with two digits at least.
[[nodiscard]] std::string vod_time_query(std::int64_t offset);

// The match rows, newest first (equal times in record order). Deleted
// records and records whose played_at_utc is not an ISO time with a UTC
// offset are left out; a match belongs to the newest VOD with
// start <= match < start + duration whose corrected offset still lies inside
// it.
[[nodiscard]] std::vector<ReplayMatchRow> match_vods(std::span<const Value> records, std::span<const Value> vods,
                                                     std::int64_t correction = 0);

}  // namespace lorvane::history
