#pragma once

// PeriodRecords: a list of history records with the instant each counts at,
// read once, so that choosing another period (the last day, 3 or 7 days,
// this season) compares instants instead of reading every record's time
// again. Its periods hold exactly what store::filter_history_window gives
// for the same list, key and moment. Qt-free; not thread-safe.

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"
#include "contract/timestamps.h"

namespace date {
class time_zone;
}

namespace lorvane::history {

class PeriodRecords {
public:
    // Takes the list; a record held before (the very same object) keeps the
    // instant read for it then. The times are read in the local zone.
    void assign(std::span<const Value> records);
    [[nodiscard]] std::span<const Value> records() const noexcept { return records_; }
    // The records inside the period at `now` (the local now without one), in
    // their order; ValueError UNKNOWN_HISTORY_WINDOW for an unknown key.
    [[nodiscard]] std::vector<Value> inside(std::string_view key,
                                            const std::optional<contract::ZonedInstant>& now = std::nullopt) const;

private:
    std::vector<Value> records_;
    std::vector<std::optional<UtcTime>> instants_;
    const date::time_zone* zone_ = nullptr;
};

}  // namespace lorvane::history
