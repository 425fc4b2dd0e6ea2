#pragma once

// The file errors of the capture. Every failure to open, examine or read a
// game log is a LogFileError carrying the path and the system's reason; the
// capture coordinator shows exactly these as its read error, and the saved-log
// replay derives its own file errors from it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lorvane::capture {

inline constexpr std::string_view CANNOT_READ = "Cannot read ";

class LogFileError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "FileError"; }
};

// "Cannot read " + path + ": " + strerror(error).
[[nodiscard]] LogFileError file_error(const std::filesystem::path& path, int error);

inline constexpr std::string_view LINE_LIMIT_PREFIX = "Log line exceeds ";
inline constexpr std::string_view LINE_LIMIT_MIDDLE = " bytes in ";
inline constexpr std::string_view LINE_LIMIT_SUFFIX = "; increase max_line_bytes or start a new log session";

// A line longer than the reader's maximum blocks its file: "Log line exceeds
// 8388608 bytes in Power.log; increase max_line_bytes or start a new log
// session" (the maximum, and the file's name without its folder).
class LogLineLimitError : public LogFileError {
public:
    LogLineLimitError(std::int64_t max_line_bytes, const std::filesystem::path& path);
    [[nodiscard]] std::int64_t max_line_bytes() const noexcept { return max_line_bytes_; }

private:
    std::int64_t max_line_bytes_;
};

}  // namespace lorvane::capture
