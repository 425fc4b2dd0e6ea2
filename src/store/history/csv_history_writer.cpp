/*
 * Turns match records into CSV text, one field at a time in CSV_COLUMNS order. Both text and write
 * start with the mark and header; write passes the bytes on in chunks instead of building the
 * whole file in memory.
 */
#include "store/history/csv_history_writer.h"

#include "base/atomic_file.h"
#include "base/text.h"

namespace lorvane::store {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view LINE_END = "\r\n";
// Lines are handed to the file in pieces of about this size.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

std::string quoted(std::string text) {
    // Text without a special character comes back unchanged. Otherwise it is wrapped and inner
    // quotes are doubled, so 5" becomes "5""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string header_line() {
    std::string line;
    for (const std::string_view column : CSV_COLUMNS) {
        if (!line.empty()) line += ',';
        line += column;
    }
    line += LINE_END;
    return line;
}

}  // namespace

std::string CsvHistoryWriter::field(const Value* value) {
    if (value == nullptr || value->is_null()) return {};
    if (value->is_string()) return quoted(value->as_string());
    if (value->is_int()) return std::to_string(value->as_int());
    return quoted(text_form(*value));
}

std::string CsvHistoryWriter::line(const Value& record) {
    std::string out;
    // A flag, not out.empty(), decides on the comma: a null id adds nothing, yet the line must
    // still begin with one.
    bool first = true;
    for (const std::string_view column : CSV_COLUMNS) {
        if (!first) out += ',';
        first = false;
        out += field(record.find(column));
    }
    out += LINE_END;
    return out;
}

std::string CsvHistoryWriter::text(std::span<const Value> records) {
    std::string out(BYTE_ORDER_MARK);
    out += header_line();
    for (const Value& record : records) out += line(record);
    return out;
}

CsvExportReport CsvHistoryWriter::write(std::span<const Value> records, const std::filesystem::path& path) {
    write_file_atomically(path, [&](const ChunkSink& sink) {
        std::string chunk(BYTE_ORDER_MARK);
        chunk += header_line();
        for (const Value& record : records) {
            chunk += line(record);
            // Checked after a whole line, so a chunk may exceed CHUNK_BYTES by part of a line.
            if (chunk.size() >= CHUNK_BYTES) {
                sink(chunk);
                chunk.clear();
            }
        }
        // Sends the remainder, which without records is just the mark and header.
        sink(chunk);
    });
    return {path, static_cast<std::int64_t>(records.size())};
}

}  // namespace lorvane::store
