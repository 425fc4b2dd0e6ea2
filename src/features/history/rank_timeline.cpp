/*
 * Turns history records into the points, win count and scale of a rank chart. build_rank_timeline
 * filters by window, region, deletion and position, sorts what is left by time, cuts it to the
 * latest points and then derives the Legend scale. The other functions each read one record, and a
 * lower position is better on both scales. rank_position packs a ladder league and level into one
 * number, and ladder_label unpacks it.
 */
#include "features/history/rank_timeline.h"

#include "features/history/field_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/regions.h"
#include "store/history/history_query.h"

namespace lorvane::history {

namespace {

using namespace std::chrono;

// An integer field; a boolean is never a count, level or rank.
std::optional<std::int64_t> integer_field(const Value& value) {
    if (value.is_bool()) return std::nullopt;
    return read_int(value);
}

}  // namespace

double record_stamp(const Value& record, const date::time_zone* zone) {
    std::string text = field_text(record["played_at_utc"]);
    if (text.empty()) text = field_text(record["played_at"]);
    if (text.empty()) return 0.0;
    // The trailing Z becomes a numeric offset before parsing. back() needs a non-empty text, which
    // the return above ensures.
    if (text.back() == 'Z') text.replace(text.size() - 1, 1, "+00:00");
    try {
        const IsoTime time = parse_iso_time(text);
        const UtcTime instant = time.aware()
                                    ? time.instant()
                                    : contract::instant_in_zone(time.local, zone ? zone : contract::local_time_zone());
        // 0.0 stands for no usable time; such records sort before those played after 1970.
        if (!iso_representable(instant)) return 0.0;
        return duration<double>(instant.time_since_epoch()).count();
    } catch (const Error&) {
        return 0.0;
    }
}

std::optional<std::int64_t> legend_position(const Value& record) {
    const Value& rank = record["rank"];
    // Case and outer spaces are ignored here, while rank_label and the league arguments are
    // compared exactly with "Legend".
    if (!rank.is_string() || ascii_lower(trim(rank.as_string())) != "legend") return std::nullopt;
    const Value& legend_rank = record["legend_rank"];
    std::int64_t position = 0;
    // An empty value leaves the position at 0, which the check below rejects; a boolean goes to
    // integer_field and yields no position either.
    if (!is_empty_value(legend_rank) || legend_rank.is_bool()) {
        const auto read = integer_field(legend_rank);
        if (!read) return std::nullopt;
        position = *read;
    }
    if (position <= 0) return std::nullopt;
    return position;
}

std::string rank_label(const Value& record) {
    const Value& rank_field = record["rank"];
    std::string rank = rank_field.is_string() && !rank_field.as_string().empty() ? rank_field.as_string() : "Unknown";
    if (rank == "Legend") {
        const auto position = integer_field(record["legend_rank"]);
        // A Legend record with no rank number, or with 0, falls through to the level and then to
        // the bare name.
        if (position && *position != 0) return "Legend #" + thousands(*position);
    }
    const auto level = integer_field(record["rank_level"]);
    if (level && *level != 0) return rank + " " + std::to_string(*level);
    return rank;
}

std::optional<std::int64_t> rank_position(const Value& record, std::string_view league) {
    if (league == "Legend") return legend_position(record);
    const Value& rank = record["rank"];
    if (!rank.is_string()) return std::nullopt;
    const auto found = std::find(LADDER_LEAGUES.begin(), LADDER_LEAGUES.end(), rank.as_string());
    if (found == LADDER_LEAGUES.end()) return std::nullopt;
    const Value& level_field = record["rank_level"];
    std::int64_t level = 0;
    if (!is_empty_value(level_field) || level_field.is_bool()) {
        const auto read = integer_field(level_field);
        if (!read) return std::nullopt;
        level = *read;
    }
    // Levels outside 1 to 10 would run into the next league: level 11 of the first would equal
    // level 1 of the second.
    if (level < 1 || level > 10) return std::nullopt;
    // Leagues take ten positions each, in the order of LADDER_LEAGUES: index 1 with level 3 gives
    // 13.
    return static_cast<std::int64_t>(found - LADDER_LEAGUES.begin()) * 10 + level;
}

std::string ladder_label(double position) {
    std::int64_t whole = 1;
    // Non-finite input keeps 1, since converting it to an integer is undefined. The clamp keeps
    // the index within the five leagues; 12.7 becomes 12.
    if (std::isfinite(position)) whole = static_cast<std::int64_t>(std::clamp(std::trunc(position), 1.0, 50.0));
    // Subtracting 1 first keeps a tenth level in its own league: 10 gives index 0 and level 10, 11
    // gives index 1 and level 1.
    const std::int64_t index = (whole - 1) / 10;
    const std::int64_t level = (whole - 1) % 10 + 1;
    return std::string(LADDER_LEAGUES[static_cast<std::size_t>(index)]) + " " + std::to_string(level);
}

std::string match_result(const Value& record) {
    const Value& result = record["result"];
    if (result.is_string()) {
        const std::string word = ascii_upper(trim(result.as_string()));
        if (word == "WON") return "WIN";
        if (word == "LOST") return "LOSS";
        if (word == "TIED") return "DRAW";
    }
    // Any other result word, or none, is decided by the counts. An unreadable count is 0, so a
    // record with neither count is a draw.
    const std::int64_t wins = integer_field(record["wins"]).value_or(0);
    const std::int64_t losses = integer_field(record["losses"]).value_or(0);
    if (wins > losses) return "WIN";
    if (losses > wins) return "LOSS";
    return "DRAW";
}

RankTimeline build_rank_timeline(std::span<const Value> records, std::string_view league,
                                 const std::optional<std::string>& region, std::string_view window,
                                 const std::optional<contract::ZonedInstant>& now) {
    // The candidates below point into this vector, so it must stay unchanged until the points are
    // built.
    const std::vector<Value> windowed = store::filter_history_window(records, window, now);
    const std::optional<std::string> wanted =
        region ? std::optional<std::string>(contract::normalize_region(*region)) : std::nullopt;
    // Times without an offset are read in the zone of the given moment, so the sort follows that
    // zone.
    const date::time_zone* zone = now && now->zone ? now->zone : contract::local_time_zone();

    struct Candidate {
        const Value* record;
        double stamp;
        std::string id;
        std::int64_t position;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(windowed.size());
    for (const Value& record : windowed) {
        if (wanted && contract::record_region(record) != *wanted) continue;
        if (!is_empty_value(record["deleted"])) continue;
        const auto position = rank_position(record, league);
        if (!position) continue;
        candidates.push_back({&record, record_stamp(record, zone), field_text(record["id"]), *position});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Equal times are ordered by id as text, so "10" comes before "9"; the stable sort keeps
        // the input order when the ids match too.
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        return a.id < b.id;
    });
    // Skips the oldest entries beyond the limit. The size check keeps the unsigned subtraction
    // from wrapping.
    const std::size_t first = candidates.size() > RANK_TIMELINE_LIMIT ? candidates.size() - RANK_TIMELINE_LIMIT : 0;

    RankTimeline timeline;
    timeline.points.reserve(candidates.size() - first);
    for (std::size_t i = first; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        RankPoint point{*candidate.record, candidate.stamp, candidate.position, rank_label(*candidate.record),
                        match_result(*candidate.record)};
        // Counted after the cut, so the wins match the points kept.
        if (point.result == "WIN") ++timeline.wins;
        timeline.points.push_back(std::move(point));
    }
    // A ladder timeline, or an empty one, keeps the scale RankTimeline starts with.
    if (league == "Legend" && !timeline.points.empty()) {
        std::int64_t best = timeline.points.front().position;
        std::int64_t worst = best;
        for (const RankPoint& point : timeline.points) {
            best = std::min(best, point.position);
            worst = std::max(worst, point.position);
        }
        const double best_value = static_cast<double>(best);
        // The margin is the largest of 10, a tenth of the spread and 1.5% of the best rank. For
        // ranks 1000 to 1400 these are 10, 40 and 15, so the scale runs from 960 to 1440.
        const double margin = std::max({10.0, static_cast<double>(std::max<std::int64_t>(1, worst - best)) * 0.1,
                                        best_value * 0.015});
        // No rank is better than 1, so the top stops there: a lone rank 5 gives a scale from 1 to
        // 15.
        timeline.scale_best = std::max(1.0, best_value - margin);
        timeline.scale_worst = static_cast<double>(worst) + margin;
    }
    return timeline;
}

}  // namespace lorvane::history
