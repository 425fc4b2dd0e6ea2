#pragma once

// Reading the operation log in tests: its lines and the form of their stamp.

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::test {

// The file's lines without their line feeds; a last line without one is
// kept as it is.
inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True when the line is "YYYY-MM-DDTHH:MM:SS.mmm" followed by `rest` exactly.
inline bool stamped_line(std::string_view line, std::string_view rest) {
    constexpr std::string_view form = "dddd-dd-ddTdd:dd:dd.ddd";
    if (line.size() != form.size() + rest.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool ok = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == form[i];
        if (!ok) return false;
    }
    return line.substr(form.size()) == rest;
}

// The part of a stamped line after its stamp ("" for a line too short).
inline std::string_view after_stamp(std::string_view line) {
    constexpr std::size_t stamp = 23;
    return line.size() < stamp ? std::string_view() : line.substr(stamp);
}

}  // namespace lorvane::test
