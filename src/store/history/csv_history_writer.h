#pragma once

// CsvHistoryWriter: the match history in the public CSV exchange format: a
// UTF-8 byte-order mark, the nine columns of CSV_COLUMNS, one line per record,
// CR LF after every line, minimal quoting. The file is replaced whole: the
// target is the previous file or the complete new one, never a part.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

inline constexpr std::array<std::string_view, 9> CSV_COLUMNS{"id",   "deck",  "opponent", "wins",  "losses",
                                                             "played_at", "patch", "format", "rank"};

struct CsvExportReport {
    std::filesystem::path path;
    std::int64_t rows = 0;
    friend bool operator==(const CsvExportReport&, const CsvExportReport&) = default;
};

class CsvHistoryWriter {
public:
    // Writes the records in the given order. File-system failures are a
    // FileError naming the path; the target is then left as it was.
    static CsvExportReport write(std::span<const Value> records, const std::filesystem::path& path);

    // The whole file's bytes, mark and header included.
    [[nodiscard]] static std::string text(std::span<const Value> records);

    // One CSV field of a value: text as it is, integers in decimal, absent or
    // null empty, anything else its text_form; quoted when it holds a comma,
    // a double quote, CR or LF.
    [[nodiscard]] static std::string field(const Value* value);
    // One data line with its CR LF.
    [[nodiscard]] static std::string line(const Value& record);
};

}  // namespace lorvane::store
