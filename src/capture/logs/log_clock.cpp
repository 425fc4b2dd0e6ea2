/*
 * Turns the bare time of day on a log line into a full local date-time. The resolver takes the
 * starting day from the folder name, then passes each line with its stream's clock through
 * resolve_clock and stores the clock that comes back. Streams share the folder's day but roll over
 * midnight separately, so the lines of one stream must arrive in their written order.
 */
#include "capture/logs/log_clock.h"

#include <cstdint>

#include "capture/logs/log_text.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view SESSION_NAME_PREFIX = "Hearthstone_";

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads one field of `min_digits` to `max_digits` ASCII digits at `at`, ending
// at the next "_" or the end; advances past it and its separator.
std::optional<int> field(std::string_view name, std::size_t& at, std::size_t min_digits, std::size_t max_digits,
                         bool last) {
    // With at most four digits accepted, the int built below cannot overflow.
    std::size_t end = at;
    while (end < name.size() && log_text::is_digit(static_cast<unsigned char>(name[end]))) ++end;
    const std::size_t digits = end - at;
    if (digits < min_digits || digits > max_digits) return std::nullopt;
    // The last field must reach the end of the name, so a folder with anything after the seconds
    // is refused; the others need a "_" right behind their digits.
    if (last ? end != name.size() : (end >= name.size() || name[end] != '_')) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < end; ++i) value = value * 10 + (name[i] - '0');
    at = last ? end : end + 1;
    return value;
}

}  // namespace

// strptime matches the literal text without regard to case.
std::optional<std::chrono::year_month_day> session_day(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    if (name.size() < SESSION_NAME_PREFIX.size() ||
        !ascii_equal_ignoring_case(std::string_view(name).substr(0, SESSION_NAME_PREFIX.size()), SESSION_NAME_PREFIX)) {
        return std::nullopt;
    }
    std::size_t at = SESSION_NAME_PREFIX.size();
    // Each field is read only if the one before it succeeded, since `at` advances only on success
    // and marks where the next one starts.
    const auto year = field(name, at, 4, 4, false);
    const auto month = year ? field(name, at, 1, 2, false) : std::nullopt;
    const auto day = month ? field(name, at, 1, 2, false) : std::nullopt;
    const auto hour = day ? field(name, at, 1, 2, false) : std::nullopt;
    const auto minute = hour ? field(name, at, 1, 2, false) : std::nullopt;
    const auto second = minute ? field(name, at, 1, 2, true) : std::nullopt;
    // A set `second` means that all earlier fields are set too, so they can be dereferenced here.
    if (!second || *year < 1 || *hour > 23 || *minute > 59 || *second > 61) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches month 0 or 13 and days the month lacks: "2025_02_30" passes the digit checks but is
    // no date.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<std::chrono::seconds> line_time_of_day(std::string_view line) noexcept {
    // The size check comes first: index 10 is the highest one read here, and pair() below reads no
    // further than index 9.
    if (line.size() < 11 || !log_text::is_upper(static_cast<unsigned char>(line[0])) || line[1] != ' ' ||
        line[4] != ':' || line[7] != ':' || line[10] != '.') {
        return std::nullopt;
    }
    const auto pair = [&](std::size_t at) -> int {
        const auto a = static_cast<unsigned char>(line[at]);
        const auto b = static_cast<unsigned char>(line[at + 1]);
        // Two digits give 0 to 99, so -1 cannot be mistaken for a time.
        if (!log_text::is_digit(a) || !log_text::is_digit(b)) return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int hour = pair(2);
    const int minute = pair(5);
    const int second = pair(8);
    if (hour < 0 || minute < 0 || second < 0 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

std::pair<std::optional<std::chrono::local_seconds>, std::optional<StreamClock>> resolve_clock(
    std::string_view line, const std::optional<StreamClock>& state) {
    const auto time = line_time_of_day(line);
    if (!time || !state) return {std::nullopt, state};
    const std::chrono::local_days day(state->day);
    auto stamp = day + *time;
    // With a last stamp of 23:59:58, a line at 00:00:01 lies 23:59:57 behind it and moves to the
    // next day. A line only a few seconds behind, or exactly 12 hours, keeps the day.
    if (state->last && *state->last - stamp > ROLL_OVER_GAP) {
        stamp += std::chrono::days(1);
        // The new day goes into the clock as well, so later lines start from it. Counting in days
        // carries over month ends: 28 February 2025 becomes 1 March.
        return {stamp, StreamClock{std::chrono::year_month_day{day + std::chrono::days(1)}, stamp}};
    }
    return {stamp, StreamClock{state->day, stamp}};
}

std::optional<std::chrono::local_seconds> LogClockResolver::resolve(std::string_view line, std::string_view stream,
                                                                    const std::filesystem::path& folder) {
    // The same text is the same folder; only another text needs the
    // component-wise comparison.
    if (!folder_ || (folder_->native() != folder.native() && *folder_ != folder)) {
        folder_ = folder;
        // The result is kept even when it is empty, so a folder name is parsed once and not again
        // for each line.
        day_ = session_day(folder);
        streams_.clear();
    }
    if (!day_) return std::nullopt;
    const auto known = streams_.find(stream);
    // A stream's first line has no last stamp to compare with, so it always lands on the session
    // day.
    const StreamClock state = known != streams_.end() ? known->second : StreamClock{*day_, std::nullopt};
    auto [stamp, next] = resolve_clock(line, state);
    // Lines without a valid time store nothing; when there is a stamp, `next` is set as well.
    if (stamp) {
        if (known != streams_.end()) {
            known->second = *next;
        } else {
            streams_.emplace(std::string(stream), *next);
        }
    }
    return stamp;
}

void LogClockResolver::reset() noexcept {
    folder_.reset();
    day_.reset();
    streams_.clear();
}

}  // namespace lorvane::capture
