#pragma once

// Log files as the log commands of lorvane-test-tool read them: the bytes
// split on LF with one CR before each LF dropped (the piece after a final LF
// is not a line, so the count is that of `grep -c ''`), each line made valid
// UTF-8 with U+FFFD for every maximal ill-formed sequence.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::tool {

inline constexpr std::string_view CANNOT_READ = "Cannot read ";

// Throws std::runtime_error "Cannot read <path>: <reason>" when the file
// cannot be read.
[[nodiscard]] std::vector<std::string> read_log_lines(const std::filesystem::path& path);

[[nodiscard]] std::string valid_utf8(std::string_view bytes);

}  // namespace lorvane::tool
