/*
 * Pairs each match with at most one VOD by comparing its start time with the broadcast's time
 * span. match_vods sorts a copy of the VODs, parses each record's time, takes the first VOD that
 * fits and builds a link that opens at the corrected offset. Records without a usable time, or
 * without a fitting VOD, yield no row.
 */
#include "features/history/replays/replay_matching.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "features/history/replays/replay_metadata.h"

namespace lorvane::history {

namespace {

std::string replay_two_digits(std::int64_t value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// The exact start of a match: an aware ISO time only.
std::optional<UtcTime> replay_match_instant(const Value& record) {
    const Value& text = record["played_at_utc"];
    if (!text.is_string()) return std::nullopt;
    try {
        const IsoTime parsed = parse_iso_time(text.as_string());
        if (!parsed.aware()) return std::nullopt;
        const UtcTime instant = parsed.instant();
        if (!iso_representable(instant)) return std::nullopt;
        return instant;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// Hours are not capped at two digits: 7384 gives "?t=02h03m04s" and 360000 gives "?t=100h00m00s".
// The offset must not be negative.
std::string vod_time_query(std::int64_t offset) {
    return "?t=" + replay_two_digits(offset / 3600) + "h" + replay_two_digits(offset / 60 % 60) + "m" +
           replay_two_digits(offset % 60) + "s";
}

std::vector<ReplayMatchRow> match_vods(std::span<const Value> records, std::span<const Value> vods,
                                       std::int64_t correction) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    // Newest first matters because the search below stops at the first VOD that fits, which
    // decides between overlapping ones.
    std::vector<Value> ordered(vods.begin(), vods.end());
    sort_vods_newest_first(ordered);

    std::vector<ReplayMatchRow> rows;
    for (const Value& record : records) {
        if (!record.is_map() || !is_empty_value(record["deleted"])) continue;
        const std::optional<UtcTime> played = replay_match_instant(record);
        if (!played) continue;
        const microseconds stamp = played->time_since_epoch();
        for (const Value& vod : ordered) {
            const std::int64_t start = vod["started_at"].as_int();
            const std::int64_t duration = vod["duration"].as_int();
            const microseconds begin = seconds(start);
            // The uncorrected time picks the VOD, at microsecond precision and with the end
            // excluded, so a match at the very end belongs to the next broadcast.
            if (stamp < begin || stamp >= begin + seconds(duration)) continue;
            const std::int64_t offset = std::chrono::duration_cast<seconds>(stamp - begin).count() + correction;
            // The correction can push the offset out of the VOD: 90 seconds in with a correction
            // of -100 gives -10. The search then goes on, as an older overlapping VOD may still
            // fit.
            if (offset < 0 || offset >= duration) continue;
            rows.push_back({record, vod, *played, offset, vod["url"].as_string() + vod_time_query(offset)});
            break;
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReplayMatchRow& a, const ReplayMatchRow& b) { return a.played > b.played; });
    return rows;
}

}  // namespace lorvane::history
