#pragma once

// The import debug journal's tables: one row per match that an import
// evaluated after Bootstrap 0, split into the valid and the invalid games,
// newest first. Pure: works on the audit rows it is given.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::history {

inline constexpr std::size_t IMPORT_AUDIT_COLUMNS = 7;

inline constexpr std::array<std::string_view, IMPORT_AUDIT_COLUMNS> VALID_AUDIT_HEADERS{
    "Date / time", "Source", "Player", "Opponent", "Result", "Patch", "Validation"};
inline constexpr std::array<std::string_view, IMPORT_AUDIT_COLUMNS> INVALID_AUDIT_HEADERS{
    "Date / time", "Source", "Player", "Opponent", "Result", "Reason code", "Invalid reason"};

struct ImportAuditRowModel {
    std::array<std::string, IMPORT_AUDIT_COLUMNS> values;
    std::string reason_tooltip;
    friend bool operator==(const ImportAuditRowModel&, const ImportAuditRowModel&) = default;
};

struct ImportAuditTableModel {
    std::vector<ImportAuditRowModel> rows;
    friend bool operator==(const ImportAuditTableModel&, const ImportAuditTableModel&) = default;
};

struct ImportAuditViewModel {
    ImportAuditTableModel valid;
    ImportAuditTableModel invalid;
    std::string valid_label;
    std::string invalid_label;
    std::string summary;
    friend bool operator==(const ImportAuditViewModel&, const ImportAuditViewModel&) = default;
};

// "02 Mar 2026  ·  21:04": the row's played_at_utc in the zone (the local zone
// without one; a time without offset is local time). Without a readable time
// its played_at, else "—".
[[nodiscard]] std::string debug_when(const Value& row, const date::time_zone* zone = nullptr);

// True for an audit row whose `valid` flag is set; a missing or odd flag is
// not valid.
[[nodiscard]] bool audit_row_valid(const Value& row);

// The rows of one table, newest first (the rows come oldest first).
[[nodiscard]] ImportAuditTableModel build_import_audit_table(std::span<const Value> rows, bool valid,
                                                             const date::time_zone* zone = nullptr);

// Both tables, their captions "Valid (1,204)" / "Invalid (N)" and the summary.
[[nodiscard]] ImportAuditViewModel build_import_audit_model(std::span<const Value> rows,
                                                            const date::time_zone* zone = nullptr);

}  // namespace lorvane::history
