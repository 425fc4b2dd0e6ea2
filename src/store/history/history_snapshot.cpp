#include "store/history/history_snapshot.h"

#include <utility>

namespace lorvane::store {

std::shared_ptr<HistorySnapshot> prepare_history_snapshot(std::shared_ptr<const HistoryRecordMap> records,
                                                          std::shared_ptr<const ExcludedIds> excluded,
                                                          std::shared_ptr<const MatchIndexStore> indexes) {
    if (!records) records = std::make_shared<const HistoryRecordMap>();
    if (!excluded) excluded = std::make_shared<const ExcludedIds>();
    if (!indexes) {
        std::vector<Value> all;
        all.reserve(records->size());
        for (const auto& [key, record] : *records) all.push_back(record);
        indexes = MatchIndexStore::create()->apply_delta(all, {}, false);
    }
    auto snapshot = std::make_shared<HistorySnapshot>();
    const std::size_t count = indexes->order().size();
    snapshot->all_records.reserve(count);
    snapshot->records.reserve(count);
    snapshot->personal.reserve(count);
    for (const MatchIndexStore::Entry& entry : indexes->order()) {
        const auto it = records->find(std::string_view(entry->order.id));
        if (it == records->end()) continue;
        const Value& record = it->second;
        snapshot->all_records.push_back(record);
        if (entry->status == STATUS_DELETED) continue;
        snapshot->records.push_back(record);
        if (excluded->find(std::string_view(entry->order.id)) == excluded->end()) snapshot->personal.push_back(record);
    }
    snapshot->excluded_ids = std::move(excluded);
    snapshot->indexes = std::move(indexes);
    snapshot->records_by_id = std::move(records);
    return snapshot;
}

}  // namespace lorvane::store
