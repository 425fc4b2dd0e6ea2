/*
 * Builds the table of linked matches one page at a time. Matching runs over the whole input, since
 * the page count and the summary need the total; the texts are then made just for the rows of the
 * requested page. Small helpers turn missing record fields into fixed words. Nothing is kept
 * between calls, so another page, correction or zone means building the model again.
 */
#include "features/history/replays/replay_view_model.h"

#include <algorithm>
#include <chrono>

#include "base/calendar_names.h"
#include "base/text.h"
#include "contract/timestamps.h"
#include "cards/classes/class_presentation.h"

namespace lorvane::history {

namespace {

constexpr std::string_view REPLAY_DOT = " \u00b7 ";

std::string replay_pad2(std::int64_t value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string replay_text_or(const Value& value, std::string_view fallback) {
    return is_empty_value(value) ? std::string(fallback) : text_form(value);
}

// Wins are looked at before losses, so a record with both reads as a win; a draw is what remains
// when both are empty.
std::string replay_result(const Value& record) {
    if (!is_empty_value(record["wins"])) return "Win";
    if (!is_empty_value(record["losses"])) return "Loss";
    return "Draw";
}

std::string replay_rank(const Value& record) {
    if (!is_empty_value(record["legend_rank"])) return "Legend #" + text_form(record["legend_rank"]);
    return replay_text_or(record["rank"], "Unknown");
}

}  // namespace

std::string replay_played_text(UtcTime instant, const date::time_zone* zone) {
    using namespace std::chrono;
    // The day is cut from local time, not UTC, so a match near midnight shows the date of the
    // zone.
    const LocalTime local =
        contract::ZonedInstant{instant, zone != nullptr ? zone : contract::local_time_zone()}.local_time();
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(local - day)};
    const auto month = static_cast<unsigned>(date.month());
    std::string year = std::to_string(static_cast<int>(date.year()));
    while (year.size() < 4) year.insert(year.begin(), '0');
    return replay_pad2(static_cast<unsigned>(date.day())) + " " + std::string(MONTH_ABBREVIATIONS[month - 1]) + " " +
           year + std::string(REPLAY_DOT) + replay_pad2(clock.hours().count()) + ":" +
           replay_pad2(clock.minutes().count()) + ":" + replay_pad2(clock.seconds().count());
}

// Hours are not wrapped at 24: 3723 gives 01:02:03 and 360000 gives 100:00:00.
std::string replay_clock_text(std::int64_t seconds) {
    return replay_pad2(seconds / 3600) + ":" + replay_pad2(seconds / 60 % 60) + ":" + replay_pad2(seconds % 60);
}

ReplayViewModel build_replay_view_model(std::span<const Value> records, std::span<const Value> vods,
                                        std::int64_t correction, std::int64_t page, const date::time_zone* zone) {
    ReplayViewModel model;
    if (!vods.empty()) model.rows = match_vods(records, vods, correction);
    const auto total = static_cast<std::int64_t>(model.rows.size());
    // Rounds up: 51 rows give (51 + 49) / 50 = 2 pages, and no rows give 0, raised to 1 so that
    // the clamp below has a valid range.
    model.page_count = std::max<std::int64_t>(1, (total + REPLAY_ROWS_PER_PAGE - 1) / REPLAY_ROWS_PER_PAGE);
    model.page_number = std::clamp<std::int64_t>(page, 0, model.page_count - 1);
    const std::int64_t first = model.page_number * REPLAY_ROWS_PER_PAGE;
    // The last page may be short: with 51 rows, page 1 runs from 50 to 51.
    const std::int64_t last = std::min(total, first + REPLAY_ROWS_PER_PAGE);
    for (std::int64_t index = first; index < last; ++index) {
        const ReplayMatchRow& row = model.rows[static_cast<std::size_t>(index)];
        const Value& record = row.record;
        model.visible.push_back({{replay_played_text(row.played, zone), cards::class_text_shown(replay_text_or(record["deck"], "Unknown")),
                                  cards::class_text_shown(replay_text_or(record["opponent"], "Unknown")), replay_result(record),
                                  replay_rank(record), replay_text_or(record["region"], "UNKNOWN"),
                                  text_form(row.vod["title"]), replay_clock_text(row.offset)},
                                 row.url});
    }
    // The first number counts the linked matches, not the records handed in.
    model.summary = std::to_string(total) + " recorded matches" + std::string(REPLAY_DOT) +
                    std::to_string(vods.size()) + " VODs";
    model.page_label = "Page " + std::to_string(model.page_number + 1) + " / " + std::to_string(model.page_count);
    model.previous_enabled = model.page_number > 0;
    model.next_enabled = model.page_number + 1 < model.page_count;
    return model;
}

}  // namespace lorvane::history
