#pragma once

// The counters, final reports and progress texts of a local tracker import
// and of the one-time history upload. Pure: nothing here keeps state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

// Counter keys in report order; the upload counters are all but the last.
inline constexpr std::array<std::string_view, 10> IMPORT_COUNTER_KEYS{
    "found",   "eligible", "before_bootstrap", "invalidated_by_patches", "card_unavailable",
    "skipped_deleted", "invalid", "uploaded", "server_rejected", "skipped_existing_live",
};
inline constexpr std::string_view LOCAL_ONLY_STATUS = "local-only";
inline constexpr std::string_view UPLOAD_QUEUED_STATUS = "queued; awaiting Admin processor";
// Progress texts are given for index 1, every multiple of this and the last.
inline constexpr std::int64_t PROGRESS_STEP = 500;

// One final report: a frozen map.
struct HistoryImportReport {
    Value payload;
    // A private editable copy.
    [[nodiscard]] MutableValue legacy() const { return thaw(payload); }
};

class HistoryImportReportBuilder {
public:
    // The counters of a local import from the reader's source report
    // ("records", "errors", "skipped_before_bootstrap").
    [[nodiscard]] static Value local_counters(const Value& source_report);
    // The upload counters: all 0 but found.
    [[nodiscard]] static Value upload_counters(std::int64_t found);
    // The error text when it names a counter, else "invalid".
    [[nodiscard]] static std::string reason_key(std::string_view error_text, const Value& counters);

    // provider, the counters (uploaded 0), status, evaluated, audit_valid
    // (= eligible) and audit_invalid (audit rows written − eligible).
    [[nodiscard]] static HistoryImportReport local(std::string_view provider, const Value& counters,
                                                   std::int64_t evaluated, std::int64_t audit_count);
    // import_id, the counters, status.
    [[nodiscard]] static HistoryImportReport upload(const Value& import_id, const Value& counters);

    // "Filtering Hdt… 1 / 1,234" for index 1, multiples of 500 and the last.
    [[nodiscard]] static std::optional<std::string> filtering(std::string_view provider, std::int64_t index,
                                                              std::int64_t total);
    // "Preparing/uploading server history… 1 / 450" for the same indexes.
    [[nodiscard]] static std::optional<std::string> preparing_upload(std::int64_t index, std::int64_t total);
    // "Uploading imported history… uploaded / eligible".
    [[nodiscard]] static std::string uploading(const Value& counters);
    // "Imported locally: … · Uploaded: 0" of a local report (numbers ungrouped).
    [[nodiscard]] static std::string local_completed(const Value& report);
};

}  // namespace lorvane::store
