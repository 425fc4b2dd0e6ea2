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
    RecordList::Builder all_records;
    RecordList::Builder active;
    RecordList::Builder personal;
    all_records.reserve(count);
    active.reserve(count);
    personal.reserve(count);
    for (const MatchIndexStore::Entry& entry : indexes->order()) {
        const Value* record = records->get(std::string_view(entry->order.id));
        if (record == nullptr) continue;
        all_records.push_back(*record);
        if (entry->status == STATUS_DELETED) continue;
        active.push_back(*record);
        if (excluded->find(std::string_view(entry->order.id)) == excluded->end()) personal.push_back(*record);
    }
    snapshot->all_records = std::move(all_records).finish();
    snapshot->records = std::move(active).finish();
    snapshot->personal = std::move(personal).finish();
    snapshot->excluded_ids = std::move(excluded);
    snapshot->indexes = std::move(indexes);
    snapshot->records_by_id = std::move(records);
    return snapshot;
}

}  // namespace lorvane::store
