/*
 * Composes the messages of the capture's file errors: the general one gives the full path, the
 * line limit one only the file name.
 */
#include "capture/logs/log_errors.h"

#include <cstring>

namespace lorvane::capture {

LogFileError file_error(const std::filesystem::path& path, int error) {
    return LogFileError(std::string(CANNOT_READ) + path.string() + ": " + std::strerror(error));
}

namespace {

// A separate function because the base class needs the finished text before the derived class's
// own member is set.
std::string line_limit_text(std::int64_t max_line_bytes, const std::filesystem::path& path) {
    return std::string(LINE_LIMIT_PREFIX) + std::to_string(max_line_bytes) + std::string(LINE_LIMIT_MIDDLE) +
           path.filename().string() + std::string(LINE_LIMIT_SUFFIX);
}

}  // namespace

LogLineLimitError::LogLineLimitError(std::int64_t max_line_bytes, const std::filesystem::path& path)
    : LogFileError(line_limit_text(max_line_bytes, path)), max_line_bytes_(max_line_bytes) {}

}  // namespace lorvane::capture
