/*
 * Appends time-stamped lines to a log file and reports failure only through a false result. A
 * write takes the process-wide lock, makes the folder, moves an oversized log aside, reads the
 * clock, builds the whole line in memory and appends it in one call. Plain clocks give epoch
 * seconds, which are first checked and turned into an instant; zoned clocks give the instant
 * directly, and both meet in one formatter.
 */
#include "runtime/operation_trace.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/iso_time.h"
#include "contract/clock.h"
#include "contract/timestamps.h"

namespace lorvane::runtime {

namespace {

#ifdef _WIN32
// Spelled out because the log is opened in binary mode; text mode would expand the newline again
// and give two carriage returns.
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

// Shared by every writer of the process.
std::recursive_mutex& operation_log_lock() {
    // Being recursive, it lets a clock that is called under the lock write a trace line itself
    // without blocking its own thread.
    static std::recursive_mutex lock;
    return lock;
}

// The wall-clock reading of the instant in its zone, milliseconds cut off:
// YYYY-MM-DDTHH:MM:SS.mmm, with "+HH:MM" / "-HH:MM" after it when asked.
// Nothing for a time without a calendar form.
std::optional<std::string> trace_zoned_stamp(const contract::ZonedInstant& zoned, bool with_offset) {
    using namespace std::chrono;
    const LocalTime local = zoned.local_time();
    // Floor rounds towards the past also before 1970: one millisecond before the epoch gives
    // 1969-12-31T23:59:59.999 in UTC, where cutting to days towards zero would pick the wrong
    // date.
    const auto millis = floor<milliseconds>(local);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{millis - day};
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", year, static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    std::string stamp(text);
    if (with_offset) {
        // The offset is local time minus UTC in whole minutes. Sign and size are printed apart
        // because a negative remainder would carry its own sign: -330 gives a minus, 330 / 60 = 5
        // and 330 % 60 = 30, so -05:30.
        const auto offset = floor<minutes>(local.time_since_epoch() - zoned.instant.time_since_epoch());
        const long long total = offset.count();
        const long long magnitude = total < 0 ? -total : total;
        // Room for any long long pair, so the compiler can prove no truncation.
        char zone_text[48];
        std::snprintf(zone_text, sizeof zone_text, "%c%02lld:%02lld", total < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        stamp.append(zone_text);
    }
    return stamp;
}

// Rounds to whole microseconds, so 12.3456789 becomes 12345679. The finite and range tests come
// before the cast, which is undefined for a double that does not fit the integer; NaN would slip
// through the range comparisons alone.
std::optional<UtcTime> trace_instant_of(double epoch_seconds) {
    const double micros = std::nearbyint(epoch_seconds * 1e6);
    if (!std::isfinite(micros) || micros < static_cast<double>(MIN_ISO_SECONDS) * 1e6 ||
        micros >= static_cast<double>(MAX_ISO_SECONDS) * 1e6) {
        return std::nullopt;
    }
    return UtcTime{IsoMicroseconds(static_cast<std::int64_t>(micros))};
}

// The local zone-less stamp of an epoch-seconds reading.
std::optional<std::string> local_stamp(double epoch_seconds) {
    const std::optional<UtcTime> instant = trace_instant_of(epoch_seconds);
    if (!instant) return std::nullopt;
    return trace_zoned_stamp(contract::ZonedInstant{*instant, contract::local_time_zone()}, false);
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

OperationTraceWriter::OperationTraceWriter(std::filesystem::path root, Clock clock, std::int64_t max_bytes)
    : root_(std::move(root)), clock_(std::move(clock)), max_bytes_(max_bytes) {}

OperationTraceWriter::OperationTraceWriter(std::filesystem::path root, ZonedClock clock, std::int64_t max_bytes,
                                           zoned_tag)
    : root_(std::move(root)), zoned_clock_(std::move(clock)), max_bytes_(max_bytes) {}

std::filesystem::path OperationTraceWriter::log_path() const {
    return root_ / OPERATION_LOG_FOLDER / OPERATION_LOG_FILE;
}

bool OperationTraceWriter::write(std::string_view phase, std::string_view detail) const noexcept {
    try {
        const std::lock_guard hold(operation_log_lock());
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path folder = root_ / OPERATION_LOG_FOLDER;
        fs::create_directories(folder, error);
        if (error) return false;
        const fs::path log = folder / OPERATION_LOG_FILE;
        // A missing log is no regular file, so the first line skips the size test and the open
        // below creates it.
        if (fs::is_regular_file(fs::status(log, error))) {
            const std::uintmax_t size = fs::file_size(log, error);
            if (error) return false;
            if (static_cast<std::intmax_t>(size) > max_bytes_) {
                fs::rename(log, folder / OPERATION_LOG_PREVIOUS, error);
                if (error) return false;
            }
        }
        std::optional<std::string> stamp;
        if (zoned_clock_) {
            const contract::ZonedInstant now = zoned_clock_();
            const auto seconds = std::chrono::floor<std::chrono::seconds>(now.instant).time_since_epoch().count();
            if (seconds < MIN_ISO_SECONDS || seconds >= MAX_ISO_SECONDS) return false;
            stamp = trace_zoned_stamp(now, true);
        } else {
            stamp = local_stamp(clock_ ? clock_() : contract::SYSTEM_CLOCK.wall_time());
        }
        if (!stamp) return false;
        std::string line;
        line.reserve(stamp->size() + phase.size() + detail.size() + 8);
        line.append(*stamp).append(" [").append(phase).append("] ").append(detail).append(LINE_END);

        // One write of the whole line in append mode.
#ifdef _WIN32
        std::unique_ptr<std::FILE, FileCloser> file(_wfopen(log.c_str(), L"ab"));
#else
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(log.c_str(), "ab"));
#endif
        if (!file) return false;
        const bool written = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
        // Buffered bytes may leave the process only at the close, so a full disk can show here
        // first; releasing the pointer lets the result be read, which FileCloser ignores.
        const bool closed = std::fclose(file.release()) == 0;
        return written && closed;
    } catch (...) {
        return false;
    }
}

void write_operation_trace(const std::filesystem::path& root, std::string_view phase,
                           std::string_view detail) noexcept {
    // Building the writer copies the path and can throw outside the catch in write.
    try {
        (void)OperationTraceWriter(root).write(phase, detail);
    } catch (...) {
    }
}

}  // namespace lorvane::runtime
