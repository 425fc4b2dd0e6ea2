#pragma once

// Complete, ordered lines of growing log files, read incrementally with exact
// byte cursors. A read is bounded in bytes, a line in length, and the reader
// remembers a bounded number of files. Nothing is ever skipped: an over-long
// line blocks its file with LogLineLimitError, and a file that was replaced,
// truncated or rewritten in place is read again from byte 0 with the batch
// marked `reset`. One reader serves one thread at a time; it starts no thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/logs/log_errors.h"

namespace lorvane::capture {

inline constexpr std::string_view LOG_READER_LIMITS_NOT_POSITIVE = "Log reader limits must be positive";
inline constexpr std::string_view LINE_BUDGET_NOT_POSITIVE = "Line budget must be positive";

// Fixed for a reader's life. Every limit must be at least 1.
struct LogTailLimits {
    std::int64_t byte_budget = 4194304;     // bytes read from the file per call
    std::int64_t max_line_bytes = 8388608;  // longest accepted line, its line feed included
    std::int64_t max_files = 4;             // cursors remembered, least recently stored forgotten first
};

// The device and file number of an open file, so a replaced file is noticed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One file's read position, an immutable value (a read makes a new one).
// `pending` holds the file's bytes from `committed` to `scanned` that were
// read but not handed out; `anchor` the last bytes read (at most 64), ending
// at `scanned`. Copies share their pending bytes.
class LogCursor {
public:
    static constexpr std::size_t ANCHOR_BYTES = 64;

    LogCursor() = default;
    // A cursor of that file at `offset`, with nothing pending.
    LogCursor(FileIdentity identity, std::int64_t offset) noexcept
        : identity_(identity), committed_(offset), scanned_(offset) {}

    [[nodiscard]] FileIdentity identity() const noexcept { return identity_; }
    // Just past the last complete line handed out: the caller's offset.
    [[nodiscard]] std::int64_t committed() const noexcept { return committed_; }
    // The bytes up to here were read.
    [[nodiscard]] std::int64_t scanned() const noexcept { return scanned_; }
    [[nodiscard]] std::string_view pending() const noexcept {
        return buffer_ ? std::string_view(*buffer_).substr(pending_begin_) : std::string_view();
    }
    [[nodiscard]] std::string_view anchor() const noexcept { return {anchor_.data(), anchor_size_}; }
    // The file's modification time in nanoseconds at the last read; 0 before
    // the first read of a new or reset cursor.
    [[nodiscard]] std::int64_t modified() const noexcept { return modified_; }
    // The file's size at the last read.
    [[nodiscard]] std::int64_t size() const noexcept { return size_; }

private:
    friend class LogTailReader;

    FileIdentity identity_;
    std::int64_t committed_ = 0;
    std::int64_t scanned_ = 0;
    std::int64_t modified_ = 0;
    std::int64_t size_ = 0;
    // The pending bytes are buffer_[pending_begin_, end).
    std::shared_ptr<const std::string> buffer_;
    std::size_t pending_begin_ = 0;
    std::array<char, ANCHOR_BYTES> anchor_{};
    std::size_t anchor_size_ = 0;
};

// What one read handed out. The lines are views into `text`, the read buffer
// itself when the bytes are valid UTF-8 (it may hold bytes not yet handed
// out), else a repaired copy; keep `text` while the lines are used.
struct LogLineBatch {
    std::shared_ptr<const std::string> text;
    std::vector<std::string_view> lines;
    LogCursor cursor;
    std::int64_t bytes_read = 0;  // bytes read from the file by this call
    bool reset = false;           // the file was started again from byte 0
};

class LogTailReader {
public:
    // ValueError "Log reader limits must be positive" when a limit is below 1.
    explicit LogTailReader(LogTailLimits limits = {});

    [[nodiscard]] const LogTailLimits& limits() const noexcept { return limits_; }

    // The next complete lines of the file. An `offset` that differs from the
    // remembered cursor's `committed` (or any offset when none is remembered)
    // starts a new cursor there: a negative one or one beyond the file's size
    // at 0. At most `line_budget` lines (each ending in a line feed) are
    // handed out; the rest stay pending and are handed out before any new
    // byte is read. ValueError "Line budget must be positive"; LogFileError
    // when the file cannot be opened or read; LogLineLimitError when the next
    // line is longer than max_line_bytes (again on every call while it
    // remains; the committed offset stays before it).
    [[nodiscard]] LogLineBatch read(const std::filesystem::path& path, std::optional<std::int64_t> offset = std::nullopt,
                                    std::optional<std::int64_t> line_budget = std::nullopt);

    // True when the path's remembered cursor holds a complete pending line or
    // the file is now longer than `scanned`; false without a path, without a
    // cursor, or when the file no longer exists. A partial line alone is not
    // backlog.
    [[nodiscard]] bool has_backlog(const std::optional<std::filesystem::path>& path) const;

    // The remembered cursor of the path, if any.
    [[nodiscard]] std::optional<LogCursor> cursor(const std::filesystem::path& path) const;

    // Forgets every cursor.
    void clear() noexcept { cursors_.clear(); }

private:
    [[nodiscard]] const LogCursor* find(const std::filesystem::path& path) const noexcept;
    void store(const std::filesystem::path& path, LogCursor cursor);

    LogTailLimits limits_;
    // Least recently stored first.
    std::vector<std::pair<std::filesystem::path, LogCursor>> cursors_;
};

inline constexpr std::int64_t STARTUP_LOOK_BACK_BYTES = 33554432;

// Where reading of a newly found Power log begins: the start of the line of
// the last game creation in the file's last 32 MiB when no result follows it
// (a game in progress is read from its beginning), else the file's size.
// LogFileError when the file cannot be read.
[[nodiscard]] std::int64_t startup_power_offset(const std::filesystem::path& path);

}  // namespace lorvane::capture
