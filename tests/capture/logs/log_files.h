#pragma once

// Log files for the capture tests: lines split as the test tool splits them,
// the real Power.log files of the shared fixtures, and a readable form of an
// event for failure messages.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "capture/logs/decks_log.h"
#include "capture/logs/power_log.h"

namespace lorvane::capture::test {

// Split on LF with one CR before each LF dropped; the piece after a final LF
// is not a line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view bytes);

struct LogFile {
    std::string name;
    std::string bytes;
    std::vector<std::string_view> lines;
};

// Every *.power.log under the shared fixtures' power-logs folder, sorted by
// name. A missing folder throws with the path it looked for.
[[nodiscard]] const std::vector<LogFile>& real_power_logs();

[[nodiscard]] std::string describe(const PowerLogEvent& event);

// Writes the bytes as the whole file; appends them.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
void append_bytes(const std::filesystem::path& path, std::string_view bytes);

// What python3 makes of each file, through one child process:
// `data.decode("utf-8", "replace").splitlines()` of the file's bytes up to
// and including its last LF (`whole` false) or of all its bytes.
struct PythonSplit {
    std::vector<std::string> lines;
    // Bytes up to and including the last LF.
    std::int64_t complete_bytes = 0;
    // SHA-256 of the lines each followed by "\n".
    std::string sha256;
};
[[nodiscard]] std::vector<PythonSplit> python_split(const std::vector<std::filesystem::path>& files, bool whole);

}  // namespace lorvane::capture::test

namespace lorvane::capture {

// Found by GoogleTest for failure messages.
void PrintTo(const PowerLogEvent& event, std::ostream* out);
void PrintTo(const DeckLogEvent& event, std::ostream* out);

}  // namespace lorvane::capture
