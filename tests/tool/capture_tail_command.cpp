// capture tail FILE [--line-budget N] [--byte-budget N] [--max-line N]: one
// tail reader with those limits reads the file from offset 0, passing back its
// committed offset each time, until a read hands out no line and the reader
// sees no backlog. Prints
// {"size":…,"startup_offset":…,"batches":…,"lines":…,"committed":…,"sha256":"…","error":null}:
// the file's size, the start-up offset of a Power log, the reads that handed
// out a line, the lines, the final committed offset and the SHA-256 of the
// lines each followed by "\n". A line over the limit prints the same line
// with "error" set to its text (the counts up to it) and exits 1.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "base/file_signature.h"
#include "base/json.h"
#include "base/sha256.h"
#include "capture/logs/log_tail_reader.h"
#include "tool/capture_commands.h"

namespace {

constexpr const char* CAPTURE_TAIL_USAGE = "tail FILE [--line-budget N] [--byte-budget N] [--max-line N]";

std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int capture_tail_command(const lorvane::tool::Args& args) {
    if (args.empty() || args[0].starts_with("--")) return lorvane::tool::capture_usage(CAPTURE_TAIL_USAGE);
    const std::filesystem::path file = args[0];
    lorvane::capture::LogTailLimits limits;
    std::optional<std::int64_t> line_budget;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const auto value = i + 1 < args.size() ? number(args[i + 1]) : std::nullopt;
        if (!value) return lorvane::tool::capture_usage(CAPTURE_TAIL_USAGE);
        if (args[i] == "--line-budget") {
            line_budget = *value;
        } else if (args[i] == "--byte-budget") {
            limits.byte_budget = *value;
        } else if (args[i] == "--max-line") {
            limits.max_line_bytes = *value;
        } else {
            return lorvane::tool::capture_usage(CAPTURE_TAIL_USAGE);
        }
    }

    lorvane::capture::LogTailReader reader(limits);
    const std::int64_t startup = lorvane::capture::startup_power_offset(file);
    const auto signature = lorvane::file_signature(file);
    const std::int64_t size = signature ? static_cast<std::int64_t>(signature->size) : 0;
    std::int64_t batches = 0;
    std::int64_t lines = 0;
    std::int64_t committed = 0;
    std::string text;
    lorvane::Value error;
    while (true) {
        try {
            const auto batch = reader.read(file, committed, line_budget);
            committed = batch.cursor.committed();
            if (!batch.lines.empty()) {
                ++batches;
                lines += static_cast<std::int64_t>(batch.lines.size());
                for (const auto line : batch.lines) {
                    text.append(line);
                    text += '\n';
                }
            } else if (!reader.has_backlog(file)) {
                break;
            }
        } catch (const lorvane::capture::LogLineLimitError& e) {
            error = lorvane::Value(std::string(e.what()));
            break;
        }
    }
    const auto summary = lorvane::Value::map({
        {"size", size},
        {"startup_offset", startup},
        {"batches", batches},
        {"lines", lines},
        {"committed", committed},
        {"sha256", lorvane::sha256_hex(text)},
        {"error", error},
    });
    std::cout << lorvane::write_json(summary, lorvane::JsonFormat::compact()) << '\n';
    return error.is_null() ? 0 : 1;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("tail", capture_tail_command);
