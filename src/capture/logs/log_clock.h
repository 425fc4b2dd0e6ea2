#pragma once

// Local date-times of log lines. A line carries only its time of day
// ("D 20:16:40.1234567 …"); the date comes from the session folder's name
// ("Hearthstone_2025_03_01_18_02_11") and moves one day forward whenever a
// stream's stamps fall back by more than 12 hours (the stream passed
// midnight). Stamps carry no zone; converting them is the consumer's job.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::capture {

inline constexpr std::string_view POWER_STREAM = "power";
inline constexpr std::string_view DECKS_STREAM = "decks";
inline constexpr std::chrono::seconds ROLL_OVER_GAP{43200};

struct StreamClock {
    std::chrono::year_month_day day;
    std::optional<std::chrono::local_seconds> last;
    friend bool operator==(const StreamClock&, const StreamClock&) = default;
};

// The date of a session folder whose whole name fits
// "Hearthstone_%Y_%m_%d_%H_%M_%S" as strptime reads it (a four-digit year,
// the other fields one or two digits, a real calendar date, hour 0-23, minute
// 0-59, second 0-61); nothing otherwise.
[[nodiscard]] std::optional<std::chrono::year_month_day> session_day(const std::filesystem::path& folder);

// The time of day of a line that starts "X HH:MM:SS." (X a capital letter),
// when it is a valid time.
[[nodiscard]] std::optional<std::chrono::seconds> line_time_of_day(std::string_view line) noexcept;

// The line's local date-time on a stream and the stream's next clock. Without
// a time of day or without a state: nothing, and the state unchanged. A stamp
// more than 12 hours before the last one moves one day forward.
[[nodiscard]] std::pair<std::optional<std::chrono::local_seconds>, std::optional<StreamClock>> resolve_clock(
    std::string_view line, const std::optional<StreamClock>& state);

// One clock per stream ("power", "decks") of the current session folder.
class LogClockResolver {
public:
    // The line's local date-time. A folder other than the last one seen
    // starts over: its session day, and no stream clocks. Without a session
    // day every line resolves to nothing.
    [[nodiscard]] std::optional<std::chrono::local_seconds> resolve(std::string_view line, std::string_view stream,
                                                                   const std::filesystem::path& folder);
    // Forgets the session folder and every stream clock.
    void reset() noexcept;

private:
    std::optional<std::filesystem::path> folder_;
    std::optional<std::chrono::year_month_day> day_;
    std::map<std::string, StreamClock, std::less<>> streams_;
};

}  // namespace lorvane::capture
