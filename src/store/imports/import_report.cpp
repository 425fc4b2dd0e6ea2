/*
 * Builds the counter maps, turns finished counters into report maps and words the progress lines.
 * A run starts from local_counters or upload_counters, reason_key picks the counter an error
 * belongs to, and local or upload makes the final report; the counting in between happens outside
 * these functions. Several of them address counters by position, so they depend on the order of
 * IMPORT_COUNTER_KEYS and on its last key being the one uploads leave out.
 */
#include "store/imports/import_report.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace lorvane::store {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::string_view MIDDLE_DOT = "\u00b7";

// A value that does not read as an integer counts as 0, so reports can be built from partial maps.
std::int64_t report_count_of(const Value& map, std::string_view key) { return read_int(map[key]).value_or(0); }

// Indexes count from 1. With a total of 1,234 the texts appear at 1, 500, 1,000 and 1,234; an
// index of 0 would pass as well, being a multiple of the step.
bool progress_index(std::int64_t index, std::int64_t total) {
    return index == 1 || index % PROGRESS_STEP == 0 || index == total;
}

std::string progress(std::string_view label, std::int64_t index, std::int64_t total) {
    return std::string(label) + std::string(ELLIPSIS) + " " + thousands(index) + " / " + thousands(total);
}

// The counters in key order, each read as a whole number (missing 0).
void append_counters(std::vector<Value::Entry>& entries, const Value& counters, std::size_t keys) {
    // The number of keys must not exceed the size of IMPORT_COUNTER_KEYS, as the index is not
    // checked.
    for (std::size_t i = 0; i < keys; ++i) {
        entries.emplace_back(std::string(IMPORT_COUNTER_KEYS[i]), report_count_of(counters, IMPORT_COUNTER_KEYS[i]));
    }
}

}  // namespace

Value HistoryImportReportBuilder::local_counters(const Value& source_report) {
    const auto records = static_cast<std::int64_t>(source_report["records"].size());
    const auto errors = static_cast<std::int64_t>(source_report["errors"].size());
    const std::int64_t skipped = report_count_of(source_report, "skipped_before_bootstrap");
    std::vector<Value::Entry> entries;
    // Every key is laid down at 0 first, so the positions set below exist and match the key order.
    for (const std::string_view key : IMPORT_COUNTER_KEYS) entries.emplace_back(std::string(key), 0);
    // Positions 0, 2 and 6 are found, before_bootstrap and invalid. With 40 records, 2 errors and
    // 3 skipped games, found is 45, before_bootstrap 3 and invalid 2; the other counters stay 0.
    entries[0].second = records + errors + skipped;
    entries[2].second = skipped;
    entries[6].second = errors;
    return Value::map(std::move(entries));
}

Value HistoryImportReportBuilder::upload_counters(std::int64_t found) {
    std::vector<Value::Entry> entries;
    // Stopping one short leaves out skipped_existing_live, which upload omits as well.
    for (std::size_t i = 0; i + 1 < IMPORT_COUNTER_KEYS.size(); ++i) {
        entries.emplace_back(std::string(IMPORT_COUNTER_KEYS[i]), 0);
    }
    entries[0].second = found;
    return Value::map(std::move(entries));
}

std::string HistoryImportReportBuilder::reason_key(std::string_view error_text, const Value& counters) {
    // The lookup uses the map passed in, not the constant list, so "skipped_existing_live" is its
    // own key for local counters but becomes "invalid" for upload counters.
    if (counters.is_map() && counters.as_map().contains(error_text)) return std::string(error_text);
    return "invalid";
}

HistoryImportReport HistoryImportReportBuilder::local(std::string_view provider, const Value& counters,
                                                      std::int64_t evaluated, std::int64_t audit_count) {
    std::vector<Value::Entry> entries{{"provider", Value(provider)}};
    append_counters(entries, counters, IMPORT_COUNTER_KEYS.size());
    // The entry is found by name because provider, placed first, shifts the counters by one
    // position.
    for (auto& [key, value] : entries) {
        if (key == "uploaded") value = 0;
    }
    const std::int64_t eligible = report_count_of(counters, "eligible");
    entries.emplace_back("status", Value(LOCAL_ONLY_STATUS));
    entries.emplace_back("evaluated", evaluated);
    entries.emplace_back("audit_valid", eligible);
    // The audit count must include the valid rows: 20 rows with 12 eligible games give 8 invalid
    // ones.
    entries.emplace_back("audit_invalid", audit_count - eligible);
    return HistoryImportReport{Value::map(std::move(entries))};
}

HistoryImportReport HistoryImportReportBuilder::upload(const Value& import_id, const Value& counters) {
    std::vector<Value::Entry> entries{{"import_id", import_id}};
    append_counters(entries, counters, IMPORT_COUNTER_KEYS.size() - 1);
    entries.emplace_back("status", Value(UPLOAD_QUEUED_STATUS));
    return HistoryImportReport{Value::map(std::move(entries))};
}

std::optional<std::string> HistoryImportReportBuilder::filtering(std::string_view provider, std::int64_t index,
                                                                 std::int64_t total) {
    if (!progress_index(index, total)) return std::nullopt;
    std::string name(provider);
    // Lower and upper case ASCII letters lie 32 apart, so "hdt" becomes "Hdt" whatever the locale.
    // A name starting with any other character stays as it is.
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 32);
    return progress("Filtering " + name, index, total);
}

std::optional<std::string> HistoryImportReportBuilder::preparing_upload(std::int64_t index, std::int64_t total) {
    if (!progress_index(index, total)) return std::nullopt;
    return progress("Preparing/uploading server history", index, total);
}

// Unlike the two indexed texts, this one is returned on every call, with both numbers taken from
// the counters: 1200 uploaded of 3000 eligible reads "1,200 / 3,000".
std::string HistoryImportReportBuilder::uploading(const Value& counters) {
    return progress("Uploading imported history", report_count_of(counters, "uploaded"), report_count_of(counters, "eligible"));
}

// Needs a report made by local, since bare counters have no audit_invalid and would show 0 there.
// The closing "Uploaded: 0" is fixed text, in step with local setting that counter to 0.
std::string HistoryImportReportBuilder::local_completed(const Value& report) {
    const std::string dot = " " + std::string(MIDDLE_DOT) + " ";
    return "Imported locally: " + std::to_string(report_count_of(report, "eligible")) + " valid" + dot +
           std::to_string(report_count_of(report, "audit_invalid")) + " invalid debug rows" + dot +
           std::to_string(report_count_of(report, "before_bootstrap")) + " skipped before Bootstrap 0" + dot + "Uploaded: 0";
}

}  // namespace lorvane::store
