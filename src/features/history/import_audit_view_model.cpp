/*
 * Turns raw audit rows into strings ready to show. build_import_audit_model splits the rows by
 * audit_row_valid, keeping their order, then hands each group to build_import_audit_table, which
 * walks it backwards and fills seven cells a row. Cells are read through the audit_ helpers, so a
 * missing or non-text field becomes a fallback text instead of an error. No times are compared:
 * the order of the result rests on the order of the input.
 */
#include "features/history/import_audit_view_model.h"

#include <chrono>
#include <cstdio>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "contract/timestamps.h"

namespace lorvane::history {

namespace {

using namespace std::chrono;

constexpr std::string_view AUDIT_DASH = "\u2014";
constexpr std::array<std::string_view, 12> AUDIT_MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The text of a field that holds text; anything else counts as absent.
std::string audit_text(const Value& row, std::string_view key) {
    if (!row.is_map() || !row.contains(key)) return {};
    const Value& value = row[key];
    return value.is_string() ? value.as_string() : std::string();
}

std::string audit_or(const Value& row, std::string_view key, std::string_view fallback) {
    // A stored empty string counts as absent too, so it also shows the fallback.
    std::string text = audit_text(row, key);
    return text.empty() ? std::string(fallback) : text;
}

std::string audit_two(unsigned value) {
    char buffer[8];
    // The remainder keeps the result at two digits, well within the buffer: 7 gives "07".
    std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
    return buffer;
}

}  // namespace

std::string debug_when(const Value& row, const date::time_zone* zone) {
    std::string text = audit_text(row, "played_at_utc");
    if (!text.empty()) {
        try {
            const IsoTime time = parse_iso_time(text);
            // An offset in the text decides the instant. Without one, the zone argument plays no
            // part here; it only shapes the display below.
            const UtcTime instant = time.aware() ? time.instant() : contract::instant_in_zone(time.local);
            if (iso_representable(instant)) {
                const LocalTime local =
                    contract::ZonedInstant{instant, zone ? zone : contract::local_time_zone()}.local_time();
                // Rounding down instead of towards zero keeps the time since midnight non-negative
                // for instants before 1970 as well.
                const auto day = floor<days>(local);
                const year_month_day date{day};
                const auto since_midnight = local - day;
                const auto hour = static_cast<unsigned>(duration_cast<hours>(since_midnight).count());
                // Minutes are counted from midnight, so the remainder drops the full hours: 21:04
                // is 1264 minutes, and 1264 % 60 is 4.
                const auto minute = static_cast<unsigned>(duration_cast<minutes>(since_midnight).count() % 60);
                std::string out = audit_two(static_cast<unsigned>(date.day()));
                out.append(" ");
                out.append(AUDIT_MONTHS[static_cast<unsigned>(date.month()) - 1]);
                out.append(" ");
                out.append(std::to_string(static_cast<int>(date.year())));
                out.append("  \u00b7  ");
                out.append(audit_two(hour));
                out.append(":");
                out.append(audit_two(minute));
                return out;
            }
        } catch (const Error&) {
        }
    }
    // Reached when the text is empty, cannot be parsed or names an instant out of range; played_at
    // is then shown as stored, not reformatted.
    return audit_or(row, "played_at", AUDIT_DASH);
}

bool audit_row_valid(const Value& row) {
    if (!row.is_map() || !row.contains("valid")) return false;
    const Value& flag = row["valid"];
    if (flag.is_bool()) return flag.as_bool();
    // An integer flag counts when it is not zero; a text flag such as "true" falls through to
    // false.
    if (flag.is_int()) return flag.as_int() != 0;
    return false;
}

ImportAuditTableModel build_import_audit_table(std::span<const Value> rows, bool valid, const date::time_zone* zone) {
    ImportAuditTableModel table;
    table.rows.reserve(rows.size());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const Value& row = *it;
        ImportAuditRowModel model;
        model.values[0] = debug_when(row, zone);
        model.values[1] = ascii_upper(audit_or(row, "provider", AUDIT_DASH));
        model.values[2] = audit_or(row, "own_class", "Unknown");
        model.values[3] = audit_or(row, "opponent_class", "Unknown");
        model.values[4] = audit_or(row, "result", AUDIT_DASH);
        // The parameter picks the fields of the last two columns; it does not filter rows, so the
        // caller must pass rows already split.
        if (valid) {
            model.values[5] = audit_or(row, "patch", AUDIT_DASH);
            model.values[6] = audit_or(row, "reason", "Valid");
        } else {
            model.values[5] = audit_or(row, "reason_code", "invalid");
            model.values[6] = audit_or(row, "reason", "Invalid");
        }
        // Has no fallback: a row without a reason has an empty tooltip even though its last cell
        // reads "Valid" or "Invalid".
        model.reason_tooltip = audit_text(row, "reason");
        table.rows.push_back(std::move(model));
    }
    return table;
}

ImportAuditViewModel build_import_audit_model(std::span<const Value> rows, const date::time_zone* zone) {
    std::vector<Value> valid;
    std::vector<Value> invalid;
    for (const Value& row : rows) (audit_row_valid(row) ? valid : invalid).push_back(row);
    ImportAuditViewModel model;
    model.valid = build_import_audit_table(valid, true, zone);
    model.invalid = build_import_audit_table(invalid, false, zone);
    // The table builder drops no row, so these counts equal the lengths of the two tables.
    const std::string valid_count = thousands(static_cast<std::int64_t>(valid.size()));
    const std::string invalid_count = thousands(static_cast<std::int64_t>(invalid.size()));
    model.valid_label = "Valid (" + valid_count + ")";
    model.invalid_label = "Invalid (" + invalid_count + ")";
    model.summary = valid_count;
    model.summary.append(" valid \u00b7 ");
    model.summary.append(invalid_count);
    model.summary.append(" invalid post-bootstrap games");
    return model;
}

}  // namespace lorvane::history
