#include "features/history/period_records.h"

#include "store/history/history_query.h"

namespace lorvane::history {

void PeriodRecords::assign(std::span<const Value> records) {
    const date::time_zone* zone = contract::local_time_zone();
    // The instants already read, by record object, while the zone is the same.
    std::unordered_map<const void*, std::optional<UtcTime>> known;
    if (zone == zone_) {
        known.reserve(records_.size());
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (const void* identity = records_[i].identity()) known.emplace(identity, instants_[i]);
        }
    }
    std::vector<std::optional<UtcTime>> instants;
    instants.reserve(records.size());
    for (const Value& record : records) {
        const void* identity = record.identity();
        const auto found = identity != nullptr ? known.find(identity) : known.end();
        instants.push_back(found != known.end() ? found->second : store::record_instant(record, zone));
    }
    records_.assign(records.begin(), records.end());
    instants_ = std::move(instants);
    zone_ = zone;
}

std::vector<Value> PeriodRecords::inside(std::string_view key, const std::optional<contract::ZonedInstant>& now) const {
    const std::optional<store::HistoryWindowBounds> bounds = store::history_window_bounds(key, now);
    if (!bounds) return records_;
    // A date without a time counts from its midnight in the zone of the
    // moment: in another zone than the one read, every time is read again.
    if (bounds->zone != zone_) return store::filter_history_window(records_, key, now);
    std::vector<Value> out;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const std::optional<UtcTime>& time = instants_[i];
        if (time && bounds->lower <= *time && *time <= bounds->upper) out.push_back(records_[i]);
    }
    return out;
}

}  // namespace lorvane::history
